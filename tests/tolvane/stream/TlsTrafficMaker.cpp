#include "TlsTrafficMaker.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace {

using Side = ConnectionReader::Side;

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* object) const { Free(object); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePointer = std::unique_ptr<X509, Freer<X509, X509_free>>;
using ContextPointer = std::unique_ptr<SSL_CTX, Freer<SSL_CTX, SSL_CTX_free>>;
using SslPointer = std::unique_ptr<SSL, Freer<SSL, SSL_free>>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("libssl: ") + what);
    }
}

struct Identity {
    KeyPointer key;
    CertificatePointer certificate;
};

Identity makeIdentity(bool rsa, const char* serverName) {
    Identity identity;
    identity.key.reset(rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                           : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(identity.key != nullptr, "key");
    identity.certificate.reset(X509_new());
    X509* certificate = identity.certificate.get();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, identity.key.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(serverName), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    check(X509_sign(certificate, identity.key.get(), EVP_sha256()) > 0, "certificate");
    return identity;
}

// The identities take a moment to make; every connection of a test run shares them.
const Identity& identity(bool rsa, const char* serverName) {
    static const Identity ec = makeIdentity(false, serverName);
    static const Identity rsaIdentity = makeIdentity(true, serverName);
    return rsa ? rsaIdentity : ec;
}

void keepKeyLogLine(const SSL* ssl, const char* line) {
    auto* lines = static_cast<std::string*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    *lines += line;
    *lines += '\n';
}

int selectProtocol(SSL*, const unsigned char** out, unsigned char* outSize,
                   const unsigned char* offered, unsigned int offeredSize, void* wanted) {
    const auto* protocols = static_cast<const std::string*>(wanted);
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outSize,
                              reinterpret_cast<const unsigned char*>(protocols->data()),
                              static_cast<unsigned>(protocols->size()), offered,
                              offeredSize) != OPENSSL_NPN_NEGOTIATED) {
        return SSL_TLSEXT_ERR_NOACK;
    }
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

ContextPointer makeContext(const TlsTrafficOptions& options, bool server) {
    ContextPointer context(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()));
    check(context != nullptr, "context");
    SSL_CTX_set_min_proto_version(context.get(), options.version);
    SSL_CTX_set_max_proto_version(context.get(), options.version);
    if (options.version == TLS1_3_VERSION) {
        check(SSL_CTX_set_ciphersuites(context.get(), options.cipher.c_str()) == 1, "suite");
    } else {
        check(SSL_CTX_set_cipher_list(context.get(), options.cipher.c_str()) == 1, "cipher");
    }
    if (options.helloRetry) {
        // The client's one key share is X25519; the server takes only P-256 and asks again.
        check(SSL_CTX_set1_groups_list(context.get(), server ? "P-256" : "X25519:P-256") == 1,
              "groups");
    }
    return context;
}

class Connection {
  public:
    Connection(SSL_CTX* context, std::vector<std::pair<Side, std::string>>& flights, Side side)
        : ssl_(SSL_new(context)), flights_(flights), side_(side) {
        check(ssl_ != nullptr, "ssl");
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl_.get(), in_, out_);
    }

    SSL* ssl() const { return ssl_.get(); }

    // Hands what this side wrote to the other side, keeping it as a captured flight.
    void sendTo(Connection& peer) {
        std::string flight;
        char chunk[16384];
        for (int got = BIO_read(out_, chunk, sizeof chunk); got > 0;
             got = BIO_read(out_, chunk, sizeof chunk)) {
            flight.append(chunk, size_t(got));
        }
        if (!flight.empty()) {
            BIO_write(peer.in_, flight.data(), static_cast<int>(flight.size()));
            flights_.emplace_back(side_, std::move(flight));
        }
    }

    std::string readAll() {
        std::string text;
        char chunk[16384];
        for (int got = SSL_read(ssl_.get(), chunk, sizeof chunk); got > 0;
             got = SSL_read(ssl_.get(), chunk, sizeof chunk)) {
            text.append(chunk, size_t(got));
        }
        return text;
    }

    void write(const std::string& text) {
        check(SSL_write(ssl_.get(), text.data(), static_cast<int>(text.size())) ==
                  static_cast<int>(text.size()),
              "write");
    }

  private:
    SslPointer ssl_;
    BIO* in_;
    BIO* out_;
    std::vector<std::pair<Side, std::string>>& flights_;
    Side side_;
};

