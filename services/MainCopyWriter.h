#pragma once

// The sync folder's full copy ("main") written on a thread of its own, so that a change that
// finds one due (the first after an open, a compaction) does not hold the window while a whole
// book is taken, deflated and written. Its walk of the store gives way to a change
// (format/GiveWay.h) and begins again once the change is stored; the writing holds no lock. A
// write is waited for before the next begins, and by whoever ends it (a close, the exit). Any
// thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace moxel {
class Storage;
}

class MainCopyWriter {
  public:
    MainCopyWriter() = default;
    // Waits for the write under way.
    ~MainCopyWriter();
    MainCopyWriter(const MainCopyWriter&) = delete;
    MainCopyWriter& operator=(const MainCopyWriter&) = delete;

    // Runs `write` on a thread of its own as a read of `store` that gives way (`write` must
    // write nothing before its walk of the store is done, and tell its own outcome); a write
    // begun before is waited for first.
    void start(std::shared_ptr<const moxel::Storage> store, std::function<void()> write);
    // Whether a write was begun and has not yet ended.
    bool running() const;
    // Waits for the write under way, if any.
    void wait();

  private:
    void joinLocked();

    mutable std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> done_{false};
};
