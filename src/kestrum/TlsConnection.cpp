#include "TlsConnection.h"

#include "common/AsciiText.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

std::string libraryReason() {
    char text[256] = "TLS error";
    if (const unsigned long error = ERR_peek_last_error(); error != 0) {
        ERR_error_string_n(error, text, sizeof text);
    }
    ERR_clear_error();
    return text;
}

bool isAddress(const std::string& host) {
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// A context for one connection: the trust store is read as the environment names it now.
std::unique_ptr<SSL_CTX, ContextFree> newContext() {
    std::unique_ptr<SSL_CTX, ContextFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        return context;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(context.get());
    // Verified during the handshake but judged after it, so a refused certificate can be
    // shown to the user before anything is sent.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // Servers often close without TLS's closing message; the body's length tells whether a
    // download is whole, as over plain TCP.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    static const unsigned char kHttp11[] = "\x08http/1.1";
    SSL_CTX_set_alpn_protos(context.get(), kHttp11, sizeof kHttp11 - 1);
    return context;
}

std::string nameText(const X509_NAME* name) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string timeText(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return "?";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string fingerprint(const X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    X509_digest(certificate, EVP_sha256(), digest, &size);
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        if (i > 0) {
            text += ':';
        }
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

CertificateInfo describe(const X509* certificate, long verifyResult) {
    CertificateInfo info;
    info.problem = X509_verify_cert_error_string(verifyResult);
    if (certificate != nullptr) {
        info.subject = nameText(X509_get_subject_name(certificate));
        info.issuer = nameText(X509_get_issuer_name(certificate));
        info.notBefore = timeText(X509_get0_notBefore(certificate));
        info.notAfter = timeText(X509_get0_notAfter(certificate));
        info.sha256 = fingerprint(certificate);
    }
    return info;
}

// Runs one call of the TLS library until it is done, waiting on the socket for what the
// library says it needs.
template <typename Call>
Transfer drive(SSL* ssl, int socket, const Waiting& waiting, Call call) {
    for (;;) {
        ERR_clear_error();
        size_t bytes = 0;
        const int result = call(bytes);
        if (result > 0) {
            return {Outcome::Done, bytes};
        }
        short events = 0;
        switch (SSL_get_error(ssl, result)) {
            case SSL_ERROR_WANT_READ:
                events = POLLIN;
                break;
            case SSL_ERROR_WANT_WRITE:
                events = POLLOUT;
                break;
            case SSL_ERROR_ZERO_RETURN:
                return {Outcome::Closed};
            case SSL_ERROR_SYSCALL:
                if (errno != 0) {
                    return {Outcome::Failed, 0, systemReason(errno)};
                }
                return {Outcome::Closed};
            default:
                return {Outcome::Failed, 0, libraryReason()};
        }
        if (const Outcome waited =
                waitReady(socket, events, waiting.interrupt, waiting.readTimeout);
            waited != Outcome::Done) {
            return {waited};
        }
    }
}

class TlsConnection : public Connection {
  public:
    TlsConnection(std::unique_ptr<SSL_CTX, ContextFree> context, std::unique_ptr<SSL, SslFree> ssl,
                  int socket, Waiting waiting)
        : context_(std::move(context)), ssl_(std::move(ssl)), socket_(socket), waiting_(waiting) {}
    ~TlsConnection() override {
        ssl_.reset();
        ::close(socket_);
    }

    Transfer send(std::string_view data) override {
        size_t sent = 0;
        while (sent < data.size()) {
            const Transfer part = drive(ssl_.get(), socket_, waiting_, [&](size_t& bytes) {
                return SSL_write_ex(ssl_.get(), data.data() + sent, data.size() - sent, &bytes);
            });
            if (part.outcome != Outcome::Done) {
                return part.outcome == Outcome::Closed ? Transfer{Outcome::Failed} : part;
            }
            sent += part.bytes;
        }
        return {Outcome::Done, sent};
    }

    Transfer receive(char* buffer, size_t size) override {
        return drive(ssl_.get(), socket_, waiting_,
                     [&](size_t& bytes) { return SSL_read_ex(ssl_.get(), buffer, size, &bytes); });
    }

    SSL* ssl() const { return ssl_.get(); }

  private:
    std::unique_ptr<SSL_CTX, ContextFree> context_;
    std::unique_ptr<SSL, SslFree> ssl_;
    int socket_;
    Waiting waiting_;
};

}  // namespace

TlsOpening startTls(int socket, const std::string& host, const std::string& trustedSha256,
                    Waiting waiting) {
    TlsOpening opening;
    std::unique_ptr<SSL_CTX, ContextFree> context = newContext();
    std::unique_ptr<SSL, SslFree> ssl(context ? SSL_new(context.get()) : nullptr);
    if (!ssl || SSL_set_fd(ssl.get(), socket) != 1) {
        ::close(socket);
        opening.reason = libraryReason();
        return opening;
    }
    if (isAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
        SSL_set1_host(ssl.get(), host.c_str());
    }
    SSL* const session = ssl.get();
    auto connection =
        std::make_unique<TlsConnection>(std::move(context), std::move(ssl), socket, waiting);
    const Transfer handshake =
        drive(session, socket, waiting, [&](size_t&) { return SSL_connect(session); });
    if (handshake.outcome != Outcome::Done) {
        opening.outcome =
            handshake.outcome == Outcome::Closed ? Outcome::Failed : handshake.outcome;
        opening.reason = handshake.reason.empty() && handshake.outcome == Outcome::Closed
                             ? "the server closed the connection during the TLS handshake"
                             : handshake.reason;
        return opening;
    }
    const long verified = SSL_get_verify_result(session);
    if (verified != X509_V_OK) {
        const std::unique_ptr<X509, CertificateFree> certificate(
            SSL_get1_peer_certificate(session));
        CertificateInfo info = describe(certificate.get(), verified);
        if (certificate == nullptr || info.sha256 != trustedSha256) {
            opening.refused = std::move(info);
            return opening;
        }
        opening.trustedByTask = true;
    }
    opening.outcome = Outcome::Done;
    opening.connection = std::move(connection);
    return opening;
}
