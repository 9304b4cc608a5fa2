#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// What the reading thread made of a batch's frames, for the harvest thread to take on. It
// travels with its batch and comes back with it, to be used again.
struct BatchFindings {
    virtual ~BatchFindings() = default;
};

// Lets a byte buffer grow without setting its new bytes: a read fills them right after.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(at)) U;
        } else {
            ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
        }
    }
};

// Frames read from a capture file, one after another in one buffer: a few hundred frames
// travel from the reader to the harvest at the cost of one hand-over. Frames copied in by add
// lie back to back; a reader that reads the file straight into the buffer leaves the file's
// own record headers between them.
struct FrameBatch {
    struct Frame {
        uint32_t offset;  // into bytes
        uint32_t length;  // the captured length
        uint64_t timeMicros;
    };
    std::vector<uint8_t, UnsetAllocator<uint8_t>> bytes;
    std::vector<Frame> frames;
    uint64_t fileOffset = 0;                  // how far the file had been read after its last frame
    std::unique_ptr<BatchFindings> findings;  // left as it is by clear
    // How many batches waited to be taken when this one was handled: the harvest thread is
    // behind while the queue stays full.
    size_t waitingAhead = 0;

    void clear() {
        bytes.clear();
        frames.clear();
    }
    void add(const uint8_t* frame, uint32_t length, uint64_t timeMicros) {
        frames.push_back({static_cast<uint32_t>(bytes.size()), length, timeMicros});
        bytes.insert(bytes.end(), frame, frame + length);
    }
    const uint8_t* frameBytes(const Frame& frame) const { return bytes.data() + frame.offset; }
};

// The bounded queue between a capture file's reader and the harvest, as the kernel's capture
// ring lies between the adapter and the capture thread: the reader waits while it is full, so
// a file never takes more memory than the queue holds, and a finished batch comes back to the
// reader to be filled again. Frames leave in the order they came. Cancelling wakes both sides
// and ends the hand-over for good.
//
// A side that waits is woken only once the other has made headway (the full queue drained to
// half, a batch put into the empty one), so a reader faster than the harvest does not pay a
// wake-up for every batch the harvest takes.
class FrameBatchQueue {
  public:
    explicit FrameBatchQueue(size_t capacity) : capacity_(capacity) {}

    // An empty batch to fill: one given back, or a new one.
    std::unique_ptr<FrameBatch> emptyBatch();
    // Waits for room; false when the queue was cancelled (the batch is then dropped).
    bool push(std::unique_ptr<FrameBatch> batch);
    // No more batches will come.
    void finish();
    // Waits for the next batch; none once the queue is finished and empty, or cancelled.
    std::unique_ptr<FrameBatch> pop();
    // A handled batch, to be filled again.
    void giveBack(std::unique_ptr<FrameBatch> batch);
    void cancel();
    bool cancelled() const;
    // Full batches waiting to be taken.
    size_t waiting() const;

  private:
    size_t lowWater() const { return capacity_ / 2; }

    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable roomMade_;
    std::condition_variable batchCame_;
    int pushersWaiting_ = 0;
    int poppersWaiting_ = 0;
    std::deque<std::unique_ptr<FrameBatch>> full_;
    std::vector<std::unique_ptr<FrameBatch>> spare_;
    bool finished_ = false;
    bool cancelled_ = false;
};
