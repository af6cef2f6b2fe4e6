#include "ReadWatch.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <unordered_map>
#include <vector>

namespace moxel::format::ReadWatch {

namespace {

// The kernel's ids of the reading threads: a thread is asked through its id, so that one that
// ended meanwhile is not asked at all (or another thread of the process is, which does not
// answer a question meant for another).
std::mutex registryMutex;
std::vector<long>& registry() {
    static std::vector<long> readers;
    return readers;
}

long threadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// Each reading thread's processor time when it last ended a read, under registryMutex.
std::unordered_map<long, int64_t>& leftAt() {
    static std::unordered_map<long, int64_t> times;
    return times;
}

int64_t nanosOf(clockid_t clock) {
    timespec now{};
    if (::clock_gettime(clock, &now) != 0)
        return -1;
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Another thread's processor-time clock, by its kernel id (as pthread_getcpuclockid makes it:
// the id complemented, shifted, marked as a thread's scheduler clock).
clockid_t cpuClockOf(long thread) {
    constexpr clockid_t kThreadSchedulerClock = 6;
    return static_cast<clockid_t>((~static_cast<clockid_t>(thread)) * 8) | kThreadSchedulerClock;
}

thread_local int readDepth = 0;
thread_local bool registered = false;

// Where a thread answers the question where it is: its frames, written by its signal handler.
constexpr int kFrames = 48;
struct Capture {
    long tid = 0;  // the thread asked
    std::atomic<bool> answered{false};
    int depth = 0;
    void* frames[kFrames];
};
// Used in turn: a thread that answers after its writer stopped waiting writes into a capture
// nobody reads any more.
constexpr size_t kCaptures = 32;
std::array<Capture, kCaptures> captures;
size_t nextCapture = 0;
std::atomic<Capture*> asked{nullptr};

void answer(int) {
    const int saved = errno;
    Capture* capture = asked.load();
    // Only the thread asked answers: another one's late answer to an earlier question is dropped.
    if (capture && capture->tid == threadId() &&
        asked.compare_exchange_strong(capture, nullptr)) {
        capture->depth = backtrace(capture->frames, kFrames);
        capture->answered.store(true, std::memory_order_release);
    }
    errno = saved;
}

int askSignal() {
    return SIGRTMIN + 3;
}

void installHandler() {
    static const bool installed = [] {
        // The first backtrace() loads the unwinder, which a signal handler must not do.
        void* frame[1];
        backtrace(frame, 1);
        struct sigaction action {};
        action.sa_handler = answer;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(askSignal(), &action, nullptr) == 0;
    }();
    (void)installed;
}

void write(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kMayAsk = false;  // it defers signals to points of its own, often too late
#else
constexpr bool kMayAsk = true;
#endif

}  // namespace

namespace detail {

int& depth() {
    return readDepth;
}

void enter() {
    if (readDepth++ != 0 || !ReadWatch::on())
        return;
    const std::lock_guard<std::mutex> guard(registryMutex);
    registry().push_back(threadId());
    registered = true;
}

void leave() {
    if (readDepth == 0 || --readDepth != 0 || !registered)
        return;
    registered = false;
    const int64_t used = nanosOf(CLOCK_THREAD_CPUTIME_ID);
    const std::lock_guard<std::mutex> guard(registryMutex);
    leftAt()[threadId()] = used;
    auto& readers = registry();
    auto it = std::find(readers.begin(), readers.end(), threadId());
    if (it != readers.end())
        readers.erase(it);
}

}  // namespace detail

void setOn(bool on) {
    detail::on.store(on, std::memory_order_relaxed);
}

int readers() {
    const std::lock_guard<std::mutex> guard(registryMutex);
    return static_cast<int>(registry().size());
}

std::vector<ReaderClock> readerClocks() {
    std::vector<ReaderClock> clocks;
    const std::lock_guard<std::mutex> guard(registryMutex);
    for (const long reader : registry()) {
        const int64_t used = nanosOf(cpuClockOf(reader));
        if (used >= 0)
            clocks.push_back({reader, used});
    }
    return clocks;
}

int64_t cpuAtLastLeave(long thread) {
    const std::lock_guard<std::mutex> guard(registryMutex);
    const auto found = leftAt().find(thread);
    return found == leftAt().end() ? -1 : found->second;
}

int reportReaders(int fd) {
    // Asked without the registry's mutex: a reader that ends its read meanwhile must not wait
    // for the report, nor the writer for it.
    std::vector<long> readers;
    {
        const std::lock_guard<std::mutex> guard(registryMutex);
        readers = registry();
    }
    static std::mutex reportMutex;  // one report at a time: they share the captures
    const std::lock_guard<std::mutex> guard(reportMutex);
    if (kMayAsk)
        installHandler();
    const long self = threadId();
    int met = 0;
    for (const long reader : readers) {
        if (reader == self)
            continue;
        ++met;
        write(fd, "  reading thread " + std::to_string(reader) + ":\n");
        if (!kMayAsk) {
            write(fd, "    (no stack under the thread sanitizer)\n");
            continue;
        }
        Capture& capture = captures[nextCapture++ % kCaptures];
        capture.answered.store(false, std::memory_order_relaxed);
        capture.tid = reader;
        asked.store(&capture);
        bool answered = false;
        if (::syscall(SYS_tgkill, ::getpid(), reader, askSignal()) == 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!(answered = capture.answered.load(std::memory_order_acquire)) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        asked.store(nullptr);
        if (answered)
            backtrace_symbols_fd(capture.frames, capture.depth, fd);
        else
            write(fd, "    (no answer: its read has ended, or it cannot take signals now)\n");
    }
    write(fd, "  the waiting thread:\n");
    void* frames[kFrames];
    backtrace_symbols_fd(frames, backtrace(frames, kFrames), fd);
    return met;
}

}  // namespace moxel::format::ReadWatch
