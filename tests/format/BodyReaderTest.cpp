#include "BodyReader.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "Bytes.h"
#include "ZlibStream.h"

namespace moxel::format {
namespace {

// A body large enough, and random enough, that its compressed form takes the path on which
// inflating and decoding overlap (on a machine with three or more cores).
std::string largeBody(size_t blocks) {
    std::mt19937_64 random(7);
    std::string body;
    for (size_t i = 1; i <= blocks; ++i) {
        Block b;
        b.key = b.entryId = static_cast<int64_t>(i);
        b.entryType = 999;
        b.stamp = static_cast<int64_t>(i) * 10;
        std::string noise(900 + i % 200, '\0');
        for (auto& c : noise) c = static_cast<char>(random());
        b.fields[9] = "entry " + std::to_string(i);
        b.fields[100] = noise;
        Block::writeTo(b, body);
    }
    return body;
}

std::string compressed(const std::string& body) {
    std::ostringstream out;
    EXPECT_EQ(deflateStream(body, out), 0);
    return out.str();
}

TEST(BodyReader, ALargeBodyDecodesAsTheWholeDoes) {
    const std::string body = largeBody(6000);
    const std::string packed = compressed(body) + "trailing bytes";
    ASSERT_GT(packed.size(), 4u << 20);
    std::istringstream in(packed);
    std::vector<BlockPtr> blocks;
    ASSERT_TRUE(readBody(in, true, blocks).ok());
    std::vector<BlockPtr> expected;
    ASSERT_TRUE(decodeBlocks(body, true, expected).ok());
    ASSERT_EQ(blocks.size(), expected.size());
    std::string again;
    for (const auto& b : blocks) Block::writeTo(*b, again);
    EXPECT_TRUE(again == body);
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "trailing bytes");
}

TEST(BodyReader, DamageIsRefused) {
    const std::string body = largeBody(6000);
    const std::string packed = compressed(body);
    std::string corrupt = packed;
    corrupt[packed.size() / 3] ^= 0x5A;
    corrupt[packed.size() / 3 + 1] ^= 0x5A;
    // A body whose last Block is cut short inflates fine but is not whole.
    const std::string shortBody = compressed(body.substr(0, body.size() - 7));
    for (const std::string& bad :
         {packed.substr(0, packed.size() - 100), corrupt, shortBody, std::string("xyz")}) {
        std::istringstream in(bad);
        std::vector<BlockPtr> blocks;
        EXPECT_FALSE(readBody(in, true, blocks).ok());
    }
}

TEST(BodyReader, SmallBodies) {
    const std::string body = largeBody(3);
    std::istringstream in(compressed(body));
    std::vector<BlockPtr> blocks;
    ASSERT_TRUE(readBody(in, true, blocks).ok());
    EXPECT_EQ(blocks.size(), 3u);
    std::istringstream empty(compressed(""));
    blocks.clear();
    EXPECT_TRUE(readBody(empty, true, blocks).ok());
    EXPECT_TRUE(blocks.empty());
}

}  // namespace
}  // namespace moxel::format
