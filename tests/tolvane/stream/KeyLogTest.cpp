// The key log read from real files: which lines give which secret, and how the file is
// followed as the browser writes it.
#include "tolvane/stream/KeyLog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

using Secret = KeyLog::Secret;

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = std::filesystem::temp_directory_path() / "key-log-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::filesystem::path file(const char* name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void write(const std::filesystem::path& file, const std::string& text,
           std::ios::openmode mode = std::ios::app) {
    std::ofstream(file, std::ios::binary | mode) << text;
}

std::string hexOf(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += digits[uint8_t(c) >> 4];
        hex += digits[uint8_t(c) & 15];
    }
    return hex;
}

const std::string kRandom(32, '\x11');
const std::string kRandomHex = hexOf(kRandom);
const std::string kMaster(48, '\x22');
const std::string kTraffic32(32, '\x33');
const std::string kTraffic48(48, '\x44');

TEST(KeyLogTest, ReadsTheLinesItKnows) {
    struct Row {
        const char* name;
        std::string line;
        Secret kind;
        std::optional<std::string> secret;
    };
    const Row rows[] = {
        {"master_secret", "CLIENT_RANDOM " + kRandomHex + " " + hexOf(kMaster),
         Secret::MasterSecret, kMaster},
        {"upper_case_hex", "CLIENT_RANDOM " + hexOf(kRandom) + " " + std::string(96, 'A'),
         Secret::MasterSecret, std::string(48, '\xaa')},
        {"client_handshake",
         "CLIENT_HANDSHAKE_TRAFFIC_SECRET " + kRandomHex + " " + hexOf(kTraffic32),
         Secret::ClientHandshakeTraffic, kTraffic32},
        {"server_handshake_sha384",
         "SERVER_HANDSHAKE_TRAFFIC_SECRET " + kRandomHex + " " + hexOf(kTraffic48),
         Secret::ServerHandshakeTraffic, kTraffic48},
        {"client_traffic", "CLIENT_TRAFFIC_SECRET_0 " + kRandomHex + " " + hexOf(kTraffic32),
         Secret::ClientTraffic0, kTraffic32},
        {"server_traffic_crlf",
         "SERVER_TRAFFIC_SECRET_0 " + kRandomHex + " " + hexOf(kTraffic32) + "\r",
         Secret::ServerTraffic0, kTraffic32},
        {"comment",
         "# CLIENT_RANDOM " + kRandomHex + " " + hexOf(kMaster),
         Secret::MasterSecret,
         {}},
        {"other_label",
         "EXPORTER_SECRET " + kRandomHex + " " + hexOf(kTraffic32),
         Secret::ClientTraffic0,
         {}},
        {"short_random",
         "CLIENT_RANDOM " + kRandomHex.substr(2) + " " + hexOf(kMaster),
         Secret::MasterSecret,
         {}},
        {"odd_hex",
         "CLIENT_RANDOM " + kRandomHex + " " + hexOf(kMaster) + "a",
         Secret::MasterSecret,
         {}},
        {"not_hex",
         "CLIENT_RANDOM " + kRandomHex + " " + hexOf(kMaster).replace(4, 1, "g"),
         Secret::MasterSecret,
         {}},
        {"master_too_short",
         "CLIENT_RANDOM " + kRandomHex + " " + hexOf(kTraffic32),
         Secret::MasterSecret,
         {}},
        {"traffic_odd_size",
         "CLIENT_TRAFFIC_SECRET_0 " + kRandomHex + " " + hexOf(kMaster.substr(8)),
         Secret::ClientTraffic0,
         {}},
        {"extra_field",
         "CLIENT_RANDOM " + kRandomHex + " " + hexOf(kMaster) + " x",
         Secret::MasterSecret,
         {}},
        {"missing_secret", "CLIENT_RANDOM " + kRandomHex, Secret::MasterSecret, {}},
        {"long_line_then_key",
         std::string(5000, 'x') + "\nCLIENT_RANDOM " + kRandomHex + " " + hexOf(kMaster),
         Secret::MasterSecret, kMaster},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        write(folder.file("keys"), "# SSL/TLS secrets log file\n\n" + row.line + "\n");
        KeyLog keyLog(folder.file("keys"));
        EXPECT_EQ(keyLog.find(row.kind, kRandom), row.secret);
        size_t entries = 0;
        for (size_t kind = 0; kind < KeyLog::kSecretKinds; ++kind) {
            entries += keyLog.size(Secret(kind));
        }
        EXPECT_EQ(entries, row.secret ? 1u : 0u);
    }
}

