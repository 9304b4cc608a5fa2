#include "common/FileSystemName.h"
#include "common/GbkCodec.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

namespace {

TEST(FileSystemName, GbkPathsBecomeTheNamesTheDesktopUses) {
    struct Case {
        const char* name;
        std::string gbk;
        std::string system;
    };
    const Case cases[] = {
        {"plain ASCII", "/tmp/a.bin", "/tmp/a.bin"},
        {"Chinese folder", "/home/u/\xCF\xC2\xD4\xD8/a.bin", "/home/u/下载/a.bin"},
        {"Chinese file name", "/d/\xD2\xF4\xC6\xB5.mp3", "/d/音频.mp3"},
        {"colon and backslash are name characters", "/d/File:a\\b.jpg", "/d/File:a\\b.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fsname::toSystem(c.gbk), c.system);
        EXPECT_EQ(fsname::fromSystem(c.system), c.gbk);
        EXPECT_EQ(fsname::toQt(c.gbk), QString::fromStdString(c.system));
        EXPECT_EQ(fsname::fromQt(QString::fromStdString(c.system)), c.gbk);
    }
}

TEST(FileSystemName, AnyBytesComeBackFromTheDisk) {
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        std::string bytes(static_cast<size_t>(random() % 40), '\0');
        for (char& b : bytes) {
            b = static_cast<char>(1 + random() % 255);
        }
        EXPECT_EQ(fsname::fromSystem(fsname::toSystem(bytes)), bytes);
    }
}

TEST(FileSystemName, PosixCallsAndQtMeetTheSameFile) {
    QTemporaryDir folder;
    const std::string gbkFolder = fsname::fromQt(folder.path()) + "/\xCF\xC2\xD4\xD8";
    ASSERT_EQ(::mkdir(fsname::toSystem(gbkFolder).c_str(), 0755), 0);
    const std::string gbkFile = gbkFolder + "/\xD2\xF4\xC6\xB5.bin";
    const int fd = ::open(fsname::toSystem(gbkFile).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("下载"))).exists());
    EXPECT_EQ(QFile(folder.filePath(QStringLiteral("下载/音频.bin"))).size(), 3);
    EXPECT_TRUE(QFile::exists(fsname::toQt(gbkFile)));
}

}  // namespace
