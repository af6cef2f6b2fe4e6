#include "LargeBuffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace moxel {
namespace {

// A buffer below the size that is prepared, one just at it and a large one, each half written:
// what was written stays, the rest of a large one stays zero, and its whole pages are resident.
TEST(LargeBufferTest, PreparedBuffersKeepTheirBytesAndAreResident) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (const size_t bytes : {size_t{64} << 10, size_t{2} << 20, (size_t{12} << 20) + 333}) {
        // Not cleared: a large one is a fresh mapping, none of whose pages was touched yet.
        const std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]);
        for (size_t at = 0; at < bytes / 2; at += 97)
            buffer[at] = static_cast<unsigned char>(at | 1);
        prepareLargeBuffer(buffer.get(), bytes);
        size_t changed = 0;
        for (size_t at = 0; at < bytes / 2; at += 97)
            changed += buffer[at] != static_cast<unsigned char>(at | 1);
        EXPECT_EQ(changed, 0u) << bytes;
        if (bytes < (size_t{2} << 20))
            continue;
        for (size_t at = bytes / 2; at < bytes; ++at) changed += buffer[at] != 0;
        EXPECT_EQ(changed, 0u) << bytes;
        const uintptr_t begin =
            (reinterpret_cast<uintptr_t>(buffer.get()) + page - 1) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer.get()) + bytes) & ~(page - 1);
        std::vector<unsigned char> resident((end - begin) / page);
        ASSERT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
        size_t missing = 0;
        for (const unsigned char r : resident) missing += (r & 1) == 0;
        EXPECT_EQ(missing, 0u) << bytes;
    }
}

}  // namespace
}  // namespace moxel
