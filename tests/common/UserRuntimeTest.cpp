// The place of the single-instance lock and of Kestrum's socket: a folder of this user's that
// no one else may write to. Rows with another user's folders chown to nobody (needs root).
#include "common/UserRuntime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534;

enum class Found { Nothing, Folder, Link, File };

struct Folder {
    mode_t mode = 0;  // 0: none
    bool otherUsers = false;
};

void makeFolder(const QString& path, const Folder& folder) {
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::mkdir(name.constData(), folder.mode), 0);
    ASSERT_EQ(::chmod(name.constData(), folder.mode), 0);
    if (folder.otherUsers) {
        ASSERT_EQ(::chown(name.constData(), kOtherUser, kOtherUser), 0);
    }
}

struct stat statOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

TEST(UserRuntime, ThePlaceIsInAFolderOfThisUsersThatNoOneElseMayWriteTo) {
    struct Case {
        const char* name;
        Folder runtime;
        Found found;  // what lies where the private folder goes, before the call
        Folder privateFolder;
        bool inRuntime;       // the place is in the runtime folder, else in the private one
        const char* refusal;  // nullptr: the place is usable
    };
    const Case cases[] = {
        {"trusted runtime folder", {0700}, Found::Nothing, {}, true, nullptr},
        {"runtime folder that others may only read", {0755}, Found::Nothing, {}, true, nullptr},
        {"runtime folder writable by the group", {0770}, Found::Nothing, {}, false, nullptr},
        {"runtime folder writable by everyone", {0777}, Found::Nothing, {}, false, nullptr},
        {"runtime folder of another user", {0700, true}, Found::Nothing, {}, false, nullptr},
        {"no runtime folder", {}, Found::Nothing, {}, false, nullptr},
        {"private folder there already", {}, Found::Folder, {0700}, false, nullptr},
        {"private folder writable by everyone",
         {},
         Found::Folder,
         {0777},
         false,
         "可被其他用户写入，不能使用"},
        {"private folder writable by the group",
         {},
         Found::Folder,
         {0770},
         false,
         "可被其他用户写入，不能使用"},
        {"private folder of another user",
         {},
         Found::Folder,
         {0700, true},
         false,
         "属于另一个用户（uid 65534），不能使用"},
        {"a link in place of the private folder", {}, Found::Link, {}, false, "不是文件夹"},
        {"a file in place of the private folder", {}, Found::File, {}, false, "不是文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir shared;
        const QString runtime = shared.filePath(QStringLiteral("run"));
        const QString privateFolder = shared.filePath(QStringLiteral("prog-%1").arg(::getuid()));
        if (c.runtime.mode != 0) {
            makeFolder(runtime, c.runtime);
        }
        switch (c.found) {
            case Found::Nothing:
                break;
            case Found::Folder:
                makeFolder(privateFolder, c.privateFolder);
                break;
            case Found::Link:
                // Even to a private folder of this user's: the link itself could be anyone's.
                makeFolder(shared.filePath(QStringLiteral("elsewhere")), {0700});
                ASSERT_TRUE(
                    QFile::link(shared.filePath(QStringLiteral("elsewhere")), privateFolder));
                break;
            case Found::File:
                ASSERT_TRUE(QFile(privateFolder).open(QIODevice::WriteOnly));
                break;
        }

        const userruntime::Place place =
            userruntime::place({c.runtime.mode != 0 ? runtime : QString(), shared.path()},
                               QStringLiteral("prog"), QStringLiteral("x.sock"));

        if (c.refusal != nullptr) {
            EXPECT_FALSE(place.usable());
            EXPECT_TRUE(place.path.isEmpty());
            EXPECT_TRUE(place.refusal.contains(QStringLiteral("“%1”").arg(privateFolder)))
                << place.refusal.toStdString();
            EXPECT_TRUE(place.refusal.contains(QString::fromUtf8(c.refusal)))
                << place.refusal.toStdString();
            if (c.found == Found::Folder) {  // refused, not repaired
                EXPECT_EQ(statOf(privateFolder).st_mode & 07777, c.privateFolder.mode);
            }
            continue;
        }
        EXPECT_TRUE(place.usable()) << place.refusal.toStdString();
        EXPECT_EQ(place.path,
                  QDir(c.inRuntime ? runtime : privateFolder).filePath(QStringLiteral("x.sock")));
        if (!c.inRuntime) {
            const struct stat st = statOf(privateFolder);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, ::getuid());
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        } else {
            EXPECT_FALSE(QFileInfo::exists(privateFolder));
        }
    }
}

}  // namespace
