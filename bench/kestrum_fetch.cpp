// One Kestrum task without a window: the request file goes through the same preparation
// and worker the window uses, and the final state, bytes and seconds are printed.
//
//   kestrum-fetch SAVEPATH REQUESTFILE
#include "common/FileSystemName.h"
#include "kestrum/DownloadWorker.h"
#include "kestrum/RequestPrep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Keeps only what the window would show at the end.
class Collector : public TaskReporter {
  public:
    void setLog(const std::string&) override {}
    void appendLog(const std::string&) override {}
    void setSize(const std::string& text) override { size = text; }
    void setState(int value) override { state = value; }
    void showMessage(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void certificateRefused(const CertificateInfo& certificate) override {
        std::fprintf(stderr, "certificate refused: %s\n", certificate.problem.c_str());
    }

    std::string size;
    int state = kNew;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrum-fetch SAVEPATH REQUESTFILE\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The request file may use LF or CR LF line ends, as the request field does.
    const std::optional<std::string> normalised =
        requestprep::normalise(requestprep::headerLinesWithCrLf(text.str()));
    const std::string request =
        normalised ? requestprep::withoutConditionalLines(*normalised) : std::string();
    const std::optional<requestprep::Target> target = requestprep::target(request);
    if (!target) {
        std::fprintf(stderr, "kestrum-fetch: not a request with a Host header\n");
        return 1;
    }
    auto shared = std::make_shared<TaskShared>();
    Collector collector;
    const auto started = std::chrono::steady_clock::now();
    DownloadWorker(target->host, target->port, request, fsname::fromSystem(argv[1]), shared,
                   collector)
        .Execute();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("state %d\nbytes %llu\nseconds %.3f\n", collector.state,
                static_cast<unsigned long long>(std::max<int64_t>(shared->done, 0)), seconds);
    return collector.state == kFinished ? 0 : 1;
}
