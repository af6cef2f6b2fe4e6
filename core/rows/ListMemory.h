#pragma once

// Memory for the links of the rows' child lists (Node::children). A long register links a
// hundred thousand rows under one group, and every pass over the list (the texts, the filter,
// the totals, the view) follows those links. Taken from the heap, they lie where the heap has
// room: after a few reloads of a list with split rows, a fifth of them lay far from the one
// before, and each pass waited on memory for them. Here each thread takes its links in the
// order it makes them from slabs of its own, so a list made in one go lies in order.
//
// A slab is freed when the last link taken from it is, on whichever thread: a link kept long
// keeps its slab (a few kilobytes) with it.

#include <cstddef>
#include <memory>
#include <new>

namespace moxel {

namespace ListMemory {

// The largest link the slabs hand out; larger ones, and arrays, come from the heap.
constexpr size_t kMaxLink = 64;

// `bytes` bytes aligned to `align` (at most 16) from the calling thread's slab.
void* take(size_t bytes, size_t align);
// Gives back a link that take() handed out, on any thread.
void give(void* link) noexcept;
// The slabs not freed yet, on every thread: those a thread takes from and those links keep.
size_t slabsHeld() noexcept;

}  // namespace ListMemory

// The allocator of the child lists: stateless, so every list can splice into every other.
template <class T>
struct ListLinkAllocator {
    using value_type = T;

    ListLinkAllocator() noexcept = default;
    template <class U>
    ListLinkAllocator(const ListLinkAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n == 1 && sizeof(T) <= ListMemory::kMaxLink && alignof(T) <= 16)
            return static_cast<T*>(ListMemory::take(sizeof(T), alignof(T)));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n == 1 && sizeof(T) <= ListMemory::kMaxLink && alignof(T) <= 16)
            ListMemory::give(p);
        else
            std::allocator<T>().deallocate(p, n);
    }

    friend bool operator==(const ListLinkAllocator&, const ListLinkAllocator&) { return true; }
};

}  // namespace moxel
