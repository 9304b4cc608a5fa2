#include "FrameBatchQueue.h"

std::unique_ptr<FrameBatch> FrameBatchQueue::emptyBatch() {
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            std::unique_ptr<FrameBatch> batch = std::move(spare_.back());
            spare_.pop_back();
            batch->clear();
            return batch;
        }
    }
    return std::make_unique<FrameBatch>();
}

bool FrameBatchQueue::push(std::unique_ptr<FrameBatch> batch) {
    std::unique_lock lock(mutex_);
    if (!cancelled_ && full_.size() >= capacity_) {
        ++pushersWaiting_;
        roomMade_.wait(lock, [this] { return cancelled_ || full_.size() <= lowWater(); });
        --pushersWaiting_;
    }
    if (cancelled_) {
        return false;
    }
    full_.push_back(std::move(batch));
    const bool wake = poppersWaiting_ > 0;
    lock.unlock();
    if (wake) {
        batchCame_.notify_all();
    }
    return true;
}

void FrameBatchQueue::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    batchCame_.notify_all();
}

std::unique_ptr<FrameBatch> FrameBatchQueue::pop() {
    std::unique_lock lock(mutex_);
    if (!cancelled_ && !finished_ && full_.empty()) {
        ++poppersWaiting_;
        batchCame_.wait(lock, [this] { return cancelled_ || finished_ || !full_.empty(); });
        --poppersWaiting_;
    }
    if (cancelled_ || full_.empty()) {
        return nullptr;
    }
    std::unique_ptr<FrameBatch> batch = std::move(full_.front());
    full_.pop_front();
    const bool wake = pushersWaiting_ > 0 && full_.size() <= lowWater();
    lock.unlock();
    if (wake) {
        roomMade_.notify_all();
    }
    return batch;
}

void FrameBatchQueue::giveBack(std::unique_ptr<FrameBatch> batch) {
    std::lock_guard lock(mutex_);
    // As many spares as the queue can hold full batches, and one being filled.
    if (spare_.size() <= capacity_) {
        spare_.push_back(std::move(batch));
    }
}

void FrameBatchQueue::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        full_.clear();
    }
    roomMade_.notify_all();
    batchCame_.notify_all();
}

bool FrameBatchQueue::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

size_t FrameBatchQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return full_.size();
}
