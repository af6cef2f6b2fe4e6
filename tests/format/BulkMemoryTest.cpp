#include "format/BulkMemory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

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

// A mapped piece committed whole, and in parts that end inside a page: every page of it is
// resident afterwards, and the bytes written before, and by another thread meanwhile, stay.
TEST(BulkMemoryTest, CommittedPagesAreResidentAndKeepTheirBytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = (8 << 20) + 3 * page;
    struct Case {
        const char* name;
        size_t step;  // committed in calls of this many bytes
    };
    const Case cases[] = {{"whole", bytes},
                          {"large pages", 2 << 20},
                          {"inside pages", page + 17},
                          {"short of a page", page - 100}};
    for (const Case& c : cases) {
        auto* piece = static_cast<unsigned char*>(allocateBulk(bytes));
        const size_t pages = bytes / page;
        // The first half written before, the second half while the pages are committed.
        for (size_t i = 0; i < pages / 2; ++i) piece[i * page] = static_cast<unsigned char>(i | 1);
        std::thread writer([&] {
            for (size_t i = pages / 2; i < pages; ++i)
                std::atomic_ref<unsigned char>(piece[i * page])
                    .store(static_cast<unsigned char>(i | 1), std::memory_order_relaxed);
        });
        for (size_t at = 0; at < bytes; at += c.step)
            commitPages(piece + at, std::min(c.step, bytes - at));
        writer.join();
        std::vector<unsigned char> resident(pages);
        ASSERT_EQ(mincore(piece, bytes, resident.data()), 0) << c.name;
        size_t missing = 0;
        size_t changed = 0;
        for (size_t i = 0; i < pages; ++i) {
            missing += (resident[i] & 1) == 0;
            changed += piece[i * page] != static_cast<unsigned char>(i | 1);
        }
        for (size_t at = 0; at < bytes; ++at) changed += at % page != 0 && piece[at] != 0;
        EXPECT_EQ(missing, 0u) << c.name;
        EXPECT_EQ(changed, 0u) << c.name;
        freeBulk(piece, bytes);
    }
}

}  // namespace
}  // namespace moxel