TEST(KeyLogTest, KeepsTheFirstOfTwoLinesForAConnection) {
    TempFolder folder;
    write(folder.file("keys"), "CLIENT_RANDOM " + kRandomHex + " " + hexOf(kMaster) + "\n" +
                                   "CLIENT_RANDOM " + kRandomHex + " " + std::string(96, 'f') +
                                   "\n");
    KeyLog keyLog(folder.file("keys"));
    EXPECT_EQ(keyLog.find(Secret::MasterSecret, kRandom), kMaster);
    EXPECT_EQ(keyLog.size(Secret::MasterSecret), 1u);
}

TEST(KeyLogTest, FollowsTheFileAsItGrows) {
    TempFolder folder;
    const auto file = folder.file("keys");
    const std::string line = "CLIENT_RANDOM " + kRandomHex + " " + hexOf(kMaster) + "\n";
    KeyLog keyLog(file, std::chrono::milliseconds(0));
    EXPECT_EQ(keyLog.find(Secret::MasterSecret, kRandom), std::nullopt);  // no file yet

    write(file, line.substr(0, 40));
    EXPECT_EQ(keyLog.find(Secret::MasterSecret, kRandom), std::nullopt);
    write(file, line.substr(40, line.size() - 41));
    EXPECT_EQ(keyLog.find(Secret::MasterSecret, kRandom), std::nullopt);
    write(file, "\n");
    EXPECT_EQ(keyLog.find(Secret::MasterSecret, kRandom), kMaster);
}

TEST(KeyLogTest, ReadsAReplacedOrTruncatedFileFromItsStart) {
    const std::string other(32, '\x55');
    const std::string first = "CLIENT_RANDOM " + kRandomHex + " " + hexOf(kMaster) + "\n";
    const std::string second = "CLIENT_RANDOM " + hexOf(other) + " " + hexOf(kMaster) + "\n";
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replaced" : "truncated");
        TempFolder folder;
        const auto file = folder.file("keys");
        write(file, first + first);  // longer than what comes after
        KeyLog keyLog(file, std::chrono::milliseconds(0));
        EXPECT_EQ(keyLog.find(Secret::MasterSecret, kRandom), kMaster);
        if (replace) {
            write(folder.file("new"), second);
            std::filesystem::rename(folder.file("new"), file);
        } else {
            write(file, second, std::ios::trunc);
        }
        EXPECT_EQ(keyLog.find(Secret::MasterSecret, other), kMaster);
        EXPECT_EQ(keyLog.find(Secret::MasterSecret, kRandom), kMaster);  // kept for its connection
    }
}

// A flood of look-ups reads the file once per interval; refresh() reads it at once.
TEST(KeyLogTest, LooksAtTheFileOncePerInterval) {
    TempFolder folder;
    const auto file = folder.file("keys");
    KeyLog keyLog(file, std::chrono::hours(1));
    EXPECT_EQ(keyLog.find(Secret::MasterSecret, kRandom), std::nullopt);
    write(file, "CLIENT_RANDOM " + kRandomHex + " " + hexOf(kMaster) + "\n");
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(keyLog.find(Secret::MasterSecret, kRandom), std::nullopt);
    }
    keyLog.refresh();
    EXPECT_EQ(keyLog.find(Secret::MasterSecret, kRandom), kMaster);
}

TEST(KeyLogTest, DropsTheOldestPastItsBound) {
    TempFolder folder;
    std::string lines;
    auto randomOf = [](size_t n) {
        std::string random(32, '\0');
        for (size_t i = 0; i < 8; ++i) {
            random[i] = char(n >> (8 * i));
        }
        return random;
    };
    for (size_t n = 0; n <= KeyLog::kMaxEntriesPerKind; ++n) {
        lines += "CLIENT_RANDOM " + hexOf(randomOf(n)) + " " + hexOf(kMaster) + "\n";
    }
    write(folder.file("keys"), lines);
    KeyLog keyLog(folder.file("keys"));
    keyLog.refresh();
    EXPECT_EQ(keyLog.size(Secret::MasterSecret), KeyLog::kMaxEntriesPerKind);
    EXPECT_EQ(keyLog.find(Secret::MasterSecret, randomOf(0)), std::nullopt);
    EXPECT_EQ(keyLog.find(Secret::MasterSecret, randomOf(1)), kMaster);
    EXPECT_EQ(keyLog.find(Secret::MasterSecret, randomOf(KeyLog::kMaxEntriesPerKind)), kMaster);
}

}  // namespace
