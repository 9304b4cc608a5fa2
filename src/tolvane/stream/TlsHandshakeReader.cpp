#include "tolvane/stream/TlsHandshakeReader.h"

#include <algorithm>

namespace {

bool bodyWanted(uint8_t type) {
    return type == TlsHandshakeReader::kClientHello || type == TlsHandshakeReader::kServerHello ||
           type == TlsHandshakeReader::kEncryptedExtensions;
}

}  // namespace

void TlsHandshakeReader::feed(std::string_view bytes, const MessageHandler& onMessage) {
    while (!bytes.empty()) {
        if (header_.size() < kHeaderSize) {
            const size_t taken = std::min(kHeaderSize - header_.size(), bytes.size());
            header_.append(bytes.substr(0, taken));
            bytes.remove_prefix(taken);
            if (header_.size() < kHeaderSize) {
                return;
            }
            bodyLeft_ = size_t(uint8_t(header_[1])) << 16 | size_t(uint8_t(header_[2])) << 8 |
                        uint8_t(header_[3]);
            keepBody_ = bodyWanted(uint8_t(header_[0])) && bodyLeft_ <= kMaxKeptBody;
            body_.clear();
        }
        const size_t taken = std::min(bodyLeft_, bytes.size());
        if (keepBody_) {
            body_.append(bytes.substr(0, taken));
        }
        bytes.remove_prefix(taken);
        bodyLeft_ -= taken;
        if (bodyLeft_ > 0) {
            return;
        }
        const auto type = uint8_t(header_[0]);
        header_.clear();
        onMessage(type, body_);
        body_.clear();
    }
}
