#include "tolvane/stream/TlsCipherSuite.h"

namespace {

using Aead = TlsCipherSuite::Aead;
using Hash = TlsCipherSuite::Hash;

constexpr TlsCipherSuite kTls13Suites[] = {
    {0x1301, Aead::Aes128Gcm, Hash::Sha256},         // TLS_AES_128_GCM_SHA256
    {0x1302, Aead::Aes256Gcm, Hash::Sha384},         // TLS_AES_256_GCM_SHA384
    {0x1303, Aead::ChaCha20Poly1305, Hash::Sha256},  // TLS_CHACHA20_POLY1305_SHA256
};

// ECDHE as browsers offer it; the RSA and DHE key exchanges with the same ciphers read the
// same way, as the key log gives the master secret whatever made it.
constexpr TlsCipherSuite kTls12Suites[] = {
    {0xC02B, Aead::Aes128Gcm, Hash::Sha256},         // ECDHE-ECDSA-AES128-GCM-SHA256
    {0xC02F, Aead::Aes128Gcm, Hash::Sha256},         // ECDHE-RSA-AES128-GCM-SHA256
    {0xC02C, Aead::Aes256Gcm, Hash::Sha384},         // ECDHE-ECDSA-AES256-GCM-SHA384
    {0xC030, Aead::Aes256Gcm, Hash::Sha384},         // ECDHE-RSA-AES256-GCM-SHA384
    {0xCCA9, Aead::ChaCha20Poly1305, Hash::Sha256},  // ECDHE-ECDSA-CHACHA20-POLY1305
    {0xCCA8, Aead::ChaCha20Poly1305, Hash::Sha256},  // ECDHE-RSA-CHACHA20-POLY1305
    {0x009E, Aead::Aes128Gcm, Hash::Sha256},         // DHE-RSA-AES128-GCM-SHA256
    {0x009F, Aead::Aes256Gcm, Hash::Sha384},         // DHE-RSA-AES256-GCM-SHA384
    {0xCCAA, Aead::ChaCha20Poly1305, Hash::Sha256},  // DHE-RSA-CHACHA20-POLY1305
    {0x009C, Aead::Aes128Gcm, Hash::Sha256},         // RSA-AES128-GCM-SHA256
    {0x009D, Aead::Aes256Gcm, Hash::Sha384},         // RSA-AES256-GCM-SHA384
};

template <size_t N>
const TlsCipherSuite* findIn(const TlsCipherSuite (&suites)[N], uint16_t id) {
    for (const TlsCipherSuite& suite : suites) {
        if (suite.id == id) {
            return &suite;
        }
    }
    return nullptr;
}

}  // namespace

const TlsCipherSuite* TlsCipherSuite::find(uint16_t version, uint16_t id) {
    if (version == 0x0304) {
        return findIn(kTls13Suites, id);
    }
    if (version == 0x0303) {
        return findIn(kTls12Suites, id);
    }
    return nullptr;
}
