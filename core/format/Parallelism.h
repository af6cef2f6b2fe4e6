#pragma once

// When reading and writing large books spreads over several threads. The defaults suit real
// machines; tests lower them so that small books on two cores take the threaded paths too.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "GiveWay.h"
#include "ReadWatch.h"

namespace moxel::format {

// The cores this process may run on: those of its CPU affinity, which a container or `taskset`
// narrows while std::thread::hardware_concurrency() still counts the whole machine.
unsigned usableCores();

struct Parallelism {
    // Threads the threaded paths may use: the usable cores, at most 8.
    unsigned cores = std::clamp(usableCores(), 1u, 8u);
    // Blocks decoded, and entries composed, on several threads from this many on.
    size_t minBlocks = 20000;
    // A compressed body this large is inflated into space reserved up front, on a thread of its
    // own while other threads decode the Blocks already inflated...
    uint64_t minPipelineBytes = 4 << 20;
    // ... when the machine has at least this many cores; on one, it is inflated and then decoded.
    unsigned minPipelineCores = 2;
    // Blocks decoded together, which share one array and one count (on that path, handed to a
    // decoder at a time).
    size_t pipelineBatch = 4096;
    // A body this large is deflated in slices of this size on several threads.
    size_t minSlicedDeflate = 8 << 20;
    size_t deflateSlice = 1 << 20;

    // Helper threads, at most `most`, for the cores that the inflater and the scanner of a large
    // body leave idle while it is read: none on a machine with few, where they would compete
    // with the inflater, which the whole read waits for.
    unsigned spareThreads(unsigned most) const {
        return cores >= 4 ? std::min(cores - 2, most) : 0;
    }
    // Those that commit the body's pages ahead of its inflater.
    unsigned committingThreads() const { return spareThreads(3); }

    // The threads to use for `items` Blocks or entries: 1 below the threshold.
    unsigned threadsFor(size_t items) const { return items < minBlocks ? 1 : std::max(1u, cores); }
};

namespace detail {
// Runs call(context, k) for each k in [0, count), each on a thread of its own taken from threads
// kept for the process, and waits for them all. False, having run nothing, in the child of a
// fork, which has none of those threads: the caller then starts threads of its own.
bool runPooled(size_t count, void (*call)(void* context, size_t k), void* context);
}  // namespace detail

// Runs f(begin, end) over [0, n) split into `threads` contiguous ranges, one thread each, and
// waits for them all. An exception in a range (say, memory running out) is thrown again here,
// after every thread has ended, rather than ending the process.
// The threads are kept between calls: starting and ending eight threads costs a millisecond or
// two, and a reload of a long list splits its work several times. Every range still starts at
// once on a thread of its own, as ranges may wait for one another.
template <class F>
void forRanges(size_t n, unsigned threads, F&& f) {
    if (threads <= 1 || n == 0) {
        f(size_t{0}, n);
        return;
    }
    const size_t step = (n + threads - 1) / threads;
    const size_t count = (n + step - 1) / step;
    std::vector<std::exception_ptr> failures(count);
    // A read that may give way does so on every range's thread; the ranges of a read count as
    // reading for the lock's watchdog.
    const GiveWayState caller = giveWayState();
    const bool callerReads = ReadWatch::reading();
    auto range = [&f, &failures, &caller, callerReads, n, step](size_t k) {
        const size_t begin = k * step;
        const GiveWayInherited inherited(caller);
        const ReadWatch::Helping helping(callerReads);
        try {
            f(begin, std::min(n, begin + step));
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    using Range = decltype(range);
    const auto call = [](void* context, size_t k) { (*static_cast<Range*>(context))(k); };
    if (!detail::runPooled(count, call, &range)) {
        std::vector<std::thread> running;
        auto joinAll = [&] {
            for (auto& t : running) t.join();
        };
        for (size_t k = 0; k < count; ++k) {
            try {
                running.emplace_back(range, k);
            } catch (...) {
                joinAll();  // no thread may outlive what it works on
                throw;
            }
        }
        joinAll();
    }
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

// Runs f(thread, begin, end) over [0, n) cut into pieces of `piece` items, on `threads` threads
// numbered from 0, each taking the next piece as it finishes one: on a busy machine, a thread
// held back leaves the rest of its share to the others instead of holding up the whole. A
// thread's pieces come in rising order; one thread alone takes [0, n) at once. Exceptions as
// forRanges.
template <class F>
void forPieces(size_t n, unsigned threads, size_t piece, F&& f) {
    const size_t pieces = piece == 0 ? 1 : (n + piece - 1) / piece;
    if (threads <= 1 || pieces <= 1) {
        f(0u, size_t{0}, n);
        return;
    }
    threads = static_cast<unsigned>(std::min<size_t>(threads, pieces));
    std::atomic<size_t> next{0};
    forRanges(threads, threads, [&](size_t thread, size_t) {
        for (size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            giveWayPoint();
            f(static_cast<unsigned>(thread), p * piece, std::min(n, (p + 1) * piece));
        }
    });
}

}  // namespace moxel::format
