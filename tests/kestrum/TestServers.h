#pragma once

// Servers and certificates that Kestrum's HTTPS tests make for themselves: a test authority
// with the server certificates it signs (or that sign themselves), and a scripted server on
// the loopback address, plain or TLS, that answers connection after connection.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <sys/socket.h>

struct PemPair {
    std::string certificate;
    std::string key;
};

// An authority for the tests: an EC key and its own CA certificate, written to a file that
// SSL_CERT_FILE can name.
class TestAuthority {
  public:
    TestAuthority();

    // A server certificate for names (DNS names, or IP addresses written out; the first is
    // its common name), valid from notBefore to notAfter seconds from now, signed by the
    // authority or by itself.
    PemPair issue(const std::vector<std::string>& names, long notBefore = -3600,
                  long notAfter = 86400, bool selfSigned = false) const;

    const std::string& pem() const { return authority_.certificate; }
    // Writes the authority's certificate to path.
    void writeTo(const std::string& path) const;

  private:
    PemPair authority_;
};

// Answers connections on 127.0.0.1 or ::1, one after the other: each reads a request (after
// the TLS handshake when it has a certificate), then runs its script. Connections past the
// scripts run the last one again. Waits and stalls end when the server goes.
class ScriptServer {
  public:
    struct Stall {};  // keeps the connection open and quiet until the client or the server goes
    struct Reset {};  // ends the connection with a reset, as a server that fails does
    using Step = std::variant<std::string, std::chrono::milliseconds, Stall, Reset>;
    using Script = std::vector<Step>;

    // With tls, the highest version offered may be held down (TLS1_2_VERSION, say).
    explicit ScriptServer(std::vector<Script> scripts, int family = AF_INET,
                          std::optional<PemPair> tls = std::nullopt, int highestTlsVersion = 0);
    ~ScriptServer();
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    uint16_t port() const { return port_; }
    // The requests received so far, in order.
    std::vector<std::string> requests();

    // What the last TLS client said in its hello and what was agreed.
    struct Hello {
        std::string serverName;  // SNI; empty when none was sent
        std::string protocols;   // ALPN as offered: length-prefixed names
        std::string version;     // "TLSv1.3"
    };
    Hello lastHello();

  private:
    void serve();
    void answer(int client, const Script& script);
    // False when the server is going.
    bool pause(std::chrono::milliseconds time);
    void stall(int client);

    std::vector<Script> scripts_;
    std::optional<PemPair> tls_;
    int highestTlsVersion_ = 0;
    Hello hello_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable going_;
    bool stopping_ = false;
    std::vector<std::string> requests_;
    std::thread thread_;
};
