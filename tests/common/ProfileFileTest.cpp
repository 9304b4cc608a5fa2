#include "common/GbkCodec.h"
#include "common/ProfileFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class ProfileFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("profile-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = (folder_ / "setting.ini").string();
    }
    void TearDown() override {
        ::chmod(path_.c_str(), 0644);
        fs::remove_all(folder_);
    }

    void writeFile(const std::string& content) {
        std::ofstream(path_, std::ios::binary) << content;
    }
    std::string fileContent() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    fs::path folder_;
    std::string path_;
};

const std::string kSample =
    "[system]\r\n"
    "Version=4.70\r\n"
    "  autoRun =  2  \r\n"
    "hex=0x1F\r\n"
    "word=yes\r\n"
    "title=\r\n"
    "padded=   Tolvane (Zirbel)   \r\n"
    "\r\n"
    "[fileType]\r\n"
    "hwnd=1234\r\n"
    "uppath=http://host/\r\n";

TEST_F(ProfileFileTest, ReadsMatchNamesWithoutCaseAndFallBackToDefaults) {
    writeFile(kSample + gbk::fromUtf8("音频文件=1.mp3|0.wav|\r\n") +
              "[numbers]\r\nautoRun=  2 \r\nhex=0x1F\r\nword=yes\r\nversion=4.70\r\ntitle=\r\n"
              "negative=-12\r\nsmallest=-9223372036854775808\r\nhuge=18446744073709551616\r\n");
    ProfileFile file(path_);

    struct Case {
        const char* name;
        std::string section, key, expected;
    };
    const Case strings[] = {
        {"key written Version read as version", "system", "version", "4.70"},
        {"section name without case", "SYSTEM", "VERSION", "4.70"},
        {"blanks around key and value dropped", "system", "autoRun", "2"},
        {"inner blanks kept", "system", "padded", "Tolvane (Zirbel)"},
        {"empty value is not the default", "system", "title", ""},
        {"absent key gives default", "system", "missing", "fallback"},
        {"absent section gives default", "nosuch", "version", "fallback"},
        {"key of another section not seen", "system", "hwnd", "fallback"},
        {"GBK key and value", "FileType", gbk::fromUtf8("音频文件"), "1.mp3|0.wav|"},
        {"hwnd beside catalogue keys", "FileType", "hwnd", "1234"},
    };
    for (const Case& c : strings) {
        EXPECT_EQ(file.readString(c.section, c.key, "fallback"), c.expected) << c.name;
    }

    struct IntegerCase {
        const char* name;
        std::string key;
        long long expected;
    };
    const IntegerCase integers[] = {
        {"decimal with blanks around", "autoRun", 2},
        {"hexadecimal", "hex", 31},
        {"word gives default", "word", 7},
        {"decimal point gives default", "version", 7},
        {"empty gives default", "title", 7},
        {"negative", "negative", -12},
        // Negating this one overflowed (UndefinedBehaviorSanitizer in the fuzz target).
        {"smallest integer", "smallest", std::numeric_limits<long long>::min()},
        {"beyond 64 bits gives default", "huge", 7},
    };
    for (const IntegerCase& c : integers) {
        EXPECT_EQ(file.readInteger("numbers", c.key, 7), c.expected) << c.name;
    }
    EXPECT_TRUE(file.readBool("system", "autoRun", false));  // "2" is true
    EXPECT_TRUE(file.readBool("system", "word", true));      // a word reads as the default
    EXPECT_FALSE(file.readBool("system", "word", false));
}

TEST_F(ProfileFileTest, LongValuesAreCutAt2047Bytes) {
    writeFile("[s]\r\nlong=" + std::string(3000, 'x') + "\r\n");
    EXPECT_EQ(ProfileFile(path_).readString("s", "long", "").size(), 2047u);
}

