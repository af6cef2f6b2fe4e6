#pragma once

#include <cstddef>

namespace moxel {

// Readers fill buffers of many megabytes in one pass; faulting them in page by page costs more
// than the reading itself (most of all in a virtual machine). For a buffer of 2 MB or more this
// asks the kernel for huge pages and makes the pages resident before the reader fills them. The
// bytes in the buffer stay as they are.
void prepareLargeBuffer(void* data, size_t bytes);

}  // namespace moxel
