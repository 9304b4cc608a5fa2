// TLS connections made for real by libssl in this process, read back by TlsSession with the
// client's key log: each side's application data must come out exactly as sent.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "TlsTrafficMaker.h"
#include "tolvane/stream/KeyLog.h"
#include "tolvane/stream/TlsSession.h"

namespace {

using Side = ConnectionReader::Side;

// What the reader of the plaintext was given.
struct Received {
    int made = 0;
    TlsConnectionInfo info;
    std::string client;
    std::string server;
    int clientGaps = 0;
    int serverGaps = 0;
};

class RecordingReader : public ConnectionReader {
  public:
    explicit RecordingReader(Received& received) : received_(received) {}
    void data(Side from, std::string_view bytes) override {
        (from == Side::Client ? received_.client : received_.server).append(bytes);
    }
    void gap(Side from) override {
        ++(from == Side::Client ? received_.clientGaps : received_.serverGaps);
    }

  private:
    Received& received_;
};

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = std::filesystem::temp_directory_path() / "tls-session-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::filesystem::path file(const char* name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void appendTo(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// A session with a key log file of its own, reading into a Received.
struct Reading {
    TempFolder folder;
    std::filesystem::path keyFile = folder.file("keys.log");
    KeyLog keyLog{keyFile, std::chrono::milliseconds(0)};
    StreamStats stats;
    Received received;
    std::unique_ptr<TlsSession> session;

    explicit Reading(const std::string& keyLines) {
        appendTo(keyFile, keyLines);
        session =
            std::make_unique<TlsSession>(keyLog, stats, [this](const TlsConnectionInfo& info) {
                ++received.made;
                received.info = info;
                return std::make_unique<RecordingReader>(received);
            });
    }

