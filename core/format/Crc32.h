#pragma once

#include <cstddef>
#include <cstdint>

namespace moxel {

// CRC-32 of ISO-HDLC / zlib (reflected 0xEDB88320, init and final xor 0xFFFFFFFF).
// An empty range gives 0.
uint32_t crc32(const void* bytes, size_t length);

}  // namespace moxel
