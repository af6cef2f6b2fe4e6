#include "store/BookLock.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "format/GiveWay.h"
#include "format/ReadWatch.h"
#include "store/FreedAfterRead.h"

namespace moxel {

namespace {
// What this thread's builds left when they gave way (store/FreedAfterRead.h), freed when the
// thread drops its read.
thread_local std::vector<std::shared_ptr<void>> leftovers;

// The watchdog's threshold in microseconds: 0 off, -1 not yet read from the environment.
std::atomic<int64_t> watchMicros{-1};
std::atomic<uint64_t> writes{0};
std::atomic<uint64_t> lateWrites{0};
std::atomic<int64_t> longestMicros{0};
std::atomic<int64_t> longestReaderWorkMicros{0};
// Reports written to the standard error: a run on a machine far too slow for the threshold says
// so a few times, not at every write.
constexpr uint64_t kMostReports = 20;
std::atomic<uint64_t> reports{0};

int64_t thresholdMicros() {
    int64_t micros = watchMicros.load(std::memory_order_relaxed);
    if (micros >= 0)
        return micros;
    const char* given = std::getenv("MOXEL_LOCK_WATCH");
    const double ms = given ? std::strtod(given, nullptr) : 0.0;
    const int64_t read = ms > 0.0 ? static_cast<int64_t>(ms * 1000.0) : 0;
    if (watchMicros.compare_exchange_strong(micros, read) && read > 0)
        format::ReadWatch::setOn(true);
    return watchMicros.load(std::memory_order_relaxed);
}

void keepLongest(std::atomic<int64_t>& longest, int64_t micros) {
    int64_t held = longest.load(std::memory_order_relaxed);
    while (micros > held && !longest.compare_exchange_weak(held, micros)) {
    }
}

void noteWait(int64_t micros, bool late) {
    writes.fetch_add(1, std::memory_order_relaxed);
    if (late)
        lateWrites.fetch_add(1, std::memory_order_relaxed);
    keepLongest(longestMicros, micros);
}

// The most processor time one of the readers met at `start` used until it ended its read.
int64_t readersWork(const std::vector<format::ReadWatch::ReaderClock>& start) {
    int64_t most = 0;
    for (const format::ReadWatch::ReaderClock& reader : start) {
        const int64_t left = format::ReadWatch::cpuAtLastLeave(reader.thread);
        if (left >= reader.cpuNanos)
            most = std::max(most, (left - reader.cpuNanos) / 1000);
    }
    return most;
}

void say(const std::string& text) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    (void)written;
}
}  // namespace

void BookLock::watch(double milliseconds) {
    const int64_t micros = milliseconds > 0.0 ? static_cast<int64_t>(milliseconds * 1000.0) : 0;
    watchMicros.store(micros, std::memory_order_relaxed);
    format::ReadWatch::setOn(micros > 0);
}

double BookLock::watchThreshold() {
    return static_cast<double>(thresholdMicros()) / 1000.0;
}

BookLock::WriteWaits BookLock::writeWaits() {
    return {writes.load(), lateWrites.load(), static_cast<double>(longestMicros.load()) / 1000.0,
            static_cast<double>(longestReaderWorkMicros.load()) / 1000.0};
}

void BookLock::resetWriteWaits() {
    writes = 0;
    lateWrites = 0;
    longestMicros = 0;
    longestReaderWorkMicros = 0;
}

void detail::keepUntilReadDropped(std::shared_ptr<void> left) noexcept {
    if (!format::giveWayState().held)
        return;
    try {
        leftovers.push_back(std::move(left));
    } catch (...) {
        // No room to keep it: freed here.
    }
}

void BookLock::lock() {
    const int64_t threshold = thresholdMicros();
    std::unique_lock<std::mutex> guard(mutex_);
    waiting_.fetch_add(1, std::memory_order_release);
    if (threshold > 0)
        lockWatched(guard, threshold);
    else
        changed_.wait(guard, [this] { return !writing_ && readers_ == 0; });
    waiting_.fetch_sub(1, std::memory_order_release);
    writing_ = true;
}

void BookLock::lockWatched(std::unique_lock<std::mutex>& guard, int64_t thresholdMicros) {
    using Clock = std::chrono::steady_clock;
    const auto free = [this] { return !writing_ && readers_ == 0; };
    const Clock::time_point start = Clock::now();
    // Only when there is anything to wait for: most writes find the lock free.
    const std::vector<format::ReadWatch::ReaderClock> readersAtStart =
        free() ? std::vector<format::ReadWatch::ReaderClock>() : format::ReadWatch::readerClocks();
    bool late = false;
    if (!changed_.wait_until(guard, start + std::chrono::microseconds(thresholdMicros), free)) {
        late = true;
        // Asked without the lock's mutex: the readers take it to drop their reads.
        guard.unlock();
        if (reports.fetch_add(1) < kMostReports) {
            say("moxel: a write has waited " + std::to_string(thresholdMicros / 1000) +
                " ms for the book's readers; where they are:\n");
            format::ReadWatch::reportReaders(STDERR_FILENO);
        }
        guard.lock();
        changed_.wait(guard, free);
    }
    // The report's own time is not the readers' doing.
    const Clock::time_point end =
        late && freedAt_ > start ? std::min(freedAt_, Clock::now()) : Clock::now();
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
    noteWait(waited, late);
    if (!readersAtStart.empty())
        keepLongest(longestReaderWorkMicros, readersWork(readersAtStart));
    if (late && reports.load() <= kMostReports)
        say("moxel: the write waited " + std::to_string(waited / 1000) + " ms in all\n");
}

void BookLock::unlock() {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        writing_ = false;
        if (watchMicros.load(std::memory_order_relaxed) > 0)
            freedAt_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
}

void BookLock::lock_shared() {
    format::GiveWayState& state = format::giveWayState();
    std::unique_lock<std::mutex> guard(mutex_);
    if (state.allowed) {
        // Waiting here behind a waiting writer could wait for ever: this thread's build may hold
        // the lock already, on this thread or on the one that started its range.
        for (;;) {
            if (waiting_.load(std::memory_order_relaxed) > 0)
                throw format::GaveWay{};
            if (!writing_)
                break;
            changed_.wait(guard);
        }
        if (state.depth++ == 0)
            state.held = &waiting_;
    } else {
        changed_.wait(guard, [this] { return !writing_; });
    }
    ++readers_;
    guard.unlock();
    format::ReadWatch::enterRead();
}

void BookLock::unlock_shared() {
    format::ReadWatch::leaveRead();
    format::GiveWayState& state = format::giveWayState();
    const bool dropped = state.allowed && state.held == &waiting_ && --state.depth == 0;
    if (dropped)
        state.held = nullptr;
    bool last = false;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        last = --readers_ == 0;
        if (last && watchMicros.load(std::memory_order_relaxed) > 0)
            freedAt_ = std::chrono::steady_clock::now();
    }
    if (last)
        changed_.notify_all();
    // Only now, with the writer on its way. Taken out first: what they free may read the book.
    if (dropped && !leftovers.empty())
        std::vector<std::shared_ptr<void>>().swap(leftovers);
}

void BookLock::waitForWriters() const {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [this] {
        return !writing_ && waiting_.load(std::memory_order_relaxed) == 0;
    });
}

}  // namespace moxel
