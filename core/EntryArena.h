#pragma once

// Where the entries of a load are made. A load builds every entry of the book at once, on several
// threads; made one by one on the heap, a million entries cost a million allocations and, on this
// machine's kind, a page fault for every few of them. Inside a Scope, make() takes the entry and
// its shared count from the thread's arena instead: large pieces of memory (BulkMemory.h), cut
// in order. An arena is given back when its last entry is gone, so the entries still live and
// die one by one for their owners; outside a Scope, make() is std::make_shared.

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace moxel {

class EntryArena {
  public:
    // The thread's arena while it lives; an inner Scope has one of its own.
    class Scope {
      public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        EntryArena* outer_;
    };

    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        if (EntryArena* arena = current())
            return std::allocate_shared<T>(Allocator<T>(arena), std::forward<Args>(args)...);
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

  private:
    template <class T>
    struct Allocator {
        using value_type = T;
        explicit Allocator(EntryArena* a) : arena(a) {}
        template <class U>
        Allocator(const Allocator<U>& other) : arena(other.arena) {}
        T* allocate(size_t n) {
            return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T)));
        }
        void deallocate(T*, size_t) noexcept { arena->release(); }
        template <class U>
        friend bool operator==(const Allocator& a, const Allocator<U>& b) {
            return a.arena == b.arena;
        }
        EntryArena* arena;
    };

    EntryArena() = default;
    ~EntryArena();
    static EntryArena* current();
    // REQUIRES: called on the thread whose Scope made the arena, while it lives.
    void* allocate(size_t bytes, size_t alignment);
    // One object gone, or the Scope; the last of them frees the arena.
    void release() noexcept;

    struct Chunk {
        std::byte* bytes;
        size_t size;
    };
    std::atomic<size_t> live_{1};  // the objects made here, and the Scope while it lasts
    std::vector<Chunk> chunks_;
    std::byte* next_ = nullptr;
    size_t left_ = 0;
};

}  // namespace moxel
