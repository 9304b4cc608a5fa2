#include "tolvane/stream/TlsKeySchedule.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace TlsKeySchedule {
namespace {

struct KdfContextFree {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// Runs a libcrypto KDF by name; empty when it fails.
std::string derive(const char* kdfName, const OSSL_PARAM* params, size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, kdfName, nullptr);
    if (kdf == nullptr) {
        return {};
    }
    std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(kdf));
    EVP_KDF_free(kdf);
    std::string out(length, '\0');
    if (!context || EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(out.data()),
                                   length, params) <= 0) {
        return {};
    }
    return out;
}

char* mutableBytes(std::string_view bytes) {
    return const_cast<char*>(bytes.data());
}

// HKDF-Expand-Label(secret, label, "", length) of RFC 8446 section 7.1.
std::string expandLabel(const TlsCipherSuite& suite, std::string_view secret,
                        std::string_view label, size_t length) {
    std::string info;
    info += static_cast<char>(length >> 8);
    info += static_cast<char>(length & 0xff);
    const std::string fullLabel = "tls13 " + std::string(label);
    info += static_cast<char>(fullLabel.size());
    info += fullLabel;
    info += '\0';  // no context

    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST,
                                         const_cast<char*>(suite.digestName()), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mutableBytes(secret), secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_end(),
    };
    return derive("HKDF", params, length);
}

constexpr size_t kTls13IvSize = 12;

}  // namespace

TrafficKeys::~TrafficKeys() {
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(iv.data(), iv.size());
}

TrafficKeys tls13Keys(const TlsCipherSuite& suite, std::string_view trafficSecret) {
    TrafficKeys keys;
    keys.key = expandLabel(suite, trafficSecret, "key", suite.keySize());
    keys.iv = expandLabel(suite, trafficSecret, "iv", kTls13IvSize);
    return keys;
}

std::string tls13NextSecret(const TlsCipherSuite& suite, std::string_view trafficSecret) {
    return expandLabel(suite, trafficSecret, "traffic upd", suite.hashSize());
}

Tls12Keys tls12Keys(const TlsCipherSuite& suite, std::string_view masterSecret,
                    std::string_view clientRandom, std::string_view serverRandom) {
    const std::string seed =
        "key expansion" + std::string(serverRandom) + std::string(clientRandom);
    // The AEAD suites have no MAC keys: the key block is the two write keys, then the two
    // fixed IVs.
    const size_t keySize = suite.keySize();
    const size_t ivSize = suite.tls12FixedIvSize();
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST,
                                         const_cast<char*>(suite.digestName()), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, mutableBytes(masterSecret),
                                          masterSecret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, mutableBytes(seed), seed.size()),
        OSSL_PARAM_construct_end(),
    };
    std::string block = derive("TLS1-PRF", params, 2 * (keySize + ivSize));
    Tls12Keys keys;
    if (!block.empty()) {
        keys.client.key = block.substr(0, keySize);
        keys.server.key = block.substr(keySize, keySize);
        keys.client.iv = block.substr(2 * keySize, ivSize);
        keys.server.iv = block.substr(2 * keySize + ivSize, ivSize);
    }
    OPENSSL_cleanse(block.data(), block.size());
    return keys;
}

}  // namespace TlsKeySchedule
