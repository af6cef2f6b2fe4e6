#include "BulkMemory.h"

#include <sys/mman.h>

#include <new>

namespace moxel {

namespace {

// From here on a piece is mapped on its own: the size of one large page.
constexpr size_t kMapped = size_t{2} << 20;

}  // namespace

void* allocateBulk(size_t bytes) {
    if (bytes < kMapped)
        return ::operator new(bytes);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    // Large pages where the system offers them; without, small ones.
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

void freeBulk(void* p, size_t bytes) noexcept {
    if (bytes < kMapped) {
        ::operator delete(p);
        return;
    }
    munmap(p, bytes);
}

}  // namespace moxel
