#pragma once

// What a long pass over many items (the rows of an import) tells as it goes, and how it is
// stopped, from the thread that runs it: the items done so far, for a count that another thread
// shows, and `stop`, which another thread sets and which, seen, ends the pass as far as it came.
// Either may be null.

#include <atomic>
#include <cstddef>

namespace moxel {

struct WorkProgress {
    std::atomic<size_t>* done = nullptr;
    const std::atomic<bool>* stop = nullptr;

    // Items between two counts told and two looks at the stop: a few milliseconds of work.
    static constexpr size_t kStride = 1024;

    // Called with each item's place before its work: every kStride items, tells the count and
    // says whether the pass is to stop.
    bool at(size_t item) const {
        if (item % kStride != 0)
            return false;
        tell(item);
        return stopped();
    }
    void tell(size_t count) const {
        if (done)
            done->store(count, std::memory_order_relaxed);
    }
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
};

}  // namespace moxel
