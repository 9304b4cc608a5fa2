#pragma once

#include "common/Interrupt.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

// How a wait for the network ended.
enum class Outcome { Done, Closed, TimedOut, Interrupted, Failed };

struct Transfer {
    Outcome outcome = Outcome::Failed;
    size_t bytes = 0;    // Done: how many bytes were received
    std::string reason;  // Failed: why, in the system's or the TLS library's words (UTF-8)
};

// What every wait of one worker obeys: its interrupt, and how long a read may receive
// nothing before it fails.
struct Waiting {
    const Interrupt& interrupt;
    std::chrono::milliseconds readTimeout;
};

// Until fd is ready for events (POLLIN or POLLOUT), the interrupt is raised or timeout
// passes: Done, Interrupted, TimedOut, or Failed when polling itself fails.
Outcome waitReady(int fd, short events, const Interrupt& interrupt,
                  std::chrono::milliseconds timeout);

// One connection to a server, plain TCP or TLS over TCP. No call blocks past the read
// time-out, and every call ends at once when the interrupt is raised.
class Connection {
  public:
    virtual ~Connection() = default;
    // All of data, or why not.
    virtual Transfer send(std::string_view data) = 0;
    // Some bytes (Done), the end of the server's data (Closed), or why none came.
    virtual Transfer receive(char* buffer, size_t size) = 0;
};

// Plain TCP over a connected non-blocking socket, which the connection then owns.
std::unique_ptr<Connection> plainConnection(int socket, Waiting waiting);

// The system's reason for an error number, in the user's language (UTF-8).
std::string systemReason(int error);
