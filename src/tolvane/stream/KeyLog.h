#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The TLS secrets a browser writes to its key log file (the NSS format: one
// "LABEL <client random hex> <secret hex>" per line). The file is followed as it grows; a
// session asks for a secret by its connection's client random when it needs it, so a key
// written after the connection's first records still arrives. Used on one thread.
//
// The secrets are never logged, printed or copied out of this object except to the session
// that asks, and they are wiped when dropped.
class KeyLog {
  public:
    enum class Secret {
        MasterSecret,            // CLIENT_RANDOM (TLS 1.2)
        ClientHandshakeTraffic,  // CLIENT_HANDSHAKE_TRAFFIC_SECRET (TLS 1.3)
        ServerHandshakeTraffic,  // SERVER_HANDSHAKE_TRAFFIC_SECRET
        ClientTraffic0,          // CLIENT_TRAFFIC_SECRET_0
        ServerTraffic0,          // SERVER_TRAFFIC_SECRET_0
    };
    static constexpr size_t kSecretKinds = 5;
    static constexpr size_t kClientRandomSize = 32;

    // A browser writes four or five lines per connection; 50 000 connections' secrets per
    // kind cover days of browsing and hold at most a few MB. Past it the oldest go first,
    // as the connections they belong to are long gone.
    static constexpr size_t kMaxEntriesPerKind = 50000;
    // How often look-ups may look at the file again: often enough that a session waiting
    // for its key gets it while its backlog is small, rarely enough that a flood of
    // look-ups does not stat the file for each one.
    static constexpr std::chrono::milliseconds kRereadInterval{200};
    // A line longer than this is no key log line (the longest valid one is under 200
    // bytes); it is skipped up to its end.
    static constexpr size_t kMaxLineLength = 1024;

    explicit KeyLog(std::filesystem::path file,
                    std::chrono::milliseconds rereadInterval = kRereadInterval);
    ~KeyLog();
    KeyLog(const KeyLog&) = delete;
    KeyLog& operator=(const KeyLog&) = delete;

    // The secret of this kind for a connection's 32-byte client random, reading the file's
    // new lines first when the last look was kRereadInterval ago or more.
    std::optional<std::string> find(Secret kind, std::string_view clientRandom);
    // Reads the file's new lines now. A file that was replaced or truncated is read again
    // from its start; the secrets already read are kept for the connections still open.
    void refresh();

    size_t size(Secret kind) const;

  private:
    using Entries = std::unordered_map<std::string, std::string>;

    void readLine(std::string_view line);
    void add(Secret kind, std::string clientRandom, std::string secret);

    std::filesystem::path file_;
    std::chrono::milliseconds rereadInterval_;
    std::optional<std::chrono::steady_clock::time_point> lastRead_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    off_t offset_ = 0;
    bool skippingLongLine_ = false;
    std::array<Entries, kSecretKinds> entries_;
    std::array<std::deque<std::string>, kSecretKinds> arrival_;  // client randoms, oldest first
};
