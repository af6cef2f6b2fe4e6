#include "BulkMemory.h"

#include <sys/mman.h>

#include <new>

namespace moxel {

void* allocateBulk(size_t bytes, size_t mappedFrom) {
    if (bytes < mappedFrom || bytes == 0)
        return ::operator new(bytes);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    // Large pages where the system offers them; without, small ones.
    if (bytes >= kMappedFrom) madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

void freeBulk(void* p, size_t bytes, size_t mappedFrom) noexcept {
    if (bytes < mappedFrom || bytes == 0) {
        ::operator delete(p);
        return;
    }
    munmap(p, bytes);
}

}  // namespace moxel
