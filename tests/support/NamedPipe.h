#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

// A named pipe made by a test, and its writer: it opens the pipe once a reader has (giving up
// after a bound, so a reader that never comes cannot hang the test) and writes bytes into it.
class NamedPipe {
  public:
    explicit NamedPipe(std::string path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    ~NamedPipe() {
        closeWriter();
        ::unlink(path_.c_str());
    }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    bool made() const { return made_; }
    const std::string& path() const { return path_; }

    // Waits up to ten seconds for a reader; true once the pipe is open for writing.
    bool openWriter() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (writer_ < 0 && std::chrono::steady_clock::now() < deadline) {
            // Without a reader a non-blocking open fails at once (ENXIO): poll for one.
            writer_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer_ < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (writer_ >= 0) {
            ::fcntl(writer_, F_SETFL, ::fcntl(writer_, F_GETFL) & ~O_NONBLOCK);
        }
        return writer_ >= 0;
    }

    // Writes bytes into the pipe, in pieces of about a frame's size.
    bool write(std::string_view bytes) {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t written =
                ::write(writer_, bytes.data() + at, std::min<size_t>(1500, bytes.size() - at));
            if (written <= 0) {
                return false;
            }
            at += static_cast<size_t>(written);
        }
        return true;
    }

    static std::string contentOf(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void closeWriter() {
        if (writer_ >= 0) {
            ::close(writer_);
            writer_ = -1;
        }
    }

  private:
    std::string path_;
    bool made_ = false;
    int writer_ = -1;
};
