#include "LargeBuffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace moxel {

namespace {
constexpr size_t kThreshold = size_t{2} << 20;
constexpr uintptr_t kPage = 4096;
}  // namespace

void prepareLargeBuffer(void* data, size_t bytes) {
    if (data == nullptr || bytes < kThreshold)
        return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (end <= begin)
        return;
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace moxel
