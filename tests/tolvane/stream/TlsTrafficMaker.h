#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tolvane/stream/ConnectionReader.h"

// Real TLS connections made in this process with OpenSSL's libssl: a client and a server
// talk over memory, a browser-style key log records the client's secrets, and every flight
// each side writes is kept as it would be captured.
struct TlsTrafficOptions {
    int version;         // TLS1_2_VERSION or TLS1_3_VERSION
    std::string cipher;  // one TLS 1.3 suite name, or one TLS 1.2 cipher list entry
    bool rsaCertificate = false;
    std::string alpn;         // the protocol both sides agree on; "" for no ALPN at all
    bool keyUpdate = false;   // TLS 1.3: both sides change keys between the two exchanges
    bool helloRetry = false;  // TLS 1.3: the server asks for another key share
    size_t responseSize = 0;  // bytes of the server's first answer past its header (0: short)
};

struct TlsTraffic {
    using Side = ConnectionReader::Side;

    std::vector<std::pair<Side, std::string>> flights;  // in the order they were sent
    std::string keyLogLines;                            // NSS key log lines, one per secret
    std::string clientData;                             // application data the client sent
    std::string serverData;                             // and the server
    std::string serverName;
};

// Two exchanges of a request and an answer, then both sides close.
TlsTraffic makeTlsTraffic(const TlsTrafficOptions& options);
