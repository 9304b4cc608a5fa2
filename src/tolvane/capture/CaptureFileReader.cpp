#include "CaptureFileReader.h"

#include "PacketHandler.h"

#include <sys/stat.h>

#include <algorithm>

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
}

CaptureFileReader::OpenResult CaptureFileReader::open(const std::string& path) {
    if (!pcap_.readsFiles()) {
        return OpenResult::NoLibrary;
    }
    // The file is read in large pieces: with the library's own opening it would be read 4 KiB
    // a system call.
    FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        return OpenResult::NotCapture;
    }
    std::setvbuf(stream, nullptr, _IOFBF, kReadBufferBytes);
    char error[PCAP_ERRBUF_SIZE + 1] = {};
    handle_ = pcap_.fopenOffline(stream, error);
    if (handle_ == nullptr) {
        std::fclose(stream);
        return OpenResult::NotCapture;
    }
    stream_ = stream;
    struct stat status {};
    if (::fstat(::fileno(stream_), &status) == 0) {
        fileSize_ = static_cast<uint64_t>(status.st_size);
    }
    ended_ = !fill(*first_, kFirstFrames, kFirstBytes);
    return OpenResult::Opened;
}

bool CaptureFileReader::fill(FrameBatch& batch, size_t frameLimit, size_t byteLimit) {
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

void CaptureFileReader::startReading() {
    // The first frames go first; the queue is empty, so this does not wait.
    first_->fileOffset = ended_ ? fileSize_ : first_->fileOffset;
    queue_.push(std::move(first_));
    if (ended_) {
        queue_.finish();
        return;
    }
    reader_ = std::thread(&CaptureFileReader::read, this);
}

void CaptureFileReader::read() {
    for (bool more = true; more;) {
        std::unique_ptr<FrameBatch> batch = queue_.emptyBatch();
        more = fill(*batch, kBatchFrames, kBatchBytes);
        if (!more) {
            batch->fileOffset = fileSize_;
        }
        if (!queue_.push(std::move(batch))) {
            return;  // cancelled
        }
    }
    queue_.finish();
}

bool CaptureFileReader::harvest(PacketHandler& handler, const std::function<void()>& afterBatch) {
    while (std::unique_ptr<FrameBatch> batch = queue_.pop()) {
        uint64_t captured = 0;
        for (const FrameBatch::Frame& frame : batch->frames) {
            handler.HandlePacket(batch->frameBytes(frame), frame.length, frame.timeMicros);
            captured += frame.length;
        }
        framesHarvested_ += batch->frames.size();
        capturedBytesHarvested_ += captured;
        bytesHarvested_ = batch->fileOffset;
        queue_.giveBack(std::move(batch));
        if (afterBatch) {
            afterBatch();
        }
    }
    return !queue_.cancelled();
}

void CaptureFileReader::cancel() {
    queue_.cancel();
}
