#pragma once

// The store's reader-writer lock. A writer never waits long for a reader that can give way: it
// counts itself as waiting, and every read marked as one that may give way (format/GiveWay.h)
// sees the count at its next giveWayPoint() and drops its lock, nor does such a read begin while
// a writer waits. Other reads (the window thread's own, a save's) are never interrupted: a
// writer waits for them to end, and they may begin while a writer waits, so that one nested in
// another never waits for a writer that waits for it.
//
// A watchdog, on in the tests and the benchmarks (the environment variable MOXEL_LOCK_WATCH gives
// its threshold in milliseconds; the program runs without it): a writer that has waited longer
// than the threshold writes to the standard error where each thread reading the book is (their
// stacks, format/ReadWatch.h), and every write's wait is counted, so that a test can fail on the
// longest.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace moxel {

class BookLock {
  public:
    // Exclusive, for a change of the store.
    void lock();
    void unlock();
    // Shared, for a read. On a thread whose reads may give way, throws format::GaveWay instead
    // of waiting while a writer waits.
    void lock_shared();
    void unlock_shared();

    bool writerWaiting() const { return waiting_.load(std::memory_order_acquire) > 0; }
    // Returns once no writer waits for the lock or holds it: a read that gave way begins again.
    void waitForWriters() const;

    // The watchdog's threshold in milliseconds; 0 turns it off.
    static void watch(double milliseconds);
    static double watchThreshold();
    // What the writes of every lock of the process waited since the last reset, while the
    // watchdog was on.
    struct WriteWaits {
        uint64_t writes = 0;
        uint64_t late = 0;  // past the threshold
        double longestMs = 0.0;
        // The most processor time one reader used while a write waited for it: what a reader
        // that gives way keeps small however busy the machine is.
        double longestReaderWorkMs = 0.0;
    };
    static WriteWaits writeWaits();
    static void resetWriteWaits();

  private:
    // lock() with the watchdog on: times the wait and reports a long one.
    void lockWatched(std::unique_lock<std::mutex>& guard, int64_t thresholdMicros);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int readers_ = 0;
    bool writing_ = false;
    // When the lock was last left free, while the watchdog is on: a writer whose report took a
    // while counts its wait until then.
    std::chrono::steady_clock::time_point freedAt_;
    std::atomic<int> waiting_{0};
};

}  // namespace moxel
