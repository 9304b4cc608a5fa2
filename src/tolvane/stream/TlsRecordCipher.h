#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tolvane/stream/TlsCipherSuite.h"
#include "tolvane/stream/TlsKeySchedule.h"

struct evp_cipher_ctx_st;

// Opens the protected records of one side of a TLS connection with one key, counting them
// for the nonce as the sender does (RFC 8446 5.3, RFC 5288 3, RFC 7905 2).
class TlsRecordCipher {
  public:
    static constexpr size_t kTagSize = 16;

    // Null when libcrypto refuses the key.
    static std::unique_ptr<TlsRecordCipher> create(const TlsCipherSuite& suite, uint16_t version,
                                                   const TlsKeySchedule::TrafficKeys& keys);
    ~TlsRecordCipher();
    TlsRecordCipher(const TlsRecordCipher&) = delete;
    TlsRecordCipher& operator=(const TlsRecordCipher&) = delete;

    // The plaintext of the record with this 5-byte header and body, or nothing when it does
    // not authenticate. Either way the record has used its sequence number.
    std::optional<std::string> open(std::string_view header, std::string_view body);

  private:
    TlsRecordCipher(evp_cipher_ctx_st* context, bool tls13, bool explicitNonce, std::string iv);

    evp_cipher_ctx_st* context_;
    bool tls13_;
    bool explicitNonce_;  // TLS 1.2 AES-GCM: 8 bytes of nonce lead each record
    std::string iv_;      // 12 bytes, or the 4-byte salt with an explicit nonce
    uint64_t sequence_ = 0;
};
