// Writes a capture file of Ethernet/IPv4 frames such as a busy machine sees: HTTP requests
// with Host headers, HTML pages full of links, RTSP and MMS lines, bare ACKs with padding,
// and other hosts' traffic. Requests, pages and stream lines travel on whole TCP connections
// (handshake, numbered segments with checksums, a reset when done), so tools that follow
// streams find them as a capture reader does.
//
//   generate-capture --frames N --local ADDR OUT.pcap
#include "support/FrameBuilder.h"

#include <pcap/pcap.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

std::string htmlPage(std::mt19937& random, int links) {
    static const char* kinds[] = {".mp3", ".flv", ".jpg", ".html", ".txt", ".wma", "/", ".png"};
    std::string page = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>";
    for (int i = 0; i < links; ++i) {
        page += "<a href=\"http://media" + std::to_string(random() % 50) + ".example/dir/" +
                std::to_string(random() % 100000) + kinds[random() % 8] + "\">link</a>\n";
    }
    return page + "</body></html>";
}

// One full segment of a media file: bytes of every value.
std::string fileBytes(std::mt19937& random) {
    std::string bytes(1460, '\0');
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const auto word = static_cast<uint32_t>(random());
        std::memcpy(&bytes[i], &word, 4);
    }
    return bytes;
}

std::string request(std::mt19937& random) {
    static const char* files[] = {"a.mp3", "b.flv", "c.jpg",  "index.html",
                                  "d.wma", "e.mp4", "api?x=1"};
    return "GET /path/" + std::to_string(random() % 1000) + "/" + files[random() % 7] +
           " HTTP/1.1\r\nHost: www" + std::to_string(random() % 20) +
           ".example\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
}

// A frame of this machine's that belongs to no connection in the capture.
FrameLayout unconnected(std::mt19937& random, const std::string& local) {
    FrameLayout layout;
    layout.checksums = true;
    layout.source = local;
    layout.destination =
        "10.1." + std::to_string(random() % 200) + "." + std::to_string(random() % 250 + 1);
    layout.sourcePort = static_cast<uint16_t>(30000 + random() % 30000);
    return layout;
}

// Appends frames to the capture, one thousand to the second.
class CaptureWriter {
  public:
    CaptureWriter(pcap_dumper_t* dumper, long limit) : dumper_(dumper), limit_(limit) {}

    bool full() const { return written_ >= limit_; }

    void write(const FrameLayout& layout) {
        if (full()) {
            return;
        }
        const std::vector<uint8_t> frame = buildFrame(layout);
        pcap_pkthdr header{};
        header.ts.tv_sec = 1765700000 + written_ / 1000;
        header.ts.tv_usec = static_cast<suseconds_t>(written_ % 1000 * 1000);
        header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, frame.data());
        ++written_;
    }

  private:
    pcap_dumper_t* dumper_;
    long limit_;
    long written_ = 0;
};

enum class Service { Web, Rtsp, Mms, OtherHosts };

struct Connection {
    std::string client;
    std::string server;
    uint16_t clientPort = 0;
    uint16_t serverPort = 0;
    uint32_t clientNext = 0;  // next sequence number each side sends
    uint32_t serverNext = 0;
    int segmentsLeft = 0;  // zero: not open
};

// A few open connections per service; each carries a handful of segments and is reset, and
// the next segment for its slot opens a new one.
class ConnectionPool {
  public:
    ConnectionPool(CaptureWriter& writer, std::mt19937& random, std::string local)
        : writer_(writer), random_(random), local_(std::move(local)) {}

    void send(Service service, std::string payload, bool fromServer = false) {
        Connection& connection = slots_[static_cast<size_t>(service)][random_() % kSlots];
        if (connection.segmentsLeft == 0) {
            open(connection, service);
        }
        FrameLayout layout = segment(connection, fromServer, 0x18);
        layout.payload = std::move(payload);
        (fromServer ? connection.serverNext : connection.clientNext) +=
            static_cast<uint32_t>(layout.payload.size());
        writer_.write(layout);
        if (--connection.segmentsLeft == 0) {
            writer_.write(segment(connection, false, 0x14));  // RST+ACK
        }
    }

  private:
    static constexpr size_t kSlots = 32;

