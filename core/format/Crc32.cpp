#include "Crc32.h"

#include <isa-l/crc.h>

namespace moxel {

uint32_t crc32(const void* bytes, size_t length) {
    // zlib's CRC-32, computed by ISA-L, which takes a 64-byte Block header in a fraction of
    // zlib's time; it guards every Block header read and written.
    return crc32_gzip_refl(0, static_cast<const unsigned char*>(bytes), length);
}

}  // namespace moxel
