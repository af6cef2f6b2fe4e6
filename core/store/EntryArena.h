#pragma once

// Where the entries of a load are made. A load builds every entry of the book at once, on several
// threads; made one by one on the heap, a million entries cost a million allocations and, on this
// machine's kind, a page fault for every few of them. Inside a Scope, make() takes the entry and
// its shared count from the thread's arena instead: large pieces of memory (BulkMemory.h), cut
// in order. An arena is given back when its last entry is gone, so the entries still live and
// die one by one for their owners; outside a Scope, make() is std::make_shared.
//
// The pieces are aligned to kSegment and every kSegment bytes of them begin with the arena's
// address, which no entry straddles: an entry finds its arena from its own address, so its
// shared count holds no allocator (8 bytes an entry).

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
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

    // Memory for the arenas of one load, its pages touched ahead on threads of its own while the
    // body is still being read: the entries are built only after it, and every page they first
    // touch would cost them a fault then. While it lives, arenas (of any thread) cut their pieces
    // from it; what none took is given back when it ends. A guess too small costs nothing but
    // the faults it would have saved.
    class Ahead {
      public:
        // Touches `bytes` of memory on `threads` threads, starting at once.
        Ahead(size_t bytes, unsigned threads);
        ~Ahead();
        Ahead(const Ahead&) = delete;
        Ahead& operator=(const Ahead&) = delete;
        // Stops touching, once the threads that build the entries are about to start.
        void stop();

      private:
        friend class EntryArena;
        // A piece of `bytes`, aligned as arenas need; null when too little is left.
        std::byte* take(size_t bytes);
        void touch();

        std::byte* bytes_ = nullptr;
        size_t size_ = 0;
        size_t taken_ = 0;  // guarded by the mutex that installs the Ahead
        std::atomic<size_t> touchAt_{0};
        std::atomic<bool> stopped_{false};
        std::vector<std::thread> touchers_;
    };

    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        // A type too large for a segment's room is made on the heap, as outside a Scope.
        if constexpr (sizeof(T) <= kLargestEntry) {
            if (current())
                return std::allocate_shared<T>(Allocator<T>(), std::forward<Args>(args)...);
        }
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

  private:
    static constexpr size_t kSegment = size_t{64} << 10;
    static constexpr size_t kLargestEntry = kSegment / 16;

    // Holds nothing: it takes from the thread's arena and gives back to the arena of the address.
    template <class T>
    struct Allocator {
        using value_type = T;
        Allocator() = default;
        template <class U>
        Allocator(const Allocator<U>&) {}
        // REQUIRES: inside a Scope.
        T* allocate(size_t n) {
            return static_cast<T*>(current()->allocate(n * sizeof(T), alignof(T)));
        }
        void deallocate(T* p, size_t) noexcept { owner(p)->release(); }
        template <class U>
        friend bool operator==(const Allocator&, const Allocator<U>&) {
            return true;
        }
    };
    static_assert(std::is_empty_v<Allocator<std::byte>>);

    EntryArena() = default;
    ~EntryArena();
    static EntryArena* current();
    // The arena that made `p`.
    static EntryArena* owner(const void* p) noexcept;
    // REQUIRES: called on the thread whose Scope made the arena, while it lives; `bytes` and
    // `alignment` leave room for the arena's address in a segment.
    void* allocate(size_t bytes, size_t alignment);
    // One object gone, or the Scope; the last of them frees the arena.
    void release() noexcept;
    // Starts the next segment: in the rest of the last piece, else in a new one.
    void startSegment();

    struct Chunk {
        std::byte* bytes;
        size_t size;
        bool ahead;  // cut from an Ahead, a mapping of its own
    };
    std::atomic<size_t> live_{1};  // the objects made here, and the Scope while it lasts
    std::vector<Chunk> chunks_;
    std::byte* next_ = nullptr;
    std::byte* segmentEnd_ = nullptr;
    std::byte* chunkEnd_ = nullptr;
};

}  // namespace moxel
