#include "format/BulkMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace moxel {
namespace {

// Pieces from the heap and mapped ones, with alignments below, at and above a page: each starts
// at its multiple and every byte of it can be written.
TEST(BulkMemoryTest, AlignedPiecesStartAtTheirMultiple) {
    const size_t sizes[] = {64 << 10, (1 << 20) + 8, kMappedFrom, (4 << 20) + 123};
    const size_t alignments[] = {16, 4096, 64 << 10, 2 << 20};
    for (size_t bytes : sizes) {
        for (size_t alignment : alignments) {
            void* p = allocateAligned(bytes, alignment);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << bytes << " " << alignment;
            std::memset(p, 0x5A, bytes);
            EXPECT_EQ(static_cast<unsigned char*>(p)[bytes - 1], 0x5A);
            freeAligned(p, bytes, alignment);
        }
    }
}

}  // namespace
}  // namespace moxel
