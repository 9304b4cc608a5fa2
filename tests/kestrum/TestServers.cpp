#include "TestServers.h"

#include "support/LoopbackListener.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string keyPem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

std::string certificatePem(X509* certificate) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    return bioText(bio.get());
}

Key readKey(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Certificate readCertificate(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

bool isAddress(const std::string& name) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, name.c_str(), bytes) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

// A certificate for names with key, signed by signerKey in the name of signer (itself
// when signer is null).
Certificate makeCertificate(const std::vector<std::string>& names, EVP_PKEY* key, X509* signer,
                            EVP_PKEY* signerKey, long notBefore, long notAfter, bool authority) {
    static long serial = 1;
    Certificate certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), notAfter);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(names.at(0).c_str()), -1, -1,
                               0);
    X509_set_issuer_name(certificate.get(), signer ? X509_get_subject_name(signer) : name);
    X509* issuer = signer ? signer : certificate.get();
    if (authority) {
        addExtension(certificate.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        std::string alternatives;
        for (const std::string& name : names) {
            alternatives += (alternatives.empty() ? "" : ",") +
                            std::string(isAddress(name) ? "IP:" : "DNS:") + name;
        }
        addExtension(certificate.get(), issuer, NID_subject_alt_name, alternatives);
    }
    X509_sign(certificate.get(), signerKey, EVP_sha256());
    return certificate;
}

Key newKey() {
    return Key(EVP_EC_gen("P-256"));
}

}  // namespace

TestAuthority::TestAuthority() {
    Key key = newKey();
    Certificate certificate = makeCertificate({"Kestrum Test Authority"}, key.get(), nullptr,
                                              key.get(), -3600, 86400 * 30, true);
    authority_ = {certificatePem(certificate.get()), keyPem(key.get())};
}

PemPair TestAuthority::issue(const std::vector<std::string>& name, long notBefore, long notAfter,
                             bool selfSigned) const {
    Key key = newKey();
    Key authorityKey = readKey(authority_.key);
    Certificate authority = readCertificate(authority_.certificate);
    Certificate certificate =
        selfSigned
            ? makeCertificate(name, key.get(), nullptr, key.get(), notBefore, notAfter, false)
            : makeCertificate(name, key.get(), authority.get(), authorityKey.get(), notBefore,
                              notAfter, false);
    return {certificatePem(certificate.get()), keyPem(key.get())};
}

void TestAuthority::writeTo(const std::string& path) const {
    std::ofstream(path, std::ios::binary) << authority_.certificate;
}

ScriptServer::ScriptServer(std::vector<Script> scripts, int family, std::optional<PemPair> tls,
                           int highestTlsVersion)
    : scripts_(std::move(scripts)), tls_(std::move(tls)), highestTlsVersion_(highestTlsVersion) {
    const LoopbackListener listener = listenOnLoopback(16, family);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
}

ScriptServer::~ScriptServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    going_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

std::vector<std::string> ScriptServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

ScriptServer::Hello ScriptServer::lastHello() {
    std::lock_guard lock(mutex_);
    return hello_;
}

bool ScriptServer::pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return !going_.wait_for(lock, time, [this] { return stopping_; });
}

void ScriptServer::stall(int client) {
    // Until the client goes or the server does; what the client sends meanwhile is dropped.
    for (;;) {
        if (!pause(std::chrono::milliseconds(20))) {
            return;
        }
        pollfd waiting{client, POLLIN, 0};
        char dropped[4096];
        if (::poll(&waiting, 1, 0) > 0 && ::recv(client, dropped, sizeof dropped, 0) <= 0) {
            return;
        }
    }
}

void ScriptServer::serve() {
    // A client that went gives EPIPE on this thread, not a signal that ends the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (size_t served = 0;; ++served) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        answer(client, scripts_.at(std::min(served, scripts_.size() - 1)));
        ::close(client);
    }
}

void ScriptServer::answer(int client, const Script& script) {
    std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>> context;
    std::unique_ptr<SSL, Deleter<SSL, SSL_free>> ssl;
    if (tls_) {
        context.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate(context.get(), readCertificate(tls_->certificate).get());
        SSL_CTX_use_PrivateKey(context.get(), readKey(tls_->key).get());
        if (highestTlsVersion_ != 0) {
            SSL_CTX_set_max_proto_version(context.get(), highestTlsVersion_);
        }
        // Keeps what the client offered; agrees to nothing.
        SSL_CTX_set_alpn_select_cb(
            context.get(),
            [](SSL*, const unsigned char**, unsigned char*, const unsigned char* in,
               unsigned int size, void* server) {
                auto* self = static_cast<ScriptServer*>(server);
                std::lock_guard lock(self->mutex_);
                self->hello_.protocols.assign(reinterpret_cast<const char*>(in), size);
                return SSL_TLSEXT_ERR_NOACK;
            },
            this);
        ssl.reset(SSL_new(context.get()));
        SSL_set_fd(ssl.get(), client);
        if (SSL_accept(ssl.get()) != 1) {
            ERR_clear_error();
            return;  // the client refused the certificate, or went
        }
        std::lock_guard lock(mutex_);
        const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name);
        hello_.serverName = name != nullptr ? name : "";
        hello_.version = SSL_get_version(ssl.get());
    }
    auto receive = [&](char* buffer, int size) {
        return ssl ? SSL_read(ssl.get(), buffer, size)
                   : static_cast<int>(::recv(client, buffer, static_cast<size_t>(size), 0));
    };
    auto send = [&](const std::string& bytes) {
        if (ssl) {
            SSL_write(ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
        } else {
            ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    };
    std::string request;
    char buffer[16384];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = receive(buffer, sizeof buffer);
        if (n <= 0) {
            ERR_clear_error();
            return;
        }
        request.append(buffer, static_cast<size_t>(n));
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    for (const Step& step : script) {
        if (const auto* bytes = std::get_if<std::string>(&step)) {
            send(*bytes);
        } else if (const auto* time = std::get_if<std::chrono::milliseconds>(&step)) {
            if (!pause(*time)) {
                return;
            }
        } else if (std::holds_alternative<Reset>(step)) {
            const linger now{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            return;
        } else {
            stall(client);
            return;
        }
    }
    if (ssl) {
        SSL_shutdown(ssl.get());
    }
}
