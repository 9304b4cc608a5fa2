#include "FileLocalAddresses.h"

#include "ByteReader.h"
#include "FrameView.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

constexpr uint8_t kSyn = 0x02;
constexpr uint8_t kAck = 0x10;
constexpr uint16_t kFirstUnprivilegedPort = 1024;
constexpr uint8_t kTlsHandshake = 0x16;
constexpr uint8_t kClientHello = 0x01;

// The frame read behind the link header that puts an IP header where one belongs, tried as
// the packet handler decides it: 14 bytes, then 22.
std::optional<FrameView> ipView(const ByteReader& frame) {
    for (size_t linkHeader : {size_t{14}, size_t{22}}) {
        const FrameView view = decodeFrame(frame, linkHeader);
        const uint8_t first = frame.u8(view.network);
        if (first == 0x45 || first >> 4 == 6) {
            return view;
        }
    }
    return std::nullopt;
}

bool sendsRequest(std::basic_string_view<uint8_t> payload) {
    static constexpr std::array<std::string_view, 8> kMethods = {
        "GET ", "POST ", "HEAD ", "PUT ", "DELETE ", "OPTIONS ", "CONNECT ", "PATCH "};
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    const bool request = std::any_of(kMethods.begin(), kMethods.end(), [&](std::string_view m) {
        return text.substr(0, m.size()) == m;
    });
    const bool clientHello =
        payload.size() > 5 && payload[0] == kTlsHandshake && payload[5] == kClientHello;
    return request || clientHello;
}

void addOnce(std::vector<std::string>& addresses, std::string address) {
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
        addresses.push_back(std::move(address));
    }
}

}  // namespace

std::vector<std::string> fileLocalAddresses(const FrameBatch& frames,
                                            const std::vector<std::string>& machine) {
    const auto isMachine = [&](const std::string& address) {
        return std::find(machine.begin(), machine.end(), address) != machine.end();
    };
    std::vector<std::string> openers;
    std::vector<std::string> requesters;
    std::vector<std::string> clients;
    for (const FrameBatch::Frame& stored : frames.frames) {
        const ByteReader frame(frames.frameBytes(stored), stored.length);
        const std::optional<FrameView> view = ipView(frame);
        if (!view) {
            continue;
        }
        std::string source = sourceAddressText(frame, *view);
        if (isMachine(source) || isMachine(destinationAddressText(frame, *view))) {
            return machine;
        }
        if (view->protocol != FrameView::kTcp || !view->hasPorts) {
            continue;
        }
        const uint16_t sourcePort = frame.u16(view->transport);
        const uint16_t destinationPort = frame.u16(view->transport + 2);
        const uint8_t flags = frame.u8(view->transport + 13);
        const size_t headerLength = (frame.u8(view->transport + 12) >> 4) * 4;
        if ((flags & (kSyn | kAck)) == kSyn) {
            addOnce(openers, source);
        } else if (sendsRequest(frame.from(view->transport + headerLength))) {
            addOnce(requesters, source);
        } else if (sourcePort >= kFirstUnprivilegedPort &&
                   destinationPort < kFirstUnprivilegedPort) {
            addOnce(clients, source);
        } else if (destinationPort >= kFirstUnprivilegedPort &&
                   sourcePort < kFirstUnprivilegedPort) {
            addOnce(clients, destinationAddressText(frame, *view));
        }
    }
    for (std::vector<std::string>* decided : {&openers, &requesters, &clients}) {
        if (!decided->empty()) {
            return *decided;
        }
    }
    return machine;
}

std::optional<std::vector<std::string>> typedLocalAddresses(std::string_view text) {
    std::vector<std::string> addresses;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of(",; \t", at), text.size());
        const std::string word(text.substr(at, end - at));
        at = end + 1;
        if (word.empty()) {
            continue;
        }
        in6_addr address{};
        char written[INET6_ADDRSTRLEN] = {};
        if (::inet_pton(AF_INET, word.c_str(), &address) == 1) {
            addOnce(addresses, word);
        } else if (::inet_pton(AF_INET6, word.c_str(), &address) == 1 &&
                   ::inet_ntop(AF_INET6, &address, written, sizeof written) != nullptr) {
            addOnce(addresses, written);
        } else {
            return std::nullopt;
        }
    }
    return addresses;
}
