#include "tolvane/stream/KeyLog.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

struct Label {
    std::string_view text;
    KeyLog::Secret kind;
};

constexpr Label kLabels[] = {
    {"CLIENT_RANDOM", KeyLog::Secret::MasterSecret},
    {"CLIENT_HANDSHAKE_TRAFFIC_SECRET", KeyLog::Secret::ClientHandshakeTraffic},
    {"SERVER_HANDSHAKE_TRAFFIC_SECRET", KeyLog::Secret::ServerHandshakeTraffic},
    {"CLIENT_TRAFFIC_SECRET_0", KeyLog::Secret::ClientTraffic0},
    {"SERVER_TRAFFIC_SECRET_0", KeyLog::Secret::ServerTraffic0},
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return std::nullopt;
        }
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    return bytes;
}

// The next space-separated field of a line, removed from it.
std::string_view takeField(std::string_view& line) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

// A TLS 1.2 master secret is 48 bytes; a TLS 1.3 traffic secret is as long as the suite's
// hash, 32 or 48 bytes.
bool validSecretSize(KeyLog::Secret kind, size_t size) {
    return kind == KeyLog::Secret::MasterSecret ? size == 48 : (size == 32 || size == 48);
}

void wipe(std::string& secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace

KeyLog::KeyLog(std::filesystem::path file, std::chrono::milliseconds rereadInterval)
    : file_(std::move(file)), rereadInterval_(rereadInterval) {}

KeyLog::~KeyLog() {
    for (Entries& entries : entries_) {
        for (auto& [clientRandom, secret] : entries) {
            wipe(secret);
        }
    }
}

std::optional<std::string> KeyLog::find(Secret kind, std::string_view clientRandom) {
    const auto now = std::chrono::steady_clock::now();
    if (!lastRead_ || now - *lastRead_ >= rereadInterval_) {
        refresh();
    }
    const Entries& entries = entries_[static_cast<size_t>(kind)];
    const auto found = entries.find(std::string(clientRandom));
    if (found == entries.end()) {
        return std::nullopt;
    }
    return found->second;
}

size_t KeyLog::size(Secret kind) const {
    return entries_[static_cast<size_t>(kind)].size();
}

void KeyLog::refresh() {
    lastRead_ = std::chrono::steady_clock::now();
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return;
    }
    if (status.st_dev != device_ || status.st_ino != inode_ || status.st_size < offset_) {
        device_ = status.st_dev;
        inode_ = status.st_ino;
        offset_ = 0;
        skippingLongLine_ = false;
    }

    // Only whole lines are read; a last line still being written is read again next time
    // from its start.
    std::string pending;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::pread(fd, chunk, sizeof chunk, offset_ + off_t(pending.size()));
        if (got <= 0) {
            break;
        }
        pending.append(chunk, size_t(got));
        size_t lineStart = 0;
        for (size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', lineStart)) {
            if (!skippingLongLine_) {
                readLine(std::string_view(pending).substr(lineStart, end - lineStart));
            }
            skippingLongLine_ = false;
            lineStart = end + 1;
        }
        offset_ += off_t(lineStart);
        OPENSSL_cleanse(pending.data(), lineStart);
        pending.erase(0, lineStart);
        if (pending.size() > kMaxLineLength) {
            offset_ += off_t(pending.size());
            wipe(pending);
            pending.clear();
            skippingLongLine_ = true;
        }
    }
    wipe(pending);
    OPENSSL_cleanse(chunk, sizeof chunk);
    ::close(fd);
}

void KeyLog::readLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const std::string_view label = takeField(line);
    const std::string_view randomHex = takeField(line);
    const std::string_view secretHex = takeField(line);
    if (!takeField(line).empty()) {
        return;
    }
    for (const Label& known : kLabels) {
        if (known.text != label) {
            continue;
        }
        std::optional<std::string> clientRandom = fromHex(randomHex);
        std::optional<std::string> secret = fromHex(secretHex);
        if (clientRandom && clientRandom->size() == kClientRandomSize && secret &&
            validSecretSize(known.kind, secret->size())) {
            add(known.kind, std::move(*clientRandom), std::move(*secret));
        } else if (secret) {
            wipe(*secret);
        }
        return;
    }
}

// The first line for a client random holds: a later one for the same connection can only be
// a repeat of it (the browser writes each secret once).
void KeyLog::add(Secret kind, std::string clientRandom, std::string secret) {
    Entries& entries = entries_[static_cast<size_t>(kind)];
    std::deque<std::string>& arrival = arrival_[static_cast<size_t>(kind)];
    if (entries.count(clientRandom) != 0) {
        wipe(secret);
        return;
    }
    if (entries.size() >= kMaxEntriesPerKind) {
        const auto oldest = entries.find(arrival.front());
        wipe(oldest->second);
        entries.erase(oldest);
        arrival.pop_front();
    }
    arrival.push_back(clientRandom);
    entries.emplace(std::move(clientRandom), std::move(secret));
}
