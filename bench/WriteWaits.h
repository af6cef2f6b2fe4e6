#pragma once

// How long a change of the book waited for the store's lock while readers held it, seen from a
// thread of the benchmark's own: it looks every half millisecond whether a writer waits
// (Storage::writerWaiting) and keeps the longest unbroken run of looks that saw one. Two waits
// closer together than a look count as one, so the figure is an upper bound to within a look.
// One class with restart() and longestMs(), so that a watchdog of the lock that times each wait
// itself can stand in for it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "store/Storage.h"

class WriteWaits {
  public:
    WriteWaits() : thread_([this] { run(); }) {}
    ~WriteWaits() {
        running_ = false;
        thread_.join();
    }
    WriteWaits(const WriteWaits&) = delete;
    WriteWaits& operator=(const WriteWaits&) = delete;

    // The store whose writers are watched, from now on (the book's, once it is open).
    void watch(std::shared_ptr<moxel::Storage> store) {
        const std::lock_guard<std::mutex> guard(mutex_);
        store_ = std::move(store);
    }
    // A new step: its longest wait starts from nothing.
    void restart() {
        const std::lock_guard<std::mutex> guard(mutex_);
        longest_ = 0;
    }
    // The longest wait of the step, the one going on now included; negative before any store
    // is watched.
    double longestMs() const {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (!store_)
            return -1;
        double longest = longest_;
        if (waiting_)
            longest = std::max(longest, msSince(since_));
        return longest;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static double msSince(Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    void run() {
        while (running_) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            const std::lock_guard<std::mutex> guard(mutex_);
            const bool waiting = store_ && store_->writerWaiting();
            if (waiting && !waiting_)
                since_ = Clock::now();
            if (!waiting && waiting_)
                longest_ = std::max(longest_, msSince(since_));
            waiting_ = waiting;
        }
    }

    mutable std::mutex mutex_;
    std::shared_ptr<moxel::Storage> store_;
    bool waiting_ = false;
    Clock::time_point since_;
    double longest_ = 0;
    std::atomic<bool> running_{true};
    std::thread thread_;
};
