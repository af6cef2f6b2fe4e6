#pragma once

// A long read of the book that gives way to a writer. A build that its caller can run again (a
// page's rows on a worker) marks its thread with a GiveWayScope; while it holds the book's read
// lock, the lock notes on the thread the count of writers waiting for it, and the build's loops
// call giveWayPoint(), which throws GaveWay once one waits. Unwinding drops the read lock, the
// writer goes ahead within a few milliseconds, and the caller waits for it and runs the build
// again on the new content. A read on a thread without the mark (the window's own, a save) is
// never interrupted. forRanges hands the mark on to its ranges, so that a build spread over
// several threads gives way on all of them.
//
// The walks every build makes take the steps themselves (giveWayStep): the store's tables as they
// are iterated, every row made, every row's cells filled, the comparisons of a sort of a build's
// rows. A new loop over entries or rows thus reaches a point every few microseconds without a
// call of its own. Code that changes what other reads share (a cache kept under the read lock)
// and would be left half done by a throw holds a NotGivingWay for that stretch.

#include <atomic>
#include <exception>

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
    int kept = 0;   // NotGivingWay stretches open: no point throws
    // Steps left until giveWayStep looks at the lock.
    unsigned countdown = 1;
};

// Steps between two looks at the lock: a step is a row made or filled, an entry walked, a
// comparison of a sort, each well under a microsecond to a few.
inline constexpr unsigned kStepsPerLook = 64;

inline GiveWayState& giveWayState() {
    static thread_local GiveWayState state;
    return state;
}

// Throws GaveWay when this thread's read may give way and a writer waits for the book. Never
// while an exception unwinds (a destructor that walks), nor inside a NotGivingWay.
inline void giveWayPoint() {
    const GiveWayState& state = giveWayState();
    if (((state.held && state.held->load(std::memory_order_relaxed) > 0) ||
         (state.inherited && state.inherited->load(std::memory_order_relaxed) > 0)) &&
        state.kept == 0 && std::uncaught_exceptions() == 0)
        throw GaveWay{};
}

// One step of a walk: every kStepsPerLook steps, a giveWayPoint. Cheap enough for the innermost
// loops (a count on the thread).
inline void giveWayStep() {
    GiveWayState& state = giveWayState();
    if (--state.countdown != 0)
        return;
    state.countdown = kStepsPerLook;
    giveWayPoint();
}

// A stretch that changes what other reads share (a kept cache), which a throw would leave half
// changed: no point inside it throws, on this thread or on the ranges it starts.
class NotGivingWay {
  public:
    NotGivingWay() { ++giveWayState().kept; }
    ~NotGivingWay() { --giveWayState().kept; }
    NotGivingWay(const NotGivingWay&) = delete;
    NotGivingWay& operator=(const NotGivingWay&) = delete;
};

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
        state = GiveWayState{from.allowed, nullptr, from.held ? from.held : from.inherited, 0,
                             from.kept};
    }
    ~GiveWayInherited() { giveWayState() = saved_; }
    GiveWayInherited(const GiveWayInherited&) = delete;
    GiveWayInherited& operator=(const GiveWayInherited&) = delete;

  private:
    GiveWayState saved_;
};

}  // namespace moxel::format
