#pragma once

#include <string>
#include <string_view>

#include "tolvane/stream/TlsCipherSuite.h"

// The keys a record cipher needs, made from the secrets of a key log with the TLS key
// schedules (libcrypto's HKDF and TLS 1.2 PRF). Bytes are held in std::string; the caller
// wipes them when done.
namespace TlsKeySchedule {

struct TrafficKeys {
    std::string key;
    std::string iv;
    ~TrafficKeys();
};

// TLS 1.3: the write key and IV of one side from its traffic secret.
TrafficKeys tls13Keys(const TlsCipherSuite& suite, std::string_view trafficSecret);
// TLS 1.3: the traffic secret that follows a KeyUpdate.
std::string tls13NextSecret(const TlsCipherSuite& suite, std::string_view trafficSecret);

// TLS 1.2: both sides' write keys and fixed IVs from the master secret and the hellos'
// randoms.
struct Tls12Keys {
    TrafficKeys client;
    TrafficKeys server;
};
Tls12Keys tls12Keys(const TlsCipherSuite& suite, std::string_view masterSecret,
                    std::string_view clientRandom, std::string_view serverRandom);

}  // namespace TlsKeySchedule
