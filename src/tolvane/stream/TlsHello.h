#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a TLS reader takes from the hellos: the bodies of ClientHello, ServerHello and
// EncryptedExtensions handshake messages (without their 4-byte message header). A body
// that does not parse gives nothing.
namespace TlsHello {

struct Client {
    std::string random;  // 32 bytes
    std::string serverName;
    std::vector<std::string> offeredAlpn;
};

struct Server {
    uint16_t version = 0;  // from supported_versions when present: 0x0303, 0x0304
    uint16_t cipherSuite = 0;
    std::string random;  // 32 bytes
    bool helloRetryRequest = false;
    std::string alpn;  // TLS 1.2 and earlier answer ALPN here
};

std::optional<Client> parseClient(std::string_view body);
std::optional<Server> parseServer(std::string_view body);
// The protocol chosen by ALPN in TLS 1.3's EncryptedExtensions ("" when none).
std::optional<std::string> parseEncryptedExtensionsAlpn(std::string_view body);

}  // namespace TlsHello
