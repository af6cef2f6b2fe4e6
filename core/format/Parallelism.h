#pragma once

// When reading and writing large books spreads over several threads. The defaults suit real
// machines; tests lower them so that small books on two cores take the threaded paths too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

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

// Runs f(begin, end) over [0, n) split into `threads` contiguous ranges, one thread each, and
// waits for them all. An exception in a range (say, memory running out) is thrown again here,
// after every thread has ended, rather than ending the process.
template <class F>
void forRanges(size_t n, unsigned threads, F&& f) {
    if (threads <= 1) {
        f(size_t{0}, n);
        return;
    }
    const size_t step = (n + threads - 1) / threads;
    std::vector<std::exception_ptr> failures((n + step - 1) / step);
    std::vector<std::thread> running;
    auto joinAll = [&] {
        for (auto& t : running) t.join();
    };
    for (size_t begin = 0; begin < n; begin += step) {
        auto range = [&f, &failures, begin, end = std::min(n, begin + step), step] {
            try {
                f(begin, end);
            } catch (...) {
                failures[begin / step] = std::current_exception();
            }
        };
        try {
            running.emplace_back(range);
        } catch (...) {
            joinAll();  // no thread may outlive what it works on
            throw;
        }
    }
    joinAll();
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace moxel::format
