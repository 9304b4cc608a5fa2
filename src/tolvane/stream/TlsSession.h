#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tolvane/stream/ConnectionReader.h"
#include "tolvane/stream/KeyLog.h"
#include "tolvane/stream/StreamStats.h"
#include "tolvane/stream/TlsCipherSuite.h"
#include "tolvane/stream/TlsHandshakeReader.h"
#include "tolvane/stream/TlsRecordCipher.h"

// What the reader of a TLS connection's plaintext is made for.
struct TlsConnectionInfo {
    std::string serverName;  // from the ClientHello's SNI; "" when none was sent
    std::string alpn;        // the protocol the server chose: "h2", "http/1.1", or "" for none
};

// Reads one TLS 1.2 or 1.3 connection: its records from both sides, the hellos, and, with the
// secrets the key log has for its client random, the decrypted application data, which goes
// to an inner reader made once the negotiated protocol is known.
//
// A record that fails to authenticate is dropped and counted, never passed on. While the
// secrets are missing, the connection's bytes wait in a bounded backlog, in the order they
// came, and are read when the secrets appear (on the next data() or on retry()).
class TlsSession : public ConnectionReader {
  public:
    using InnerFactory = std::function<std::unique_ptr<ConnectionReader>(const TlsConnectionInfo&)>;

    // A browser writes a connection's secrets while its handshake runs, so a key comes late
    // only by the time until the key log is read again (KeyLog::kRereadInterval, plus the
    // browser's own buffering). 1 MiB holds the request and the start of a response at
    // loopback speed over that time, and a table of connections all waiting stays within a
    // few hundred MB at worst; past it, the connection is given up.
    static constexpr size_t kMaxBacklog = 1024 * 1024;

    TlsSession(KeyLog& keyLog, StreamStats& stats, InnerFactory makeInner);
    ~TlsSession() override;

    void data(Side from, std::string_view bytes) override;
    void gap(Side from) override;
    // Looks for the secrets again and, when they are there, reads the backlog.
    void retry();

    bool sawClientHello() const { return sawClientHello_; }
    const std::string& serverName() const { return serverName_; }
    // Whether the secrets this connection needs were found.
    bool hasKeys() const { return keysFound_; }

    // StreamStats::encryptedConnections counts a session once its ClientHello is read.
    // StreamStats::connectionsWithoutKey counts it once, when it ends (is destroyed) or is
    // given up (its backlog past kMaxBacklog, or the records out of step) after a protected
    // record had to wait for secrets the key log did not have by then. A connection that
    // ends before anything is protected, or whose version or cipher suite this reader does
    // not decrypt, is in neither count of missing keys.

  private:
    enum class Epoch { Handshake, Application };  // TLS 1.3's keys of one side

    struct Direction {
        std::string pending;  // bytes not yet read: a cut record, or records waiting for keys
        TlsHandshakeReader handshake;
        std::unique_ptr<TlsRecordCipher> cipher;
        std::string trafficSecret;    // TLS 1.3: the secret of the current key
        std::string nextEpochSecret;  // TLS 1.3: the first application traffic secret
        Epoch epoch = Epoch::Handshake;
        bool changedCipherSpec = false;  // TLS 1.2: records are protected from here on
        bool plaintextLost = false;      // a record was dropped: the inner reader was told
        bool stopped = false;
    };

    struct BacklogEntry {
        Side from;
        std::string bytes;
        bool gap = false;
    };

    Direction& direction(Side side) { return side == Side::Client ? client_ : server_; }

    void feed(Side from, std::string_view bytes);
    void readRecords(Side from);
    void readClearRecord(Side from, uint8_t type, std::string_view body);
    void readProtectedRecord(Side from, std::string_view header, std::string_view body);
    void readHandshake(Side from, std::string_view bytes);
    void handshakeMessage(Side from, uint8_t type, std::string_view body);
    void applicationData(Side from, std::string_view plaintext);
    void clientHello(std::string_view body);
    void serverHello(std::string_view body);
    void makeInner(const std::string& alpn);
    bool protectedRecord(const Direction& side, uint8_t type) const;
    bool findKeys();
    bool findTls12Keys();
    bool findTls13Keys();
    bool setTls13Key(Direction& side, std::string secret);
    void queue(Side from, std::string_view bytes, bool gap);
    void readBacklog();
    void stopSide(Side from);
    void giveUp();
    void dropBuffersIfGivenUp();
    void countIfWithoutKey();

    KeyLog& keyLog_;
    StreamStats& stats_;
    InnerFactory makeInner_;
    std::unique_ptr<ConnectionReader> inner_;

    Direction client_;
    Direction server_;
    bool sawClientHello_ = false;
    bool sawServerHello_ = false;
    std::string clientRandom_;
    std::string serverRandom_;
    std::string serverName_;
    uint16_t version_ = 0;
    const TlsCipherSuite* suite_ = nullptr;

    bool keysNeeded_ = false;
    bool keysFound_ = false;
    // From a record that waits for the keys on: the bytes that come after it, in their order.
    bool waitingForKeys_ = false;
    Side waitingSide_ = Side::Client;
    std::deque<BacklogEntry> backlog_;
    size_t backlogBytes_ = 0;
    bool givenUp_ = false;
    bool countedWithoutKey_ = false;
};
