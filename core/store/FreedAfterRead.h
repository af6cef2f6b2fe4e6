#pragma once

// What a read that may give way (format/GiveWay.h) has done with, freed after the read rather
// than under it. A build that gives way to a writer unwinds while it still holds the book's read
// lock, and freeing the rows a long register made so far, or a million suggestion texts, takes
// tens of milliseconds, which the writer would spend waiting. The build hands them to the lock
// instead, which frees them on the same thread once that thread's read of the book has been
// dropped. On a thread whose reads do not give way (the window's own) they are freed at once.

#include <exception>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace moxel {

namespace detail {
// Keeps `left` until this thread drops its read of the book that may give way; frees it at once
// when the thread holds no such read (nothing would free it later).
void keepUntilReadDropped(std::shared_ptr<void> left) noexcept;
}  // namespace detail

// Moves the objects' contents aside, to be freed after this thread's read.
template <class... T>
void freeAfterRead(T&&... left) noexcept {
    static_assert((!std::is_lvalue_reference_v<T> && ...), "moved, never copied");
    try {
        detail::keepUntilReadDropped(
            std::make_shared<std::tuple<std::decay_t<T>...>>(std::forward<T>(left)...));
    } catch (...) {
        // No room to move them aside: they are freed where they are.
    }
}

// Declared after a build's objects, under its read: when the build unwinds (it gave way, or
// failed), what the objects hold is moved aside and freed after the read. Otherwise it does
// nothing.
template <class... T>
class FreedAfterRead {
  public:
    explicit FreedAfterRead(T&... kept) : kept_(kept...), unwinding_(std::uncaught_exceptions()) {}
    ~FreedAfterRead() {
        if (std::uncaught_exceptions() > unwinding_)
            std::apply([](T&... each) { freeAfterRead(std::move(each)...); }, kept_);
    }
    FreedAfterRead(const FreedAfterRead&) = delete;
    FreedAfterRead& operator=(const FreedAfterRead&) = delete;

  private:
    std::tuple<T&...> kept_;
    int unwinding_;
};

}  // namespace moxel
