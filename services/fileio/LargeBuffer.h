#pragma once

#include <cstddef>

namespace moxel {

// Readers fill buffers of many megabytes in one pass; faulting them in page by page costs more
// than the reading itself (most of all in a virtual machine). For a buffer of 2 MB or more this
// asks the kernel for huge pages and fills in its page table at once. Advice only: a kernel that
// declines changes nothing.
void prepareLargeBuffer(void* data, size_t bytes);

}  // namespace moxel
