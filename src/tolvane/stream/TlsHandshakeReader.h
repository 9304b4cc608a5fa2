#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Cuts one side's handshake bytes, in whatever records they came, into messages. Only the
// bodies a reader looks into (the hellos and EncryptedExtensions) are kept; the others,
// certificates among them, are counted past without being held.
class TlsHandshakeReader {
  public:
    enum MessageType : uint8_t {
        kClientHello = 1,
        kServerHello = 2,
        kEncryptedExtensions = 8,
        kFinished = 20,
        kKeyUpdate = 24,
    };
    // A ClientHello with many key shares stays under a few KB; 64 KiB is far past any real
    // hello and caps what one side can make this reader hold.
    static constexpr size_t kMaxKeptBody = 64 * 1024;

    // Called with each whole message's type and its body, empty when not kept (or past
    // kMaxKeptBody).
    using MessageHandler = std::function<void(uint8_t type, std::string_view body)>;

    void feed(std::string_view bytes, const MessageHandler& onMessage);

  private:
    static constexpr size_t kHeaderSize = 4;

    std::string header_;
    size_t bodyLeft_ = 0;
    bool keepBody_ = false;
    std::string body_;
};
