#include "tolvane/stream/TlsSession.h"

#include <openssl/crypto.h>

#include <utility>

#include "tolvane/stream/TlsHello.h"
#include "tolvane/stream/TlsKeySchedule.h"

namespace {

constexpr size_t kRecordHeaderSize = 5;
// The longest record body TLS 1.2 allows (2^14 plus 2048 of expansion); TLS 1.3's are shorter.
constexpr size_t kMaxRecordBody = (1 << 14) + 2048;
constexpr uint16_t kTls12 = 0x0303;
constexpr uint16_t kTls13 = 0x0304;

enum ContentType : uint8_t {
    kChangeCipherSpec = 20,
    kAlert = 21,
    kHandshake = 22,
    kApplicationData = 23,
    kHeartbeat = 24,
};

void wipe(std::string& secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

TlsSession::TlsSession(KeyLog& keyLog, StreamStats& stats, InnerFactory makeInner)
    : keyLog_(keyLog), stats_(stats), makeInner_(std::move(makeInner)) {}

TlsSession::~TlsSession() {
    countIfWithoutKey();
    for (Direction* side : {&client_, &server_}) {
        wipe(side->trafficSecret);
        wipe(side->nextEpochSecret);
    }
}

void TlsSession::data(Side from, std::string_view bytes) {
    if (givenUp_ || direction(from).stopped || bytes.empty()) {
        return;
    }
    if (waitingForKeys_) {
        queue(from, bytes, false);
        retry();
    } else {
        feed(from, bytes);
    }
    dropBuffersIfGivenUp();
}

void TlsSession::gap(Side from) {
    if (givenUp_ || direction(from).stopped) {
        return;
    }
    if (waitingForKeys_) {
        queue(from, {}, true);
    } else {
        stopSide(from);
    }
    dropBuffersIfGivenUp();
}

void TlsSession::retry() {
    if (waitingForKeys_ && !givenUp_ && findKeys()) {
        readBacklog();
    }
    dropBuffersIfGivenUp();
}

void TlsSession::feed(Side from, std::string_view bytes) {
    direction(from).pending.append(bytes);
    readRecords(from);
}

void TlsSession::readRecords(Side from) {
    Direction& side = direction(from);
    size_t at = 0;
    while (!givenUp_ && !side.stopped && side.pending.size() - at >= kRecordHeaderSize) {
        const std::string_view header(side.pending.data() + at, kRecordHeaderSize);
        const auto type = static_cast<uint8_t>(header[0]);
        const size_t length = size_t(uint8_t(header[3])) << 8 | uint8_t(header[4]);
        if (type < kChangeCipherSpec || type > kHeartbeat || header[1] != '\x03' ||
            length > kMaxRecordBody) {
            giveUp();  // not TLS, or out of step
            return;
        }
        if (side.pending.size() - at - kRecordHeaderSize < length) {
            break;
        }
        const std::string_view body(side.pending.data() + at + kRecordHeaderSize, length);
        if (!protectedRecord(side, type)) {
            readClearRecord(from, type, body);
        } else if (sawServerHello_) {
            if (!findKeys()) {
                waitingForKeys_ = !givenUp_;
                waitingSide_ = from;
                break;
            }
            readProtectedRecord(from, header, body);
        }
        // else: TLS 1.3 early data, sent before the server answers under the early traffic
        // secret, which this reader does not use; it is passed over.
        at += kRecordHeaderSize + length;
    }
    if (givenUp_ || side.stopped) {
        return;
    }
    side.pending.erase(0, at);
    if (waitingForKeys_ && client_.pending.size() + server_.pending.size() > kMaxBacklog) {
        giveUp();
    }
}

bool TlsSession::protectedRecord(const Direction& side, uint8_t type) const {
    return side.changedCipherSpec || type == kApplicationData;
}

void TlsSession::readClearRecord(Side from, uint8_t type, std::string_view body) {
    if (type == kHandshake) {
        readHandshake(from, body);
    } else if (type == kChangeCipherSpec && version_ == kTls12) {
        // TLS 1.3 sends it only to please middleboxes; it changes nothing there.
        direction(from).changedCipherSpec = true;
    }
}

void TlsSession::readProtectedRecord(Side from, std::string_view header, std::string_view body) {
    Direction& side = direction(from);
    if (!side.cipher) {
        return;
    }
    std::optional<std::string> plaintext = side.cipher->open(header, body);
    if (!plaintext) {
        ++stats_.recordsNotAuthentic;
        if (!side.plaintextLost) {
            side.plaintextLost = true;
            if (inner_) {
                inner_->gap(from);
            }
        }
        return;
    }
    std::string_view content = *plaintext;
    auto type = static_cast<uint8_t>(header[0]);
    if (version_ == kTls13) {
        // The real content type is the last byte before the zero padding.
        const size_t last = content.find_last_not_of('\0');
        if (last == std::string_view::npos) {
            wipe(*plaintext);
            return;
        }
        type = static_cast<uint8_t>(content[last]);
        content = content.substr(0, last);
    }
    if (type == kHandshake) {
        readHandshake(from, content);
    } else if (type == kApplicationData &&
               (version_ == kTls12 || side.epoch == Epoch::Application)) {
        applicationData(from, content);
    }
    wipe(*plaintext);
}

void TlsSession::readHandshake(Side from, std::string_view bytes) {
    direction(from).handshake.feed(bytes, [this, from](uint8_t type, std::string_view body) {
        handshakeMessage(from, type, body);
    });
}

void TlsSession::handshakeMessage(Side from, uint8_t type, std::string_view body) {
    if (givenUp_) {
        return;
    }
    Direction& side = direction(from);
    switch (type) {
        case TlsHandshakeReader::kClientHello:
            if (from == Side::Client && !sawClientHello_) {
                clientHello(body);
            }
            break;
        case TlsHandshakeReader::kServerHello:
            if (from == Side::Server && sawClientHello_ && !sawServerHello_) {
                serverHello(body);
            }
            break;
        case TlsHandshakeReader::kEncryptedExtensions:
            if (from == Side::Server && version_ == kTls13) {
                makeInner(TlsHello::parseEncryptedExtensionsAlpn(body).value_or(""));
            }
            break;
        case TlsHandshakeReader::kFinished:
            // In TLS 1.3 a side's Finished is the last record under its handshake key.
            if (version_ == kTls13 && side.cipher && side.epoch == Epoch::Handshake) {
                side.epoch = Epoch::Application;
                setTls13Key(side, std::exchange(side.nextEpochSecret, {}));
            }
            break;
        case TlsHandshakeReader::kKeyUpdate:
            if (version_ == kTls13 && side.cipher && side.epoch == Epoch::Application) {
                setTls13Key(side, TlsKeySchedule::tls13NextSecret(*suite_, side.trafficSecret));
            }
            break;
        default:
            break;
    }
}

void TlsSession::clientHello(std::string_view body) {
    std::optional<TlsHello::Client> hello = TlsHello::parseClient(body);
    if (!hello) {
        giveUp();
        return;
    }
    sawClientHello_ = true;
    ++stats_.encryptedConnections;
    clientRandom_ = std::move(hello->random);
    serverName_ = std::move(hello->serverName);
}

void TlsSession::serverHello(std::string_view body) {
    std::optional<TlsHello::Server> hello = TlsHello::parseServer(body);
    if (!hello) {
        giveUp();
        return;
    }
    if (hello->helloRetryRequest) {
        return;  // the real ServerHello answers the client's second hello
    }
    sawServerHello_ = true;
    version_ = hello->version;
    serverRandom_ = std::move(hello->random);
    suite_ = TlsCipherSuite::find(version_, hello->cipherSuite);
    if (suite_ == nullptr) {
        giveUp();  // a version or cipher suite this reader does not decrypt
        return;
    }
    if (version_ == kTls12) {
        makeInner(hello->alpn);
    }
}

void TlsSession::makeInner(const std::string& alpn) {
    if (!inner_ && makeInner_) {
        inner_ = makeInner_(TlsConnectionInfo{serverName_, alpn});
    }
}

void TlsSession::applicationData(Side from, std::string_view plaintext) {
    if (direction(from).plaintextLost || plaintext.empty()) {
        return;
    }
    makeInner("");
    if (inner_) {
        inner_->data(from, plaintext);
    }
}

bool TlsSession::findKeys() {
    if (keysFound_) {
        return true;
    }
    if (!sawServerHello_ || givenUp_) {
        return false;
    }
    keysNeeded_ = true;
    keysFound_ = version_ == kTls13 ? findTls13Keys() : findTls12Keys();
    return keysFound_;
}

bool TlsSession::findTls12Keys() {
    std::optional<std::string> masterSecret =
        keyLog_.find(KeyLog::Secret::MasterSecret, clientRandom_);
    if (!masterSecret) {
        return false;
    }
    const TlsKeySchedule::Tls12Keys keys =
        TlsKeySchedule::tls12Keys(*suite_, *masterSecret, clientRandom_, serverRandom_);
    wipe(*masterSecret);
    client_.cipher = TlsRecordCipher::create(*suite_, version_, keys.client);
    server_.cipher = TlsRecordCipher::create(*suite_, version_, keys.server);
    if (!client_.cipher || !server_.cipher) {
        giveUp();
        return false;
    }
    return true;
}

bool TlsSession::findTls13Keys() {
    using Secret = KeyLog::Secret;
    std::optional<std::string> secrets[] = {
        keyLog_.find(Secret::ClientHandshakeTraffic, clientRandom_),
        keyLog_.find(Secret::ServerHandshakeTraffic, clientRandom_),
        keyLog_.find(Secret::ClientTraffic0, clientRandom_),
        keyLog_.find(Secret::ServerTraffic0, clientRandom_),
    };
    bool complete = true;
    for (const std::optional<std::string>& secret : secrets) {
        complete = complete && secret && secret->size() == suite_->hashSize();
    }
    if (!complete) {
        for (std::optional<std::string>& secret : secrets) {
            if (secret) {
                wipe(*secret);
            }
        }
        return false;
    }
    client_.nextEpochSecret = std::move(*secrets[2]);
    server_.nextEpochSecret = std::move(*secrets[3]);
    return setTls13Key(client_, std::move(*secrets[0])) &&
           setTls13Key(server_, std::move(*secrets[1]));
}

bool TlsSession::setTls13Key(Direction& side, std::string secret) {
    wipe(side.trafficSecret);
    side.trafficSecret = std::move(secret);
    const TlsKeySchedule::TrafficKeys keys = TlsKeySchedule::tls13Keys(*suite_, side.trafficSecret);
    side.cipher = TlsRecordCipher::create(*suite_, version_, keys);
    if (!side.cipher) {
        giveUp();
        return false;
    }
    return true;
}

void TlsSession::queue(Side from, std::string_view bytes, bool gap) {
    if (!gap && !backlog_.empty() && !backlog_.back().gap && backlog_.back().from == from) {
        backlog_.back().bytes.append(bytes);
    } else {
        backlog_.push_back(BacklogEntry{from, std::string(bytes), gap});
    }
    backlogBytes_ += bytes.size();
    if (backlogBytes_ + client_.pending.size() + server_.pending.size() > kMaxBacklog) {
        giveUp();
    }
}

void TlsSession::readBacklog() {
    waitingForKeys_ = false;
    // The record that waited came before everything queued after it.
    readRecords(waitingSide_);
    while (!backlog_.empty() && !givenUp_) {
        BacklogEntry entry = std::move(backlog_.front());
        backlog_.pop_front();
        backlogBytes_ -= entry.bytes.size();
        if (entry.gap) {
            stopSide(entry.from);
        } else if (!direction(entry.from).stopped) {
            feed(entry.from, entry.bytes);
        }
    }
}

void TlsSession::stopSide(Side from) {
    Direction& side = direction(from);
    side.stopped = true;
    side.pending.clear();
    if (inner_) {
        inner_->gap(from);
    }
    if (!sawServerHello_) {
        giveUp();  // without both hellos no key can ever be found
    }
}

void TlsSession::giveUp() {
    if (givenUp_) {
        return;
    }
    givenUp_ = true;
    waitingForKeys_ = false;
    countIfWithoutKey();
    for (const Side from : {Side::Client, Side::Server}) {
        Direction& side = direction(from);
        if (inner_ && !side.stopped) {
            inner_->gap(from);
        }
        side.stopped = true;
    }
}

// The records in the buffers may still be read from when giveUp() is called, so they are
// dropped only once the reading is over.
void TlsSession::dropBuffersIfGivenUp() {
    if (!givenUp_) {
        return;
    }
    client_.pending = {};
    server_.pending = {};
    backlog_.clear();
    backlogBytes_ = 0;
}

void TlsSession::countIfWithoutKey() {
    if (keysNeeded_ && !keysFound_ && !countedWithoutKey_) {
        countedWithoutKey_ = true;
        ++stats_.connectionsWithoutKey;
    }
}
