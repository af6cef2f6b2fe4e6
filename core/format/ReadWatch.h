#pragma once

// The threads at work on a read of the book, for the watchdog of the book's lock: a writer that
// waits too long asks each of them where it is (its stack) and reports it. A thread counts from
// the moment it takes the read lock until it drops it; the threads of forRanges count while the
// thread that started them reads. Off unless the watchdog is on (tests and benchmarks): then each
// is one count on the thread.

#include <atomic>
#include <cstdint>
#include <vector>

namespace moxel::format::ReadWatch {

namespace detail {
inline std::atomic<bool> on{false};
void enter();
void leave();
int& depth();
}  // namespace detail

// Whether the reading threads are kept; until then none is.
inline bool on() {
    return detail::on.load(std::memory_order_relaxed);
}
void setOn(bool on);

// This thread began or ended a read of the book (nested reads count once).
inline void enterRead() {
    detail::enter();
}
inline void leaveRead() {
    detail::leave();
}
// Whether this thread is reading the book.
inline bool reading() {
    return detail::depth() > 0;
}

// On a range's thread: part of the read of the thread that started the ranges, if that one reads.
class Helping {
  public:
    explicit Helping(bool callerReads) : helps_(callerReads) {
        if (helps_)
            enterRead();
    }
    ~Helping() {
        if (helps_)
            leaveRead();
    }
    Helping(const Helping&) = delete;
    Helping& operator=(const Helping&) = delete;

  private:
    bool helps_;
};

// The threads reading the book now, as far as they are kept (while the watch is on).
int readers();

// How much processor time each reading thread has used so far, in nanoseconds: a write that
// waits learns how long the readers worked meanwhile, whatever else ran on the machine.
struct ReaderClock {
    long thread = 0;
    int64_t cpuNanos = 0;
};
std::vector<ReaderClock> readerClocks();
// The processor time a thread had used when it last ended a read (-1: none kept).
int64_t cpuAtLastLeave(long thread);

// Writes to the file descriptor where each reading thread other than this one is (its stack,
// symbolised as far as the program's symbols allow), then this thread's own stack. A thread that
// does not answer within a moment (blocked signals, or the thread sanitizer deferring them) is
// named without a stack. The number of reading threads met.
int reportReaders(int fd);

}  // namespace moxel::format::ReadWatch
