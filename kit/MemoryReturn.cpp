/*
 * Runs a thread that sleeps until a pass is requested, waits for the main thread to be quiet, then
 * gives free memory back. One mutex guards the flags, the counter and the replaceable functions;
 * it is released while those functions run, so that a request never waits for a pass.
 */
#include "kit/MemoryReturn.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kit {

namespace {

void trimAllocator() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

// The main thread's state from the system: anything but running or ready to run.
bool mainThreadAsleep() {
    // On Linux the main thread's id equals the process id.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(::getpid()));
    std::FILE* file = std::fopen(path, "re");
    // A state that cannot be read counts as asleep, so that it does not hold the pass back.
    if (!file)
        return true;
    // Zeroed and read one byte short, the text always ends in a null for strrchr.
    char text[512] = {};
    const size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    // "pid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const char* close = std::strrchr(text, ')');
    if (read == 0 || !close || close[1] != ' ')
        return true;
    return close[2] != 'R';
}

}  // namespace

void MemoryReturn::mapLargeBlocksApart() {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

// An empty function is replaced by the default here and in the setters, because the thread calls
// both without checking them.
MemoryReturn::MemoryReturn(std::function<void()> giveBack)
    : giveBack_(giveBack ? std::move(giveBack) : trimAllocator),
      windowAsleep_(mainThreadAsleep),
      thread_([this] { run(); }) {}

MemoryReturn::~MemoryReturn() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Waits out a pass under way; a request whose pass has not begun is dropped.
    thread_.join();
}

void MemoryReturn::request() {
    {
        std::lock_guard lock(mutex_);
        // A flag, not a count: requests made before a pass begins share that pass.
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

void MemoryReturn::setWindowAsleep(std::function<bool()> asleep, int mostWaitMs) {
    std::lock_guard lock(mutex_);
    // Takes effect at the next poll, the time limit only at the next wait.
    windowAsleep_ = asleep ? std::move(asleep) : mainThreadAsleep;
    mostQuietWaitMs_ = mostWaitMs;
}

// Called and left with the lock held.
void MemoryReturn::waitForQuietWindow(std::unique_lock<std::mutex>& lock) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(mostQuietWaitMs_);
    for (int asleep = 0; !stopping_ && std::chrono::steady_clock::now() < until;) {
        const std::function<bool()> check = windowAsleep_;
        lock.unlock();
        // One waking starts the count afresh: asleep, asleep, awake gives 1, 2, 0, and five more
        // sleeping polls are needed.
        asleep = check() ? asleep + 1 : 0;
        lock.lock();
        if (asleep >= kQuietPolls)
            return;
        wake_.wait_for(lock, std::chrono::milliseconds(kQuietPollMs), [this] { return stopping_; });
    }
}

void MemoryReturn::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return requested_ || stopping_; });
        // At the program's end the system takes everything back at once.
        if (stopping_)
            return;
        waitForQuietWindow(lock);
        if (stopping_)
            return;
        // Cleared before the work, so that a request made during it leads to another pass; set
        // together with running_ under one lock, so that waitForIdle sees no idle gap between
        // them.
        requested_ = false;
        running_ = true;
        // The copy lets setGiveBack replace the function during a pass.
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
