#pragma once

#include "FrameBatchQueue.h"
#include "PcapNet.h"
#include "PcapRecords.h"
#include "common/Interrupt.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// A capture file's frames harvested in two steps, each in file order and each on its own
// thread: handle works on a batch's frames on the reading thread, right after they are read;
// take finishes that work on the harvest thread. Either may throw: the harvest then ends with
// that exception, after the batches handled before it are taken.
class BatchHarvest {
  public:
    virtual ~BatchHarvest() = default;
    virtual void handle(FrameBatch& batch) = 0;
    virtual void take(FrameBatch& batch) = 0;
};

// A capture file (pcap or pcapng) read the way a capture run reads an adapter: a reader thread
// takes the frames from the file into a bounded queue, as the kernel fills the capture ring, and
// the harvest thread takes them from it in file order. The reader waits while the queue is full, so
// a file of any size takes the same memory on its way. The reader thread also does the first step
// of the harvest on each batch, so the two threads share the work.
//
// A classic pcap file on disk is read straight into the batches (PcapRecords); any other
// source (pcapng, a named pipe) through the capture library.
class CaptureFileReader {
  public:
    static constexpr size_t kQueuedBatches = 4;
    static constexpr size_t kBatchBytes = 128 * 1024;
    static constexpr size_t kBatchFrames = 512;
    // Read when the file is opened, so that its local addresses can be decided before its
    // first frame is handled: at most this many frames, and about this many bytes. From a
    // source without a size (a named pipe, whose writer may be slow) one batch's worth, so
    // that rows come soon.
    static constexpr size_t kFirstFrames = 4096;
    static constexpr size_t kFirstBytes = 1024 * 1024;
    static constexpr size_t kReadBufferBytes = 256 * 1024;

    // Cancelled: cancel came while the file was opened (a named pipe whose writer was quiet).
    enum class OpenResult { Opened, NoLibrary, NotCapture, Cancelled };

    explicit CaptureFileReader(const PcapNet& pcap);
    ~CaptureFileReader();  // cancels the reading and waits for the reader thread
    CaptureFileReader(const CaptureFileReader&) = delete;
    CaptureFileReader& operator=(const CaptureFileReader&) = delete;

    // path is in the file system's own encoding. Every read of the file, here and on the reader
    // thread, waits for its bytes beside the cancel, so a slow source such as a named pipe can
    // be opened on any thread and never holds a cancelled reading.
    OpenResult open(const std::string& path);
    // The file's first frames, read by open and harvested first; to be
    // looked at before startReading.
    const FrameBatch& firstFrames() const { return *first_; }
    // 0 when it is not known (a named pipe).
    uint64_t fileSize() const { return fileSize_; }

    // Starts the reader thread, which hands each batch to steps.handle, the first frames
    // first; once, after a successful open. steps lives until the reading has ended.
    void startReading(BatchHarvest& steps);
    // Hands every batch to steps.take on the calling thread until the file ends or the reading
    // is cancelled; afterBatch runs after each batch. True when the file was read to its end (a
    // damaged end included), false when cancelled. What steps.handle threw is thrown here once
    // the batches before it are taken.
    bool harvest(const std::function<void()>& afterBatch = {});
    // From any thread: the reader stops, and harvest returns once the frames it has in hand
    // are handled.
    void cancel();

    // How far into the file the handled frames reach, in bytes, and how many they are.
    uint64_t bytesHarvested() const { return bytesHarvested_; }
    uint64_t framesHarvested() const { return framesHarvested_; }
    uint64_t capturedBytesHarvested() const { return capturedBytesHarvested_; }
    // The file ended inside a frame or could not be read to its end; what came before counts.
    bool damaged() const { return damaged_; }

    // A file that is read beside the reader's interrupt.
    struct File;

  private:
    // Reads a classic pcap file's header; true when fd holds one.
    bool openRecords(int fd);
    bool openWithLibrary(int fd);
    // Fills batch from the file; false once the file has ended.
    bool fill(FrameBatch& batch, size_t frameLimit, size_t byteLimit);
    void read();
    void readAndHandle();

    const PcapNet& pcap_;
    pcap_t* handle_ = nullptr;
    FILE* stream_ = nullptr;
    std::optional<PcapRecords> records_;
    std::unique_ptr<File> recordsFile_;  // the file records_ reads
    uint64_t fileSize_ = 0;
    bool ended_ = false;
    std::unique_ptr<FrameBatch> first_;
    FrameBatchQueue queue_{kQueuedBatches};
    Interrupt interrupt_;
    BatchHarvest* steps_ = nullptr;
    std::exception_ptr readerFailure_;  // set before the queue is finished
    std::thread reader_;
    std::atomic<uint64_t> bytesHarvested_{0};
    std::atomic<uint64_t> framesHarvested_{0};
    std::atomic<uint64_t> capturedBytesHarvested_{0};
    std::atomic<bool> damaged_{false};
};
