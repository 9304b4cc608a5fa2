#pragma once

#include "Connection.h"

#include <optional>

// A server certificate that did not pass verification, as the user is shown it.
struct CertificateInfo {
    std::string server;     // "host:port" as the address names it
    std::string problem;    // why it failed, in the TLS library's words
    std::string subject;    // one line: "CN=cdn.example,O=Example"
    std::string issuer;     // the same for the authority that signed it
    std::string notBefore;  // "2026-12-14 10:00:00 UTC"
    std::string notAfter;
    std::string sha256;  // the certificate's SHA-256 fingerprint: "AB:CD:…", 32 bytes
};

struct TlsOpening {
    // Set when the handshake succeeded and the certificate is accepted.
    std::unique_ptr<Connection> connection;
    Outcome outcome = Outcome::Failed;  // Done, TimedOut, Interrupted or Failed
    std::string reason;                 // Failed: why, UTF-8
    // The certificate failed verification and the task does not trust it.
    std::optional<CertificateInfo> refused;
    // Accepted only because its fingerprint is the one the task trusts.
    bool trustedByTask = false;
};

// TLS 1.2 or 1.3 over a connected non-blocking socket, which it takes: the host's name is
// sent (SNI), HTTP/1.1 offered (ALPN), and the certificate verified against the system's
// trust store (SSL_CERT_FILE and SSL_CERT_DIR honoured) and the host's name or address. A
// certificate that fails is accepted only when its fingerprint is trustedSha256.
TlsOpening startTls(int socket, const std::string& host, const std::string& trustedSha256,
                    Waiting waiting);
