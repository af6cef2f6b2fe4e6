#pragma once

// Memory for bulk structures (a load's working lists and the entries it makes, a reader's
// batches). This machine's kind pays dearly for every page first touched; a large piece is
// therefore mapped on its own and asks for large pages, so that a million entries cost a few
// hundred page faults rather than a few hundred thousand. Small pieces come from the heap as
// usual. Kept in the format layer, whose reader needs it too; the model uses the same one.

#include <cstddef>

namespace moxel {

// From here on a piece is mapped on its own: the size of one large page.
inline constexpr size_t kMappedFrom = size_t{2} << 20;

// At least `bytes` bytes, aligned for any object, mapped on their own from `mappedFrom` bytes
// up; throws std::bad_alloc when none are left.
void* allocateBulk(size_t bytes, size_t mappedFrom = kMappedFrom);
// REQUIRES: `bytes` and `mappedFrom` as given to allocateBulk for `p`.
void freeBulk(void* p, size_t bytes, size_t mappedFrom = kMappedFrom) noexcept;

// As allocateBulk, starting at a multiple of `alignment` (a power of two), so that whatever
// lies inside can find the piece's start from its own address.
void* allocateAligned(size_t bytes, size_t alignment);
// REQUIRES: `bytes` and `alignment` as given to allocateAligned for `p`.
void freeAligned(void* p, size_t bytes, size_t alignment) noexcept;

// Makes the pages of a piece resident, so that its writer finds them ready; a large page takes
// one fault. Safe while other threads write the piece: the bytes in it stay as they are.
void commitPages(void* p, size_t bytes) noexcept;

// For the large working arrays of a load, which live only while it runs: mapped on their own,
// they go back to the system when freed, where the heap would keep their pages resident beside
// the books for the life of the process. Only the pages written become resident, so reserving
// the most that may be needed costs nothing. MappedFrom 0 maps every piece: for the many
// smaller pieces of one job that would otherwise stay resident in the heap after it, scattered
// among what lives on.
template <class T, size_t MappedFrom = kMappedFrom>
struct BulkAllocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = BulkAllocator<U, MappedFrom>;
    };
    BulkAllocator() = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U, MappedFrom>&) {}
    T* allocate(size_t n) { return static_cast<T*>(allocateBulk(n * sizeof(T), MappedFrom)); }
    void deallocate(T* p, size_t n) noexcept { freeBulk(p, n * sizeof(T), MappedFrom); }
    template <class U>
    friend bool operator==(const BulkAllocator&, const BulkAllocator<U, MappedFrom>&) {
        return true;
    }
};

}  // namespace moxel
