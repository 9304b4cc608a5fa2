#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Connection.h"
#include "TaskRecord.h"
#include "TlsConnection.h"
#include "common/RequestTarget.h"

// The worker's channel to its row. Implementations hand every change to the window's
// thread; the worker never touches a widget. The done count is not reported: the worker
// keeps it in the task's shared counter, which the row reads when it is drawn.
class TaskReporter {
  public:
    virtual ~TaskReporter() = default;
    virtual void setLog(const std::string& text) = 0;
    virtual void appendLog(const std::string& text) = 0;
    virtual void setSize(const std::string& text) = 0;
    virtual void setState(int state) = 0;
    virtual void showMessage(const std::string& text) = 0;
    // The server's certificate failed verification and the task does not trust it.
    virtual void certificateRefused(const CertificateInfo& certificate) = 0;
};

// What a run of a task obeys beside its request.
struct DownloadOptions {
    // How long a read may receive nothing before the task fails.
    std::chrono::milliseconds readTimeout{std::chrono::seconds(60)};
    // The SHA-256 fingerprint of a certificate the user trusts for this task.
    std::string trustedCertificate;
};

// tdownfilethread's body: replays the request over TCP, IPv6 or IPv4, in TLS when its target
// is an https address, follows the server's redirects, and writes the final answer's body to
// the task's file, a new one or the end of the existing one for a partial answer. Counts and
// offsets are 64-bit, so files past 4 GiB resume at the right place. No wait outlasts the read
// time-out, and stop() ends any wait at once.
class DownloadWorker {
  public:
    static constexpr size_t kBufferSize = 65557;
    static constexpr size_t kMaxHeader = kBufferSize - 1;

    DownloadWorker(std::string host, uint16_t port, std::string request, std::string savePath,
                   std::shared_ptr<TaskShared> shared, TaskReporter& reporter,
                   DownloadOptions options = {});

    void Execute();
    // From any thread: the worker stops waiting and ends; the task is paused unless its row
    // is gone.
    void stop() { interrupt_.raise(); }
    bool stopped() const { return interrupt_.raised(); }

    // Body bytes counted in this run; the speed timer reads it on the window's thread.
    uint64_t received() const { return Received; }

    // The speed cell after one more tick of the one-second timer.
    static std::string speedText(uint64_t received, uint32_t ticks);

  private:
    // Where one request of the run goes: the task's server, or where a redirect points.
    struct Hop {
        requesttarget::Url address;
        std::string host;  // to connect to: without brackets
        uint16_t port = 80;
    };
    Hop firstHop() const;

    void setState(TaskState state);
    // The task's folder or file cannot be made: says what and why, and the task fails.
    void cannotWrite(const char* what, const std::string& systemPath, int error);
    // A wait that ended without data: the task stops as the outcome says.
    void waitEnded(const Transfer& transfer);
    void fail(const std::string& utf8Line);
    // The connection to the hop's server, TLS for https; none when it could not be made.
    std::unique_ptr<Connection> open(const Hop& hop);
    // The first block, collected until the header is complete; false when none came, with
    // how the last wait ended. The first hop's header begins the log, a later hop's is added.
    bool receiveHead(Connection& connection, bool firstHop, Transfer& ended);
    // The body from the first block on, written at the end of file from offset.
    void receiveBody(Connection& connection, int file, uint64_t offset, uint64_t length);

    std::vector<char> buffer_;
    size_t filled_ = 0;
    size_t headerEnd_ = 0;

    std::string Host;
    uint16_t Port;
    std::string Request;
    std::string SavePath;
    std::shared_ptr<TaskShared> shared_;
    TaskReporter& reporter_;
    DownloadOptions options_;
    Interrupt interrupt_;
    std::string connectedTo_;  // the address of the last connection made
    // Its certificate failed verification and was taken because the task trusts it: said in
    // the log after the server's answer, which replaces the log on the first hop.
    bool trustedByTask_ = false;
    std::atomic<uint64_t> Received{0};
};