    void open(Connection& connection, Service service) {
        connection.client = service == Service::OtherHosts
                                ? "172.16.0." + std::to_string(random_() % 250 + 1)
                                : local_;
        connection.server =
            "10.1." + std::to_string(random_() % 200) + "." + std::to_string(random_() % 250 + 1);
        connection.clientPort = static_cast<uint16_t>(30000 + random_() % 30000);
        connection.serverPort = service == Service::Rtsp  ? 554
                                : service == Service::Mms ? 1755
                                                          : 80;
        connection.clientNext = static_cast<uint32_t>(random_());
        connection.serverNext = static_cast<uint32_t>(random_());
        connection.segmentsLeft = static_cast<int>(1 + random_() % 40);
        writer_.write(segment(connection, false, 0x02));  // SYN
        ++connection.clientNext;
        writer_.write(segment(connection, true, 0x12));  // SYN+ACK
        ++connection.serverNext;
        writer_.write(segment(connection, false, 0x10));  // ACK
    }

    static FrameLayout segment(const Connection& connection, bool fromServer, uint8_t flags) {
        FrameLayout layout;
        layout.checksums = true;
        layout.tcpFlags = flags;
        layout.source = fromServer ? connection.server : connection.client;
        layout.destination = fromServer ? connection.client : connection.server;
        layout.sourcePort = fromServer ? connection.serverPort : connection.clientPort;
        layout.destinationPort = fromServer ? connection.clientPort : connection.serverPort;
        layout.sequence = fromServer ? connection.serverNext : connection.clientNext;
        layout.acknowledgment = (flags & 0x10) == 0 ? 0
                                : fromServer        ? connection.clientNext
                                                    : connection.serverNext;
        return layout;
    }

    CaptureWriter& writer_;
    std::mt19937& random_;
    std::string local_;
    std::array<std::array<Connection, kSlots>, 4> slots_{};
};

}  // namespace

int main(int argc, char** argv) {
    long frames = 100000;
    std::string local = "192.168.1.10";
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = std::atol(argv[++i]);
        } else if (arg == "--local" && i + 1 < argc) {
            local = argv[++i];
        } else if (arg.rfind("-", 0) != 0 && out.empty()) {
            out = arg;
        } else {
            out.clear();  // an option it does not know (--help): the usage, and no file
            break;
        }
    }
    if (out.empty() || frames <= 0) {
        std::fprintf(stderr, "usage: generate-capture --frames N --local ADDR OUT.pcap\n");
        return 2;
    }
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65536);
    pcap_dumper_t* dumper = pcap_dump_open(dead, out.c_str());
    if (dumper == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", out.c_str(), pcap_geterr(dead));
        return 1;
    }
    std::mt19937 random(20261214);
    CaptureWriter writer(dumper, frames);
    ConnectionPool connections(writer, random, local);
    while (!writer.full()) {
        // Per hundred: 6 requests of this machine's and 1 of another host's, 5 pages of
        // links, 22 full segments of a file's bytes, 3 stream lines, 3 datagrams and 60 bare
        // ACKs: about 410 bytes a frame, as on a machine fetching pages and media.
        const auto roll = static_cast<unsigned>(random() % 100);
        if (roll < 6) {
            connections.send(Service::Web, request(random));
        } else if (roll < 7) {
            connections.send(Service::OtherHosts, request(random));
        } else if (roll < 12) {  // an answer: a page of links, cut to one segment
            connections.send(Service::Web, htmlPage(random, 12).substr(0, 1400), true);
        } else if (roll < 34) {
            connections.send(Service::Web, fileBytes(random), true);
        } else if (roll < 36) {
            connections.send(Service::Rtsp, "DESCRIBE rtsp://stream.example/live/ch" +
                                                std::to_string(random() % 9) +
                                                ".rm RTSP/1.0\r\nCSeq: 2\r\n\r\n");
        } else if (roll < 37) {
            connections.send(Service::Mms,
                             std::string("\x01\x00\x00\x00mms://stream.example/radio", 30) +
                                 std::string(8, '\0'));
        } else if (roll < 40) {
            FrameLayout layout = unconnected(random, local);
            layout.protocol = 17;
            layout.destinationPort = 53;
            layout.payload = "dns-ish query bytes";
            writer.write(layout);
        } else {  // a bare ACK with Ethernet padding
            FrameLayout layout = unconnected(random, local);
            layout.padTo = 60;
            writer.write(layout);
        }
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return 0;
}
