#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A shared value that one thread replaces now and then and others read for every frame or
// payload: each reading thread keeps the value as it last took it and takes it anew, under the
// lock, only once it has been replaced. Versions are counted for all values of a type, never
// twice, so a thread that reads two values of one type in turn takes each anew and never
// mistakes one for the other.
template <typename T>
class ThreadTaken {
  public:
    explicit ThreadTaken(std::shared_ptr<const T> value)
        : value_(std::move(value)), version_(nextVersion()) {}
    ThreadTaken(const ThreadTaken&) = delete;
    ThreadTaken& operator=(const ThreadTaken&) = delete;

    // The value as the calling thread last took it: valid until that thread's next call on a
    // value of this type.
    const T& taken() const {
        struct Taken {
            uint64_t version = 0;
            std::shared_ptr<const T> value;
        };
        thread_local Taken taken;
        if (taken.version != version_.load(std::memory_order_acquire)) {
            std::lock_guard lock(mutex_);
            taken = {version_.load(std::memory_order_relaxed), value_};
        }
        return *taken.value;
    }

    std::shared_ptr<const T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(std::shared_ptr<const T> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        version_.store(nextVersion(), std::memory_order_release);
    }

  private:
    static uint64_t nextVersion() {
        static std::atomic<uint64_t> next{1};
        return next++;
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const T> value_;
    std::atomic<uint64_t> version_;
};
