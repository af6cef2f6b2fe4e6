#include "LargeBuffer.h"

#include <sys/mman.h>

#include <cstdint>

#include "format/BulkMemory.h"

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
    // Touched by faults, not MADV_POPULATE_WRITE: that holds the process's mapping lock while it
    // fills the buffer, and the window thread's heap waited behind it for up to half a second.
    commitPages(reinterpret_cast<void*>(begin), end - begin);
}

}  // namespace moxel
