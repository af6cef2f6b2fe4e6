#pragma once

// A long read of the book that gives way to a writer. A build that its caller can run again (a
// page's rows on a worker) marks its thread with a GiveWayScope; while it holds the book's read
// lock, the lock notes on the thread the count of writers waiting for it, and the build's loops
// call giveWayPoint(), which throws GaveWay once one waits. Unwinding drops the read lock, the
// writer goes ahead within a few milliseconds, and the caller waits for it and runs the build
// again on the new content. A read on a thread without the mark (the window's own, a save) is
// never interrupted. forRanges hands the mark on to its ranges, so that a build spread over
// several threads gives way on all of them.

#include <atomic>

namespace moxel::format {

// Thrown where a read gives way. Not a std::exception: handlers of failures let it pass.
struct GaveWay {};

struct GiveWayState {
    bool allowed = false;
    // Writers waiting for the lock whose read this thread holds (held), or whose read the thread
    // that started this range holds (inherited); null when none.
    const std::atomic<int>* held = nullptr;
    const std::atomic<int>* inherited = nullptr;
    int depth = 0;  // reads of the held lock this thread has taken and not yet dropped
};

inline GiveWayState& giveWayState() {
    static thread_local GiveWayState state;
    return state;
}

// Throws GaveWay when this thread's read may give way and a writer waits for the book.
inline void giveWayPoint() {
    const GiveWayState& state = giveWayState();
    if ((state.held && state.held->load(std::memory_order_relaxed) > 0) ||
        (state.inherited && state.inherited->load(std::memory_order_relaxed) > 0))
        throw GaveWay{};
}

// Marks the thread's reads as ones that may give way, for the scope's life.
class GiveWayScope {
  public:
    GiveWayScope() : saved_(giveWayState()) {
        GiveWayState marked;
        marked.allowed = true;
        giveWayState() = marked;
    }
    ~GiveWayScope() { giveWayState() = saved_; }
    GiveWayScope(const GiveWayScope&) = delete;
    GiveWayScope& operator=(const GiveWayScope&) = delete;

  private:
    GiveWayState saved_;
};

// On a range's thread: the state of the thread that started the ranges, for the scope's life.
class GiveWayInherited {
  public:
    explicit GiveWayInherited(const GiveWayState& from) : saved_(giveWayState()) {
        GiveWayState& state = giveWayState();
        state = GiveWayState{from.allowed, nullptr, from.held ? from.held : from.inherited, 0};
    }
    ~GiveWayInherited() { giveWayState() = saved_; }
    GiveWayInherited(const GiveWayInherited&) = delete;
    GiveWayInherited& operator=(const GiveWayInherited&) = delete;

  private:
    GiveWayState saved_;
};

}  // namespace moxel::format