void handshake(Connection& client, Connection& server) {
    constexpr int kMaxRounds = 20;
    for (int round = 0; round < kMaxRounds; ++round) {
        const int clientDone = SSL_do_handshake(client.ssl());
        client.sendTo(server);
        const int serverDone = SSL_do_handshake(server.ssl());
        server.sendTo(client);
        if (clientDone == 1 && serverDone == 1) {
            return;
        }
    }
    check(false, "handshake");
}

// One request and its answer, each read whole by the other side.
void exchange(Connection& client, Connection& server, const std::string& request,
              const std::string& answer, TlsTraffic& traffic) {
    client.write(request);
    client.sendTo(server);
    check(server.readAll() == request, "request");
    server.write(answer);
    server.sendTo(client);
    check(client.readAll() == answer, "answer");
    traffic.clientData += request;
    traffic.serverData += answer;
}

std::string wireProtocols(const std::string& alpn) {
    return std::string(1, char(alpn.size())) + alpn;
}

}  // namespace

TlsTraffic makeTlsTraffic(const TlsTrafficOptions& options) {
    TlsTraffic traffic;
    traffic.serverName = "media.example.test";
    const Identity& server = identity(options.rsaCertificate, traffic.serverName.c_str());

    ContextPointer serverContext = makeContext(options, true);
    check(SSL_CTX_use_certificate(serverContext.get(), server.certificate.get()) == 1 &&
              SSL_CTX_use_PrivateKey(serverContext.get(), server.key.get()) == 1,
          "identity");
    ContextPointer clientContext = makeContext(options, false);
    SSL_CTX_set_app_data(clientContext.get(), &traffic.keyLogLines);
    SSL_CTX_set_keylog_callback(clientContext.get(), keepKeyLogLine);
    const std::string protocols = wireProtocols(options.alpn);
    if (!options.alpn.empty()) {
        SSL_CTX_set_alpn_select_cb(serverContext.get(), selectProtocol,
                                   const_cast<std::string*>(&protocols));
    }

    Connection clientSide(clientContext.get(), traffic.flights, Side::Client);
    Connection serverSide(serverContext.get(), traffic.flights, Side::Server);
    SSL_set_connect_state(clientSide.ssl());
    SSL_set_accept_state(serverSide.ssl());
    SSL_set_tlsext_host_name(clientSide.ssl(), traffic.serverName.c_str());
    if (!options.alpn.empty()) {
        const std::string offered = wireProtocols("h2") + wireProtocols("http/1.1");
        SSL_set_alpn_protos(clientSide.ssl(),
                            reinterpret_cast<const unsigned char*>(offered.data()),
                            static_cast<unsigned>(offered.size()));
    }
    handshake(clientSide, serverSide);

    const std::string body = options.responseSize > 0 ? std::string(options.responseSize, 'v')
                                                      : std::string("<a href=\"/v.mp4\">v</a>");
    exchange(
        clientSide, serverSide, "GET /index.html HTTP/1.1\r\nHost: media.example.test\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        traffic);
    if (options.keyUpdate) {
        check(SSL_key_update(clientSide.ssl(), SSL_KEY_UPDATE_REQUESTED) == 1, "key update");
    }
    exchange(clientSide, serverSide, "GET /v.mp4 HTTP/1.1\r\nHost: media.example.test\r\n\r\n",
             "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nmp4!", traffic);

    SSL_shutdown(clientSide.ssl());
    clientSide.sendTo(serverSide);
    SSL_shutdown(serverSide.ssl());
    serverSide.sendTo(clientSide);
    return traffic;
}