    void feed(const TlsTraffic& traffic) {
        for (const auto& [side, flight] : traffic.flights) {
            session->data(side, flight);
        }
    }
};

void expectReadWhole(const Reading& reading, const TlsTraffic& traffic, const std::string& alpn) {
    EXPECT_TRUE(reading.session->hasKeys());
    EXPECT_EQ(reading.session->serverName(), traffic.serverName);
    EXPECT_EQ(reading.received.made, 1);
    EXPECT_EQ(reading.received.info.serverName, traffic.serverName);
    EXPECT_EQ(reading.received.info.alpn, alpn);
    EXPECT_EQ(reading.received.client, traffic.clientData);
    EXPECT_EQ(reading.received.server, traffic.serverData);
    EXPECT_EQ(reading.received.clientGaps + reading.received.serverGaps, 0);
    EXPECT_EQ(reading.stats.encryptedConnections, 1u);
    EXPECT_EQ(reading.stats.recordsNotAuthentic, 0u);
}

struct ConnectionCase {
    const char* name;
    TlsTrafficOptions options;
};

const ConnectionCase kConnections[] = {
    {"tls13_aes128_h2", {TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", false, "h2"}},
    {"tls13_aes256_http11", {TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384", false, "http/1.1"}},
    {"tls13_chacha_no_alpn", {TLS1_3_VERSION, "TLS_CHACHA20_POLY1305_SHA256", true, ""}},
    {"tls13_key_update", {TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", false, "h2", true}},
    {"tls13_aes256_key_update", {TLS1_3_VERSION, "TLS_AES_256_GCM_SHA384", true, "http/1.1", true}},
    {"tls13_hello_retry", {TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", false, "h2", false, true}},
    {"tls13_records_past_16k",
     {TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", false, "h2", false, false, 100000}},
    {"tls12_ecdsa_aes128_h2", {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", false, "h2"}},
    {"tls12_rsa_aes128_http11", {TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256", true, "http/1.1"}},
    {"tls12_ecdsa_aes256", {TLS1_2_VERSION, "ECDHE-ECDSA-AES256-GCM-SHA384", false, "h2"}},
    {"tls12_rsa_aes256_no_alpn", {TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384", true, ""}},
    {"tls12_ecdsa_chacha", {TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", false, "h2"}},
    {"tls12_rsa_chacha", {TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", true, "http/1.1"}},
    {"tls12_records_past_16k",
     {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", false, "h2", false, false, 100000}},
};

TEST(TlsSessionTest, ReadsEachVersionAndSuiteWhole) {
    for (const ConnectionCase& row : kConnections) {
        SCOPED_TRACE(row.name);
        const TlsTraffic traffic = makeTlsTraffic(row.options);
        Reading reading(traffic.keyLogLines);
        reading.feed(traffic);
        expectReadWhole(reading, traffic, row.options.alpn);
        reading.session.reset();
        EXPECT_EQ(reading.stats.connectionsWithoutKey, 0u);
    }
}

// Every flight cut in two at each of its byte boundaries, the other flights whole.
TEST(TlsSessionTest, ReadsFlightsCutAtEveryBoundary) {
    const ConnectionCase rows[] = {kConnections[3], kConnections[7]};
    for (const ConnectionCase& row : rows) {
        SCOPED_TRACE(row.name);
        const TlsTraffic traffic = makeTlsTraffic(row.options);
        for (size_t cutFlight = 0; cutFlight < traffic.flights.size(); ++cutFlight) {
            const std::string& flight = traffic.flights[cutFlight].second;
            for (size_t cut = 1; cut < flight.size(); ++cut) {
                Reading reading(traffic.keyLogLines);
                for (size_t i = 0; i < traffic.flights.size(); ++i) {
                    const auto& [side, bytes] = traffic.flights[i];
                    if (i == cutFlight) {
                        reading.session->data(side, std::string_view(bytes).substr(0, cut));
                        reading.session->data(side, std::string_view(bytes).substr(cut));
                    } else {
                        reading.session->data(side, bytes);
                    }
                }
                ASSERT_EQ(reading.received.client, traffic.clientData) << cutFlight << "@" << cut;
                ASSERT_EQ(reading.received.server, traffic.serverData) << cutFlight << "@" << cut;
            }
        }
    }
}

TEST(TlsSessionTest, ReadsFlightsByteByByte) {
    const ConnectionCase rows[] = {kConnections[4], kConnections[12]};
    for (const ConnectionCase& row : rows) {
        SCOPED_TRACE(row.name);
        const TlsTraffic traffic = makeTlsTraffic(row.options);
        Reading reading(traffic.keyLogLines);
        for (const auto& [side, flight] : traffic.flights) {
            for (const char byte : flight) {
                reading.session->data(side, std::string_view(&byte, 1));
            }
        }
        expectReadWhole(reading, traffic, row.options.alpn);
    }
}

// The key log lines of a connection with every secret's last hex digit changed.
std::string wrongKeys(const std::string& lines) {
    std::string wrong;
    size_t start = 0;
    for (size_t end = lines.find('\n'); end != std::string::npos; end = lines.find('\n', start)) {
        std::string line = lines.substr(start, end - start);
        line.back() = line.back() == '0' ? '1' : '0';
        wrong += line + '\n';
        start = end + 1;
    }
    return wrong;
}

// How the key log holds a connection's secrets, and what the reader makes of it.
TEST(TlsSessionTest, FollowsTheKeyLog) {
    struct Row {
        const char* name;
        const ConnectionCase& connection;
        bool keysBefore;  // the lines are in the file before the first record
        bool keysAfter;   // the lines are appended once all records came
        bool wrong;
    };
    const Row rows[] = {
        {"tls13_key_late", kConnections[0], false, true, false},
        {"tls12_key_late", kConnections[8], false, true, false},
        {"tls13_no_key", kConnections[0], false, false, false},
        {"tls12_no_key", kConnections[8], false, false, false},
        {"tls13_wrong_key", kConnections[1], true, false, true},
        {"tls12_wrong_key", kConnections[11], true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TlsTraffic traffic = makeTlsTraffic(row.connection.options);
        const std::string lines = row.wrong ? wrongKeys(traffic.keyLogLines) : traffic.keyLogLines;
        Reading reading(row.keysBefore ? lines : "");
        reading.feed(traffic);
        EXPECT_EQ(reading.session->serverName(), traffic.serverName);
        if (row.keysAfter) {
            EXPECT_TRUE(reading.received.client.empty());
            EXPECT_FALSE(reading.session->hasKeys());
            appendTo(reading.keyFile, lines);
            reading.session->retry();
            expectReadWhole(reading, traffic, row.connection.options.alpn);
        } else {
            EXPECT_EQ(reading.received.client, "");
            EXPECT_EQ(reading.received.server, "");
        }
        EXPECT_EQ(reading.stats.recordsNotAuthentic > 0, row.wrong);
        reading.session.reset();
        EXPECT_EQ(reading.stats.encryptedConnections, 1u);
        EXPECT_EQ(reading.stats.connectionsWithoutKey, !row.keysBefore && !row.keysAfter ? 1u : 0u);
    }
}

// A gap while the keys are missing takes its place among the waiting bytes: what came before
// it is still read, and the inner reader learns of it in that order.
TEST(TlsSessionTest, KeepsAGapInItsPlaceWhileWaiting) {
    const TlsTraffic traffic = makeTlsTraffic(kConnections[0].options);
    Reading reading("");
    const size_t closing = traffic.flights.size() - 1;  // the server's close_notify
    ASSERT_EQ(traffic.flights[closing].first, Side::Server);
    for (size_t i = 0; i < traffic.flights.size(); ++i) {
        if (i == closing) {
            reading.session->gap(Side::Server);
        }
        reading.session->data(traffic.flights[i].first, traffic.flights[i].second);
    }
    EXPECT_EQ(reading.received.made, 0);
    appendTo(reading.keyFile, traffic.keyLogLines);
    reading.session->retry();
    EXPECT_EQ(reading.received.client, traffic.clientData);
    EXPECT_EQ(reading.received.server, traffic.serverData);
    EXPECT_EQ(reading.received.serverGaps, 1);
    EXPECT_EQ(reading.received.clientGaps, 0);
}

TEST(TlsSessionTest, GivesUpPastTheBacklogBound) {
    TlsTrafficOptions options = kConnections[7].options;
    options.responseSize = TlsSession::kMaxBacklog + 1;
    const TlsTraffic traffic = makeTlsTraffic(options);
    Reading reading("");
    reading.feed(traffic);
    EXPECT_EQ(reading.stats.connectionsWithoutKey, 1u);
    appendTo(reading.keyFile, traffic.keyLogLines);
    reading.session->retry();
    EXPECT_EQ(reading.received.client, "");
    EXPECT_EQ(reading.received.server, "");
    EXPECT_EQ(reading.received.clientGaps, 1);
    EXPECT_EQ(reading.received.serverGaps, 1);
    reading.session.reset();
    EXPECT_EQ(reading.stats.connectionsWithoutKey, 1u);
}

// The server's last answer (the last record of its flight) with a byte of its tag changed.
TEST(TlsSessionTest, DropsATamperedRecord) {
    for (const ConnectionCase& row : {kConnections[3], kConnections[12]}) {
        SCOPED_TRACE(row.name);
        TlsTraffic traffic = makeTlsTraffic(row.options);
        const std::string lastAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nmp4!";
        size_t answerFlight = traffic.flights.size();
        while (traffic.flights[--answerFlight].first != Side::Server ||
               traffic.flights[answerFlight].second.size() < lastAnswer.size()) {
        }
        traffic.flights[answerFlight].second.back() ^= 1;

        Reading reading(traffic.keyLogLines);
        reading.feed(traffic);
        EXPECT_EQ(reading.stats.recordsNotAuthentic, 1u);
        EXPECT_EQ(reading.received.client, traffic.clientData);
        EXPECT_EQ(reading.received.server + lastAnswer, traffic.serverData);
        EXPECT_EQ(reading.received.serverGaps, 1);
    }
}

TEST(TlsSessionTest, GivesUpOnBytesThatAreNoTls) {
    Reading reading("");
    reading.session->data(Side::Client, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    reading.session->data(Side::Server, "HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_FALSE(reading.session->sawClientHello());
    EXPECT_EQ(reading.received.made, 0);
    reading.session.reset();
    EXPECT_EQ(reading.stats.encryptedConnections, 0u);
    EXPECT_EQ(reading.stats.connectionsWithoutKey, 0u);
}

}  // namespace
