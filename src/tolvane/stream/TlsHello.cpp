#include "tolvane/stream/TlsHello.h"

namespace TlsHello {
namespace {

constexpr uint16_t kServerNameExtension = 0;
constexpr uint8_t kHostNameType = 0;
constexpr uint16_t kAlpnExtension = 16;
constexpr uint16_t kSupportedVersionsExtension = 43;
constexpr size_t kRandomSize = 32;

// SHA-256("HelloRetryRequest"): the random a HelloRetryRequest carries (RFC 8446 4.1.3).
constexpr std::string_view kHelloRetryRandom(
    "\xCF\x21\xAD\x74\xE5\x9A\x61\x11\xBE\x1D\x8C\x02\x1E\x65\xB8\x91"
    "\xC2\xA2\x11\x16\x7A\xBB\x8C\x5E\x07\x9E\x09\xE2\xC8\xA8\x33\x9C",
    kRandomSize);

// Reads big-endian numbers and length-prefixed vectors; a read past the end fails the
// cursor for good.
class Cursor {
  public:
    explicit Cursor(std::string_view bytes) : rest_(bytes) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return rest_.empty(); }

    uint32_t number(size_t size) {
        uint32_t value = 0;
        for (const char c : take(size)) {
            value = value << 8 | static_cast<uint8_t>(c);
        }
        return value;
    }
    std::string_view take(size_t size) {
        if (!ok_ || size > rest_.size()) {
            ok_ = false;
            return {};
        }
        const std::string_view taken = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return taken;
    }
    // The bytes of a vector whose length takes lengthSize bytes.
    std::string_view vector(size_t lengthSize) { return take(number(lengthSize)); }

  private:
    std::string_view rest_;
    bool ok_ = true;
};

struct Extension {
    uint16_t type;
    std::string_view data;
};

// The extensions block that ends a hello, if any (a TLS 1.2 hello may have none).
std::optional<std::vector<Extension>> extensions(Cursor& hello) {
    std::vector<Extension> found;
    if (!hello.ok()) {
        return std::nullopt;
    }
    if (hello.atEnd()) {
        return found;
    }
    Cursor block(hello.vector(2));
    while (block.ok() && !block.atEnd()) {
        const auto type = static_cast<uint16_t>(block.number(2));
        const std::string_view data = block.vector(2);
        found.push_back({type, data});
    }
    if (!block.ok() || !hello.ok()) {
        return std::nullopt;
    }
    return found;
}

std::vector<std::string> protocolNames(std::string_view extension) {
    std::vector<std::string> names;
    Cursor outer(extension);
    Cursor list(outer.vector(2));
    while (list.ok() && !list.atEnd()) {
        const std::string_view name = list.vector(1);
        if (list.ok()) {
            names.emplace_back(name);
        }
    }
    return names;
}

std::string hostName(std::string_view extension) {
    Cursor outer(extension);
    Cursor list(outer.vector(2));
    while (list.ok() && !list.atEnd()) {
        const uint32_t type = list.number(1);
        const std::string_view name = list.vector(2);
        if (list.ok() && type == kHostNameType) {
            return std::string(name);
        }
    }
    return {};
}

}  // namespace

std::optional<Client> parseClient(std::string_view body) {
    Cursor hello(body);
    Client client;
    hello.take(2);  // legacy_version
    client.random = hello.take(kRandomSize);
    hello.vector(1);  // legacy_session_id
    hello.vector(2);  // cipher_suites
    hello.vector(1);  // legacy_compression_methods
    const auto found = extensions(hello);
    if (!found) {
        return std::nullopt;
    }
    for (const Extension& extension : *found) {
        if (extension.type == kServerNameExtension) {
            client.serverName = hostName(extension.data);
        } else if (extension.type == kAlpnExtension) {
            client.offeredAlpn = protocolNames(extension.data);
        }
    }
    return client;
}

std::optional<Server> parseServer(std::string_view body) {
    Cursor hello(body);
    Server server;
    server.version = static_cast<uint16_t>(hello.number(2));
    server.random = hello.take(kRandomSize);
    hello.vector(1);  // legacy_session_id_echo
    server.cipherSuite = static_cast<uint16_t>(hello.number(2));
    hello.take(1);  // legacy_compression_method
    const auto found = extensions(hello);
    if (!found) {
        return std::nullopt;
    }
    server.helloRetryRequest = server.random == kHelloRetryRandom;
    for (const Extension& extension : *found) {
        if (extension.type == kSupportedVersionsExtension && extension.data.size() == 2) {
            server.version = static_cast<uint16_t>(Cursor(extension.data).number(2));
        } else if (extension.type == kAlpnExtension) {
            const std::vector<std::string> names = protocolNames(extension.data);
            server.alpn = names.size() == 1 ? names.front() : "";
        }
    }
    return server;
}

std::optional<std::string> parseEncryptedExtensionsAlpn(std::string_view body) {
    Cursor message(body);
    const auto found = extensions(message);
    if (!found) {
        return std::nullopt;
    }
    for (const Extension& extension : *found) {
        if (extension.type == kAlpnExtension) {
            const std::vector<std::string> names = protocolNames(extension.data);
            return names.size() == 1 ? names.front() : "";
        }
    }
    return "";
}

}  // namespace TlsHello
