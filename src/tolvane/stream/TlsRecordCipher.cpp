#include "tolvane/stream/TlsRecordCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

namespace {

constexpr size_t kNonceSize = 12;
constexpr size_t kExplicitNonceSize = 8;

const EVP_CIPHER* cipherOf(const TlsCipherSuite& suite) {
    switch (suite.aead) {
        case TlsCipherSuite::Aead::Aes128Gcm:
            return EVP_aes_128_gcm();
        case TlsCipherSuite::Aead::Aes256Gcm:
            return EVP_aes_256_gcm();
        case TlsCipherSuite::Aead::ChaCha20Poly1305:
            return EVP_chacha20_poly1305();
    }
    return nullptr;
}

void putU64(unsigned char* out, uint64_t value) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
}

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::unique_ptr<TlsRecordCipher> TlsRecordCipher::create(const TlsCipherSuite& suite,
                                                         uint16_t version,
                                                         const TlsKeySchedule::TrafficKeys& keys) {
    const bool tls13 = version == 0x0304;
    const bool explicitNonce = !tls13 && suite.aead != TlsCipherSuite::Aead::ChaCha20Poly1305;
    const size_t ivSize = explicitNonce ? kNonceSize - kExplicitNonceSize : kNonceSize;
    if (keys.key.size() != suite.keySize() || keys.iv.size() != ivSize) {
        return nullptr;
    }
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr ||
        EVP_DecryptInit_ex(context, cipherOf(suite), nullptr, bytesOf(keys.key), nullptr) != 1) {
        EVP_CIPHER_CTX_free(context);
        return nullptr;
    }
    return std::unique_ptr<TlsRecordCipher>(
        new TlsRecordCipher(context, tls13, explicitNonce, keys.iv));
}

TlsRecordCipher::TlsRecordCipher(evp_cipher_ctx_st* context, bool tls13, bool explicitNonce,
                                 std::string iv)
    : context_(context), tls13_(tls13), explicitNonce_(explicitNonce), iv_(std::move(iv)) {}

TlsRecordCipher::~TlsRecordCipher() {
    EVP_CIPHER_CTX_free(context_);
    OPENSSL_cleanse(iv_.data(), iv_.size());
}

std::optional<std::string> TlsRecordCipher::open(std::string_view header, std::string_view body) {
    const uint64_t sequence = sequence_++;
    std::array<unsigned char, kNonceSize> nonce{};
    if (explicitNonce_) {
        if (body.size() < kExplicitNonceSize + kTagSize) {
            return std::nullopt;
        }
        std::copy(iv_.begin(), iv_.end(), nonce.begin());
        std::copy(body.begin(), body.begin() + kExplicitNonceSize, nonce.begin() + iv_.size());
        body.remove_prefix(kExplicitNonceSize);
    } else {
        if (body.size() < kTagSize) {
            return std::nullopt;
        }
        putU64(nonce.data() + kNonceSize - 8, sequence);
        for (size_t i = 0; i < kNonceSize; ++i) {
            nonce[i] ^= static_cast<unsigned char>(iv_[i]);
        }
    }
    const std::string_view ciphertext = body.substr(0, body.size() - kTagSize);
    std::string tag(body.substr(ciphertext.size()));

    // TLS 1.3 authenticates the record header as sent; TLS 1.2 the sequence number, type,
    // version and plaintext length.
    std::array<unsigned char, 13> tls12Aad{};
    const unsigned char* aad = bytesOf(header);
    int aadSize = static_cast<int>(header.size());
    if (!tls13_) {
        putU64(tls12Aad.data(), sequence);
        std::copy(header.begin(), header.begin() + 3, tls12Aad.begin() + 8);
        tls12Aad[11] = static_cast<unsigned char>(ciphertext.size() >> 8);
        tls12Aad[12] = static_cast<unsigned char>(ciphertext.size() & 0xff);
        aad = tls12Aad.data();
        aadSize = static_cast<int>(tls12Aad.size());
    }

    std::string plaintext(ciphertext.size(), '\0');
    int written = 0;
    int finalWritten = 0;
    const bool authentic =
        EVP_DecryptInit_ex(context_, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
        EVP_DecryptUpdate(context_, nullptr, &written, aad, aadSize) == 1 &&
        EVP_DecryptUpdate(context_, reinterpret_cast<unsigned char*>(plaintext.data()), &written,
                          bytesOf(ciphertext), static_cast<int>(ciphertext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                            tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context_, reinterpret_cast<unsigned char*>(plaintext.data()) + written,
                            &finalWritten) == 1;
    if (!authentic) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return std::nullopt;
    }
    return plaintext;
}
