#pragma once

// Memory for the store's bulk structures (the nodes of its large maps, the entries of a load).
// This machine's kind pays dearly for every page first touched; a large piece is therefore
// mapped on its own and asks for large pages, so that a million entries cost a few hundred page
// faults rather than a few hundred thousand. Small pieces come from the heap as usual.

#include <cstddef>

namespace moxel {

// At least `bytes` bytes, aligned for any object; throws std::bad_alloc when none are left.
void* allocateBulk(size_t bytes);
// REQUIRES: `bytes` as given to allocateBulk for `p`.
void freeBulk(void* p, size_t bytes) noexcept;

// For the large working arrays of a load, which live only while it runs: mapped on their own,
// they go back to the system when freed, where the heap would keep their pages resident beside
// the books for the life of the process. Only the pages written become resident, so reserving
// the most that may be needed costs nothing.
template <class T>
struct BulkAllocator {
    using value_type = T;
    BulkAllocator() = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(allocateBulk(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { freeBulk(p, n * sizeof(T)); }
    template <class U>
    friend bool operator==(const BulkAllocator&, const BulkAllocator<U>&) {
        return true;
    }
};

}  // namespace moxel
