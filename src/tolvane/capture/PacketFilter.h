#pragma once

#include <string>

// What a capture run keeps; the neutral values keep everything.
struct PacketFilter {
    int protocol = 0;   // keep only this protocol number when above 0
    int direction = 0;  // 1: only network to local, 2: only local to network
    std::string ip;     // keep frames whose endpoint address occurs within this text
    std::string text;   // keep payloads containing this text (ASCII letters compared in lower case)
    int minLength = 0;  // packet mode: keep payload texts at least this long
    std::string host;   // the site as the user typed it; shown again, never matched

    bool operator==(const PacketFilter&) const = default;
};
