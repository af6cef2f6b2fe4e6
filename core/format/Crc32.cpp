#include "Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace moxel {

uint32_t crc32(const void* bytes, size_t length) {
    // zlib computes the same CRC, several bytes at a time; it guards every Block header read.
    const auto* p = static_cast<const Bytef*>(bytes);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (length > 0) {
        const uInt n =
            static_cast<uInt>(std::min<size_t>(length, std::numeric_limits<uInt>::max()));
        crc = ::crc32(crc, p, n);
        p += n;
        length -= n;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace moxel
