#include "CaptureFileReader.h"

#include "PacketHandler.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <array>

// The file as it is read: each read waits for the file's bytes beside the reader's interrupt.
// It counts the bytes read, which is where the stream stands.
struct CaptureFileReader::File {
    int fd;
    const Interrupt& interrupt;
    off64_t position = 0;
};

CaptureFileReader::CaptureFileReader(const PcapNet& pcap)
    : pcap_(pcap), first_(std::make_unique<FrameBatch>()) {}

CaptureFileReader::~CaptureFileReader() {
    cancel();
    if (reader_.joinable()) {
        reader_.join();
    }
    if (handle_ != nullptr) {
        pcap_.close(handle_);
    }
    if (recordsFile_) {
        ::close(recordsFile_->fd);
    }
}

namespace {

using InterruptibleFile = CaptureFileReader::File;

ssize_t readFile(void* cookie, char* buffer, size_t size) {
    auto* file = static_cast<InterruptibleFile*>(cookie);
    for (;;) {
        pollfd waits[2] = {{file->fd, POLLIN, 0}, {file->interrupt.fd(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            return -1;
        }
        if (file->interrupt.raised()) {
            errno = ECANCELED;
            return -1;
        }
        const ssize_t got = ::read(file->fd, buffer, size);
        if (got >= 0) {
            file->position += got;
            return got;
        }
        if (errno != EAGAIN && errno != EINTR) {
            return -1;
        }
    }
}

// Only telling where the stream stands is asked of it (for the progress); it never moves.
int seekFile(void* cookie, off64_t* offset, int whence) {
    if (whence != SEEK_CUR || *offset != 0) {
        errno = ESPIPE;
        return -1;
    }
    *offset = static_cast<InterruptibleFile*>(cookie)->position;
    return 0;
}

int closeFile(void* cookie) {
    auto* file = static_cast<InterruptibleFile*>(cookie);
    const int closed = ::close(file->fd);
    delete file;
    return closed;
}

}  // namespace

CaptureFileReader::OpenResult CaptureFileReader::open(const std::string& path) {
    if (!pcap_.readsFiles()) {
        return OpenResult::NoLibrary;
    }
    // Without waiting for a named pipe's writer to come: the reads wait for it, and give way
    // to a cancel.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return OpenResult::NotCapture;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        fileSize_ = static_cast<uint64_t>(status.st_size);
    }
    if (!openRecords(fd) && !openWithLibrary(fd)) {
        return interrupt_.raised() ? OpenResult::Cancelled : OpenResult::NotCapture;
    }
    const bool sized = fileSize_ > 0;
    ended_ = !fill(*first_, sized ? kFirstFrames : kBatchFrames, sized ? kFirstBytes : kBatchBytes);
    return interrupt_.raised() ? OpenResult::Cancelled : OpenResult::Opened;
}

bool CaptureFileReader::openRecords(int fd) {
    // Only a file on disk is looked at first: the bytes of a pipe, once read, are gone.
    std::array<uint8_t, PcapRecords::kHeaderBytes> header{};
    if (fileSize_ < header.size() ||
        ::pread(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
        return false;
    }
    records_ = PcapRecords::afterHeader(header);
    if (!records_ || ::lseek(fd, header.size(), SEEK_SET) < 0) {
        records_.reset();
        return false;
    }
    recordsFile_ = std::make_unique<File>(File{fd, interrupt_, header.size()});
    return true;
}

bool CaptureFileReader::openWithLibrary(int fd) {
    auto* file = new InterruptibleFile{fd, interrupt_};
    FILE* stream = ::fopencookie(file, "r", {readFile, nullptr, seekFile, closeFile});
    if (stream == nullptr) {
        closeFile(file);
        return false;
    }
    // The file is read in large pieces: with the library's own opening it would be read 4 KiB
    // a system call.
    std::setvbuf(stream, nullptr, _IOFBF, kReadBufferBytes);
    char error[PCAP_ERRBUF_SIZE + 1] = {};
    handle_ = pcap_.fopenOffline(stream, error);
    if (handle_ == nullptr) {
        std::fclose(stream);
        return false;
    }
    stream_ = stream;
    return true;
}

bool CaptureFileReader::fill(FrameBatch& batch, size_t frameLimit, size_t byteLimit) {
    if (records_) {
        const PcapRecords::Filled filled =
            records_->fill(batch, frameLimit, byteLimit, [this](uint8_t* into, size_t size) {
                return readFile(recordsFile_.get(), reinterpret_cast<char*>(into), size);
            });
        batch.fileOffset = records_->position();
        damaged_ = filled == PcapRecords::Filled::Damaged;
        return filled == PcapRecords::Filled::More;
    }
    while (batch.frames.size() < frameLimit && batch.bytes.size() < byteLimit) {
        pcap_pkthdr* header = nullptr;
        const u_char* bytes = nullptr;
        const int result = pcap_.nextEx(handle_, &header, &bytes);
        if (result != 1) {
            // -2 is the end of the file; anything else a frame that could not be read whole.
            damaged_ = result != -2;
            return false;
        }
        batch.add(bytes, header->caplen, frameTimeMicros(header->ts));
    }
    batch.fileOffset = static_cast<uint64_t>(std::max<long>(std::ftell(stream_), 0));
    return true;
}

void CaptureFileReader::startReading(BatchHarvest& steps) {
    steps_ = &steps;
    reader_ = std::thread(&CaptureFileReader::read, this);
}

void CaptureFileReader::read() {
    // Named so that the reading can be told from the harvest in the system's thread lists.
    ::pthread_setname_np(::pthread_self(), "file-reader");
    try {
        readAndHandle();
    } catch (...) {
        // The batches already queued are still taken; the harvest then ends with this.
        readerFailure_ = std::current_exception();
    }
    queue_.finish();
}

void CaptureFileReader::readAndHandle() {
    // The first frames go first.
    std::unique_ptr<FrameBatch> batch = std::move(first_);
    batch->fileOffset = ended_ ? fileSize_ : batch->fileOffset;
    for (bool more = !ended_;;) {
        batch->waitingAhead = queue_.waiting();
        steps_->handle(*batch);
        if (!queue_.push(std::move(batch)) || !more) {
            return;  // cancelled, or the file has ended
        }
        batch = queue_.emptyBatch();
        more = fill(*batch, kBatchFrames, kBatchBytes);
        if (!more) {
            batch->fileOffset = fileSize_;
        }
    }
}

bool CaptureFileReader::harvest(const std::function<void()>& afterBatch) {
    while (std::unique_ptr<FrameBatch> batch = queue_.pop()) {
        steps_->take(*batch);
        uint64_t captured = 0;
        for (const FrameBatch::Frame& frame : batch->frames) {
            captured += frame.length;
        }
        framesHarvested_ += batch->frames.size();
        capturedBytesHarvested_ += captured;
        bytesHarvested_ = batch->fileOffset;
        // The file's first frames came in a batch larger than the rest: its room goes.
        if (batch->bytes.capacity() <= 2 * kBatchBytes) {
            queue_.giveBack(std::move(batch));
        }
        if (afterBatch) {
            afterBatch();
        }
    }
    if (queue_.cancelled()) {
        return false;
    }
    if (readerFailure_) {
        std::rethrow_exception(readerFailure_);
    }
    return true;
}

void CaptureFileReader::cancel() {
    interrupt_.raise();
    queue_.cancel();
}
