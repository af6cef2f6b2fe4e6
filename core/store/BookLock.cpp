#include "store/BookLock.h"

#include <memory>
#include <vector>

#include "format/GiveWay.h"
#include "store/FreedAfterRead.h"

namespace moxel {

namespace {
// What this thread's builds left when they gave way (store/FreedAfterRead.h), freed when the
// thread drops its read.
thread_local std::vector<std::shared_ptr<void>> leftovers;
}  // namespace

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
    std::unique_lock<std::mutex> guard(mutex_);
    waiting_.fetch_add(1, std::memory_order_release);
    changed_.wait(guard, [this] { return !writing_ && readers_ == 0; });
    waiting_.fetch_sub(1, std::memory_order_release);
    writing_ = true;
}

void BookLock::unlock() {
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        writing_ = false;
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
}

void BookLock::unlock_shared() {
    format::GiveWayState& state = format::giveWayState();
    const bool dropped = state.allowed && state.held == &waiting_ && --state.depth == 0;
    if (dropped)
        state.held = nullptr;
    bool last = false;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        last = --readers_ == 0;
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