TEST_F(ProfileFileTest, WriteChangesOneKeyAndKeepsEveryOtherLine) {
    writeFile(kSample);
    ProfileFile file(path_);
    file.writeString("SYSTEM", "Version", "4.8");
    file.writeBool("system", "newFlag", true);
    file.writeInteger("FileType", "hwnd", 99);
    file.writeString("brandNew", "key", gbk::fromUtf8("值"));

    std::string expected = kSample;
    expected.replace(expected.find("Version=4.70"), 12, "Version=4.8");
    expected.insert(expected.find("\r\n\r\n[fileType]") + 2, "newFlag=1\r\n");
    expected.replace(expected.find("hwnd=1234"), 9, "hwnd=99");
    expected += "[brandNew]\r\nkey=" + gbk::fromUtf8("值") + "\r\n";
    EXPECT_EQ(fileContent(), expected);
    EXPECT_EQ(file.readString("system", "version", ""), "4.8");
}

TEST_F(ProfileFileTest, WriteCreatesTheFileAndEndsAnUnterminatedLastLine) {
    ProfileFile file(path_);
    file.writeString("system", "title", "");
    EXPECT_EQ(fileContent(), "[system]\r\ntitle=\r\n");
    writeFile("[a]\r\nx=1");
    file.writeString("a", "y", "2");
    EXPECT_EQ(fileContent(), "[a]\r\nx=1\r\ny=2\r\n");
}

TEST_F(ProfileFileTest, ANewFileTakesItsModeFromTheMask) {
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        fs::remove(path_);
        const mode_t previous = ::umask(mask);
        ProfileFile(path_).writeString("system", "title", "");
        ::umask(previous);
        struct stat st {};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

TEST_F(ProfileFileTest, ReadOnlyFileRefusesTheWriteWithItsPath) {
    writeFile(kSample);
    ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
    ProfileFile file(path_);
    try {
        file.writeString("system", "title", "x");
        FAIL() << "the write went through";
    } catch (const ProfileFile::WriteError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path_);
    }
    EXPECT_EQ(fileContent(), kSample);
}

TEST_F(ProfileFileTest, ALineBreakAnywhereRefusesTheWriteAndLeavesTheFile) {
    struct Case {
        const char* name;
        std::string section;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"pasted title with a new key and section", "system", "title", "evil\r\nautoRun=1\r\n[x"},
        {"lone LF in a value", "system", "title", "a\nb"},
        {"lone CR in a value", "system", "title", "a\rb"},
        {"line break in a key", "system", "ti\r\ntle", "x"},
        {"line break in a section", "sys\ntem", "title", "x"},
    };
    for (const Case& c : cases) {
        writeFile(kSample);
        ProfileFile file(path_);
        EXPECT_THROW(file.writeString(c.section, c.key, c.value), ProfileFile::LineBreakError)
            << c.name;
        EXPECT_EQ(fileContent(), kSample) << c.name;
        EXPECT_EQ(file.readString("system", "Version", ""), "4.70") << c.name;
    }
}

TEST_F(ProfileFileTest, TwoProcessesWritingAtOnceLoseNoKey) {
    writeFile(kSample);
    constexpr int kKeysPerWriter = 150;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            ProfileFile file(path_);
            for (int i = 0; i < kKeysPerWriter; ++i) {
                file.writeInteger(w == 0 ? "system" : "FileType",
                                  "w" + std::to_string(w) + "k" + std::to_string(i), i);
            }
            ::_exit(0);
        }
    }
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ProfileFile file(path_);
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < kKeysPerWriter; ++i) {
            EXPECT_EQ(file.readInteger(w == 0 ? "system" : "FileType",
                                       "w" + std::to_string(w) + "k" + std::to_string(i), -1),
                      i);
        }
    }
    EXPECT_EQ(file.readString("system", "version", ""), "4.70");
    size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        leftovers += entry.path().filename() != "setting.ini";
    }
    EXPECT_EQ(leftovers, 0u) << "temporary files left behind";
}

}  // namespace
