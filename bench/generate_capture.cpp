// Writes a capture file of Ethernet/IPv4 frames such as a busy machine sees: HTTP requests
// with Host headers, HTML pages full of links, RTSP and MMS lines, bare ACKs with padding,
// and other hosts' traffic.
//
//   generate-capture --frames N --local ADDR OUT.pcap
#include "support/FrameBuilder.h"

#include <pcap/pcap.h>

#include <cstdio>
#include <cstdlib>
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

std::string request(std::mt19937& random) {
    static const char* files[] = {"a.mp3", "b.flv", "c.jpg",  "index.html",
                                  "d.wma", "e.mp4", "api?x=1"};
    return "GET /path/" + std::to_string(random() % 1000) + "/" + files[random() % 7] +
           " HTTP/1.1\r\nHost: www" + std::to_string(random() % 20) +
           ".example\r\nUser-Agent: bench\r\nAccept: */*\r\n\r\n";
}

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
    for (long n = 0; n < frames; ++n) {
        FrameLayout layout;
        layout.source = local;
        layout.destination =
            "10.1." + std::to_string(random() % 200) + "." + std::to_string(random() % 250 + 1);
        layout.sourcePort = static_cast<uint16_t>(30000 + random() % 30000);
        switch (random() % 10) {
            case 0:
            case 1:
            case 2:
                layout.payload = request(random);
                break;
            case 3:  // an answer: a page of links, cut to one segment
                std::swap(layout.source, layout.destination);
                std::swap(layout.sourcePort, layout.destinationPort);
                layout.payload = htmlPage(random, 12).substr(0, 1400);
                break;
            case 4:
                layout.destinationPort = 554;
                layout.payload = "DESCRIBE rtsp://stream.example/live/ch" +
                                 std::to_string(random() % 9) + ".rm RTSP/1.0\r\nCSeq: 2\r\n\r\n";
                break;
            case 5:
                layout.destinationPort = 1755;
                layout.payload = std::string("\x01\x00\x00\x00mms://stream.example/radio", 30) +
                                 std::string(8, '\0');
                break;
            case 6:
            case 7:
                layout.padTo = 60;  // a bare ACK with Ethernet padding
                break;
            case 8:
                layout.protocol = 17;
                layout.destinationPort = 53;
                layout.payload = "dns-ish query bytes";
                break;
            default:  // between two other hosts
                layout.source = "172.16.0." + std::to_string(random() % 250 + 1);
                layout.payload = request(random);
                break;
        }
        const std::vector<uint8_t> frame = buildFrame(layout);
        pcap_pkthdr header{};
        header.ts.tv_sec = 1765700000 + n / 1000;
        header.ts.tv_usec = static_cast<suseconds_t>(n % 1000 * 1000);
        header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return 0;
}
