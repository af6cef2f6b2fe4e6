// The reader of compressed bodies, on the calling thread, into space reserved up front and then
// decoded, and on the path where inflating and decoding overlap: the same Blocks, the same
// refusals with the same reasons.

#include "format/BodyReader.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "format/Bytes.h"
#include "format/Threaded.h"
#include "format/ZlibStream.h"

namespace moxel::format {
namespace {

// Random enough that deflate leaves it large.
std::string noisyBody(size_t blocks) {
    // The fixed seed gives the same bytes on each run, so the damage done to the packed body below
    // falls on the same data.
    std::mt19937_64 random(7);
    std::string body;
    for (size_t i = 1; i <= blocks; ++i) {
        Block b;
        b.setEntryId(static_cast<int64_t>(i));
        b.setKey(b.entryId());
        b.setEntryType(999);
        b.setStamp(static_cast<int64_t>(i) * 10);
        // Lengths run from 900 to 1099, so Blocks start at uneven distances. 600 Blocks carry
        // 599,700 bytes of noise in all.
        std::string noise(900 + i % 200, '\0');
        for (auto& c : noise) c = static_cast<char>(random());
        b.fields[9] = "entry " + std::to_string(i);
        b.fields[100] = noise;
        Block::writeTo(b, body);
    }
    return body;
}

// A failed deflate is recorded but does not stop the test, and whatever was written is still
// returned.
std::string compressed(const std::string& body) {
    std::ostringstream out;
    EXPECT_EQ(deflateStream(body, out), 0);
    return out.str();
}

// kCommitted: with cores enough that threads of their own commit the inflater's pages.
enum class Path { kSerial, kReserved, kThreaded, kCommitted };

const char* nameOf(Path path) {
    switch (path) {
        case Path::kSerial: return "serial";
        case Path::kReserved: return "reserved";
        case Path::kCommitted: return "committed";
        // Leaves the switch for the return below it. Without a default label, a compiler that
        // checks switches can point out a Path added later and not named here.
        case Path::kThreaded: break;
    }
    return "threaded";
}

// GoogleTest finds this by the namespace of Path and prints the name in place of the raw bytes of
// the value.
void PrintTo(Path path, std::ostream* os) { *os << nameOf(path); }

class ParallelBodyReader : public ::testing::TestWithParam<Path> {
protected:
    Parallelism parallelism() const {
        switch (GetParam()) {
            case Path::kSerial: return test::serial();
            case Path::kReserved: {
                // Still serial, but with the size threshold at one byte, so that even the tiny
                // bodies of these tests reach it.
                Parallelism p = test::serial();
                p.minPipelineBytes = 1;
                return p;
            }
            case Path::kCommitted: return test::threadedEverywhere(5);
            case Path::kThreaded: break;
        }
        return test::threadedEverywhere();
    }
    // The input stream ends with this call, so a test that looks at what is left behind the body
    // has to open its own.
    Status read(const std::string& packed, BlockList& blocks) const {
        std::istringstream in(packed);
        return readBody(in, format::Crc::kChecked, blocks, parallelism());
    }
};

TEST_P(ParallelBodyReader, ABodyDecodesAsTheWholeDoes) {
    const std::string body = noisyBody(600);
    // The body is followed by other data in the same stream. The reader must stop right behind the
    // zlib data: bytes it took too many and did not give back would be missing from the rest read
    // below.
    std::istringstream in(compressed(body) + "trailing bytes");
    BlockList blocks;
    ASSERT_TRUE(readBody(in, format::Crc::kChecked, blocks, parallelism()).ok());
    ASSERT_EQ(blocks.size(), 600u);
    std::string again;
    for (const auto& b : blocks) Block::writeTo(*b, again);
    EXPECT_TRUE(again == body);
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "trailing bytes");
}

TEST_P(ParallelBodyReader, DamageIsRefusedWithItsReason) {
    const std::string body = noisyBody(600);
    const std::string packed = compressed(body);
    std::string corrupt = packed;
    // Two neighbouring bytes a third of the way in are changed, which leaves the zlib header and
    // the packed length as they were.
    corrupt[packed.size() / 3] ^= 0x5A;
    corrupt[packed.size() / 3 + 1] ^= 0x5A;
    std::string crc = body;
    // Changed before packing, so the zlib stream itself is sound and inflates fully; the checksum
    // of the first Block's header has to catch it.
    crc[5] ^= 0x01;
    // The reason here is a fragment to be found in the full text, since the byte numbers in it
    // depend on the packed data.
    struct Case {
        const char* what;
        std::string packed;
        const char* reason;
    };
    const Case cases[] = {
        {"zlib stream cut short", packed.substr(0, packed.size() - 100),
         "before its zlib stream does"},
        {"corrupt zlib data", corrupt, "the compressed body is damaged at byte"},
        {"last Block cut short", compressed(body.substr(0, body.size() - 7)),
         "bytes at byte"},  // "the body ends at byte N inside a Block of M bytes at byte S"
        {"last Block header cut short",
         compressed(body + std::string(10, '\x01')), "inside a Block header (10 of 64 bytes)"},
        {"header checksum", compressed(crc), "the header checksum of the Block at byte 0"},
        {"not zlib at all", "xyz", "the compressed body"},
    };
    for (const Case& c : cases) {
        // Two null entries stand for earlier content. The list must still hold just these after a
        // refusal, even where many Blocks decoded well before the damage.
        BlockList blocks(2);
        const Status s = read(c.packed, blocks);
        EXPECT_EQ(s.code(), DbResult::DamagedBody) << c.what;
        EXPECT_NE(s.reason().find(c.reason), std::string::npos) << c.what << ": " << s.toString();
        EXPECT_EQ(blocks.size(), 2u) << c.what;
    }
}

TEST_P(ParallelBodyReader, ABombIsRefusedBeyondItsBound) {
    // 64 MiB of zeros, some 280 KB packed: far more than those bytes may honestly hold.
    std::string zeros(64 << 20, '\0');
    const std::string packed = compressed(zeros);
    // Gives back the 64 MiB before the read, so that they need not be held beside what the reader
    // itself allocates.
    zeros.clear();
    zeros.shrink_to_fit();
    BlockList blocks;
    const Status s = read(packed, blocks);
    EXPECT_EQ(s.code(), DbResult::DamagedBody);
    EXPECT_NE(s.reason().find("the body inflates beyond"), std::string::npos) << s.toString();
    // The refusal has to come early: with some 280 KB packed, before about 70 KB, and not after
    // all of it has been inflated.
    EXPECT_LT(*s.offset(), packed.size() / 4) << s.toString();
}

TEST_P(ParallelBodyReader, SmallBodies) {
    BlockList blocks;
    ASSERT_TRUE(read(compressed(noisyBody(3)), blocks).ok());
    EXPECT_EQ(blocks.size(), 3u);
    // Emptied so that the check below sees only what the second read adds. An empty body still
    // packs to a complete zlib stream, and reading it succeeds with no Blocks.
    blocks.clear();
    EXPECT_TRUE(read(compressed(""), blocks).ok());
    EXPECT_TRUE(blocks.empty());
}

// Each test runs once for each Path. GoogleTest needs the suffixes to be unique and made of
// letters, digits or underscores, which the texts of nameOf() are.
INSTANTIATE_TEST_SUITE_P(OneAndSeveralThreads, ParallelBodyReader,
                         ::testing::Values(Path::kSerial, Path::kReserved, Path::kThreaded,
                                           Path::kCommitted),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

}  // namespace
}  // namespace moxel::format
