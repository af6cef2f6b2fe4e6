#pragma once

// The store's reader-writer lock. A writer never waits long for a reader that can give way: it
// counts itself as waiting, and every read marked as one that may give way (format/GiveWay.h)
// sees the count at its next giveWayPoint() and drops its lock, nor does such a read begin while
// a writer waits. Other reads (the window thread's own, a save's) are never interrupted: a
// writer waits for them to end, and they may begin while a writer waits, so that one nested in
// another never waits for a writer that waits for it.

#include <atomic>
#include <condition_variable>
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

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int readers_ = 0;
    bool writing_ = false;
    std::atomic<int> waiting_{0};
};

}  // namespace moxel
