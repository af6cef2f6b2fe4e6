/*
 * Checks the two checksums and the string splitter against fixed results, and the CRC-32 also
 * against zlib over many lengths and offsets. The tests share no state and can run in any order.
 */
#include "base/Checksums.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace moxel {
namespace {

TEST(Checksums, Crc32ReferenceValues) {
    EXPECT_EQ(crc32("", 0), 0u);
    EXPECT_EQ(crc32("abc", 3), 0x352441C2u);
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);  // the published check value
}

// Every length and alignment around a Block header's gives zlib's CRC.
TEST(Checksums, Crc32IsZlibsAtEveryLengthAndOffset) {
    std::string bytes(600, '\0');
    // 131 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length = 0; length + offset <= 300; ++length) {
            const auto* p = reinterpret_cast<const Bytef*>(bytes.data() + offset);
            // Inside this namespace the plain name is our function; the leading :: picks zlib's.
            ASSERT_EQ(crc32(p, length), ::crc32(0L, p, static_cast<uInt>(length)))
                << "offset " << offset << ", length " << length;
        }
    }
}

TEST(Checksums, Crc64IsOurOwnVariant) {
    EXPECT_EQ(crc64(""), 0u);
    EXPECT_EQ(crc64("abc"), 0x6C065769A1B6A38Full);
    // The same value as above, in decimal.
    EXPECT_EQ(crc64("abc"), 7784005117152764815ull);
    // Neither CRC-64/XZ nor CRC-64/ECMA-182 of the same bytes.
    EXPECT_NE(crc64("123456789"), 0x995DC9BBDF1939FAull);
    EXPECT_NE(crc64("123456789"), 0x6C40DF5F0B497347ull);
    // Every byte counts, embedded zeros included.
    EXPECT_NE(crc64(std::string("a\0b", 3)), crc64("ab"));
}

struct SplitCase {
    std::string text;
    char delimiter;
    std::vector<std::string> pieces;
};

TEST(Checksums, SplitString) {
    // Empty pieces at the front or in the middle are kept, but one after the last delimiter is
    // dropped, and empty text gives no pieces. Splitting on a newline also removes carriage
    // returns, even inside a line; other delimiters leave them alone.
    const std::vector<SplitCase> cases = {
        {"a,,b", ',', {"a", "", "b"}},
        {",a", ',', {"", "a"}},
        {"a,", ',', {"a"}},
        {"", ',', {}},
        {"x\r\ny\r\n", '\n', {"x", "y"}},
        {"a\rb", '\n', {"ab"}},
        {"a\rb", ',', {"a\rb"}},
        {"a:b:c", ':', {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitString(c.text, c.delimiter), c.pieces) << "text: " << c.text;
    }
}

}  // namespace
}  // namespace moxel
