// The download worker reading an answer of any content: header collection over several
// blocks, status, Content-Length, Content-Range and the body written to the task's file.
// The server is a fake socket: connect() is replaced in this program by one that puts the
// worker's end of a socket pair in place of its TCP socket, and the other end holds the
// answer, one part per received block. A redirect is followed as far as its connection: the
// fake server answers once, so a second connection is refused, and names are never looked up
// (only written-out addresses resolve), so nothing leaves this program.
#include "FuzzInput.h"
#include "ScratchFolder.h"
#include "kestrum/DownloadWorker.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace {

int workerEnd = -1;
int connections = 0;

// A record (SOCK_SEQPACKET) socket pair keeps each part one received block; the kernel
// queues only a few records without a reader, so the answer is cut after kMaxBlocks.
constexpr size_t kMaxBlocks = 8;

class SilentReporter : public TaskReporter {
  public:
    void setLog(const std::string&) override {}
    void appendLog(const std::string&) override {}
    void setSize(const std::string&) override {}
    void setState(int) override {}
    void showMessage(const std::string&) override {}
    void certificateRefused(const CertificateInfo&) override {}
};

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    if (address == nullptr || address->sa_family != AF_INET || workerEnd < 0) {
        return static_cast<int>(::syscall(SYS_connect, fd, address, length));
    }
    if (++connections > 1) {
        errno = ECONNREFUSED;
        return -1;
    }
    return ::dup2(workerEnd, fd) < 0 ? -1 : 0;
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** found) {
    using Resolver = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto resolve = reinterpret_cast<Resolver>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    addrinfo numeric = hints != nullptr ? *hints : addrinfo{};
    numeric.ai_flags |= AI_NUMERICHOST;
    return resolve(node, service, &numeric, found);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFolder scratch;
    FuzzInput input(data, size);
    const uint8_t options = input.option();

    // Bits 0-1: the part of the file already there (a partial answer appends to it).
    const std::string savePath = scratch.file("download.bin");
    static constexpr size_t kExisting[] = {0, 1, 5, 4096};
    std::ofstream(savePath, std::ios::binary | std::ios::trunc)
        << std::string(kExisting[options & 3], 'x');

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return 0;
    }
    workerEnd = pair[0];
    connections = 0;
    size_t blocks = 0;
    for (const std::string& part : input.parts()) {
        // An empty record would read as the server closing.
        if (part.empty()) {
            continue;
        }
        if (++blocks > kMaxBlocks ||
            ::send(pair[1], part.data(), part.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            break;
        }
    }
    ::shutdown(pair[1], SHUT_WR);  // the server closes after its answer

    SilentReporter reporter;
    const std::string request = (options & 4) ? "GET /download.bin HTTP/1.1\r\nRange: bytes=5-\r\n"
                                                "Host: 127.0.0.1:8080"
                                              : "GET /download.bin HTTP/1.1\r\nHost: 127.0.0.1";
    DownloadWorker worker("127.0.0.1", 8080, request, savePath, std::make_shared<TaskShared>(),
                          reporter);
    worker.Execute();

    workerEnd = -1;
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}
