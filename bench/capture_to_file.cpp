// Captures one adapter into a pcap file until it is told to stop (SIGINT or SIGTERM), so a
// benchmark can record real traffic it makes and replay it afterwards.
//
//   capture-to-file INTERFACE OUT.pcap
//
// Prints the frames written when it ends.
#include <pcap/pcap.h>

#include <csignal>
#include <cstdio>

namespace {

pcap_t* capture = nullptr;

// The library's wait for frames does not end on a signal by itself; breaking its loop does,
// and may be asked from a signal handler.
void wantStop(int) {
    pcap_breakloop(capture);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: capture-to-file INTERFACE OUT.pcap\n");
        return 2;
    }
    char error[PCAP_ERRBUF_SIZE] = {};
    // A short read time-out lets the loop see a stop soon after it is asked for.
    capture = pcap_open_live(argv[1], 65536, 0, 100, error);
    if (capture == nullptr) {
        std::fprintf(stderr, "capture-to-file: %s\n", error);
        return 1;
    }
    pcap_dumper_t* out = pcap_dump_open(capture, argv[2]);
    if (out == nullptr) {
        std::fprintf(stderr, "capture-to-file: %s\n", pcap_geterr(capture));
        return 1;
    }
    std::signal(SIGINT, wantStop);
    std::signal(SIGTERM, wantStop);
    long frames = 0;
    for (;;) {
        const int got = pcap_dispatch(capture, -1, pcap_dump, reinterpret_cast<u_char*>(out));
        if (got < 0) {
            break;  // PCAP_ERROR_BREAK once a stop was asked for
        }
        frames += got;
    }
    pcap_dump_close(out);
    pcap_close(capture);
    std::printf("%ld frames\n", frames);
    return 0;
}
