#pragma once

#include <pcap/pcap.h>

#include <cstdio>
#include <string>
#include <vector>

// The capture library, bound by name when the program starts and never linked: either the
// library is loaded and all five entry points the program needs are resolved, or nothing is
// held and every entry point is unusable. pcap_close is bound when the library has it, so a
// finished run gives its socket back; without it a run's handle stays open until the end.
// The entry points that read a capture file (pcap or pcapng) are bound together when the
// library has all of them; without them a capture file cannot be opened.
// The entry points that open a handle in steps (pcap_create to pcap_activate) are bound when
// the library has all of them, so a capture can ask the kernel for a buffer that holds a
// burst of frames; without them an adapter is opened with pcap_open_live and the kernel's
// default buffer.
class PcapNet {
  public:
    using FindAllDevs = int (*)(pcap_if_t**, char*);
    using FreeAllDevs = void (*)(pcap_if_t*);
    using OpenLive = pcap_t* (*)(const char*, int, int, int, char*);
    using Loop = int (*)(pcap_t*, int, pcap_handler, u_char*);
    using BreakLoop = void (*)(pcap_t*);
    using Close = void (*)(pcap_t*);
    using FOpenOffline = pcap_t* (*)(FILE*, char*);
    using NextEx = int (*)(pcap_t*, pcap_pkthdr**, const u_char**);
    using Create = pcap_t* (*)(const char*, char*);
    using SetOption = int (*)(pcap_t*, int);
    using Activate = int (*)(pcap_t*);

    // How an adapter is opened for a capture run.
    struct OpenOptions {
        int snapshotLength = 0;
        bool promiscuous = false;
        int readTimeoutMs = 0;
        int bufferBytes = 0;  // the kernel's buffer; 0: the library's default
    };

    // Library names tried in order through the system's library search.
    static const std::vector<std::string>& defaultLibraryNames();

    PcapNet() = default;
    ~PcapNet();
    PcapNet(const PcapNet&) = delete;
    PcapNet& operator=(const PcapNet&) = delete;

    // Loads the first library of names that can be loaded. True when the binding is complete.
    bool bind(const std::vector<std::string>& names = defaultLibraryNames());
    void release();

    bool bound() const { return module_ != nullptr; }
    bool opensInSteps() const { return create != nullptr; }

    // A capture handle on the device, with the kernel buffer sized when the library can do
    // that, or null (the library's reason in errorBuffer, PCAP_ERRBUF_SIZE bytes).
    pcap_t* open(const std::string& device, const OpenOptions& options, char* errorBuffer) const;

    FindAllDevs findalldevs = nullptr;
    FreeAllDevs freealldevs = nullptr;
    OpenLive openLive = nullptr;
    Loop loop = nullptr;
    BreakLoop breakloop = nullptr;
    Close close = nullptr;  // optional
    // Optional, all or none (with close).
    Create create = nullptr;
    SetOption setSnaplen = nullptr;
    SetOption setPromisc = nullptr;
    SetOption setTimeout = nullptr;
    SetOption setBufferSize = nullptr;
    Activate activate = nullptr;

    // Reading capture files: all or none, and only with close.
    bool readsFiles() const { return fopenOffline != nullptr; }
    FOpenOffline fopenOffline = nullptr;
    NextEx nextEx = nullptr;

  private:
    void bindFileReading();
    void bindOpenInSteps();

    void* module_ = nullptr;
};
