#pragma once

#include <cstddef>
#include <cstdint>

// The AEAD cipher suites a TLS session can decrypt, with what their key schedule needs.
struct TlsCipherSuite {
    enum class Aead { Aes128Gcm, Aes256Gcm, ChaCha20Poly1305 };
    enum class Hash { Sha256, Sha384 };

    uint16_t id;
    Aead aead;
    Hash hash;

    size_t keySize() const { return aead == Aead::Aes128Gcm ? 16 : 32; }
    size_t hashSize() const { return hash == Hash::Sha256 ? 32 : 48; }
    // The IV a TLS 1.2 key block gives: AES-GCM takes 4 bytes of it and reads the other 8
    // from each record; ChaCha20-Poly1305 takes all 12, as TLS 1.3 does.
    size_t tls12FixedIvSize() const { return aead == Aead::ChaCha20Poly1305 ? 12 : 4; }
    const char* digestName() const { return hash == Hash::Sha256 ? "SHA256" : "SHA384"; }

    // The suite with this number for this version (0x0303 or 0x0304), or null when it is not
    // one this reader decrypts.
    static const TlsCipherSuite* find(uint16_t version, uint16_t id);
};
