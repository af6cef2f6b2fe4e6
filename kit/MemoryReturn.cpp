#include "kit/MemoryReturn.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <utility>

namespace kit {

namespace {

void trimAllocator() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace

void MemoryReturn::mapLargeBlocksApart() {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

MemoryReturn::MemoryReturn(std::function<void()> giveBack)
    : giveBack_(giveBack ? std::move(giveBack) : trimAllocator), thread_([this] { run(); }) {}

MemoryReturn::~MemoryReturn() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void MemoryReturn::request() {
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
    }
    wake_.notify_all();
}

uint64_t MemoryReturn::passes() const {
    std::lock_guard lock(mutex_);
    return passes_;
}

bool MemoryReturn::waitForIdle(int ms) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(ms),
                          [this] { return !requested_ && !running_; });
}

MemoryReturn& MemoryReturn::instance() {
    static MemoryReturn one;
    return one;
}

void MemoryReturn::setGiveBack(std::function<void()> giveBack) {
    std::lock_guard lock(mutex_);
    giveBack_ = giveBack ? std::move(giveBack) : trimAllocator;
}

void MemoryReturn::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return requested_ || stopping_; });
        // At the program's end the system takes everything back at once.
        if (stopping_)
            return;
        requested_ = false;
        running_ = true;
        const std::function<void()> giveBack = giveBack_;
        lock.unlock();
        giveBack();
        lock.lock();
        running_ = false;
        ++passes_;
        if (!requested_)
            idle_.notify_all();
    }
}

}  // namespace kit
