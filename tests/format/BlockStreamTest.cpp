// A stream of Blocks decoded whole: every kind of damage is refused with its own reason and the
// offset of the first fault, the same on one thread or several.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/Block.h"
#include "format/Bytes.h"
#include "format/Threaded.h"

namespace moxel::format {
namespace {

// The name is the only field, so its length decides the size of the result; the key also serves as
// entry id and, times ten, as stamp.
std::string blockBytes(int64_t key, std::string name) {
    Block b;
    b.setEntryId(key);
    b.setKey(b.entryId());
    b.setEntryType(777);
    b.setStamp(key * 10);
    b.fields[9] = std::move(name);
    std::string out;
    Block::writeTo(b, out);
    return out;
}

// Five Blocks of 64 + 8 + 4 = 76 bytes each.
std::string fiveBlocks() {
    std::string s;
    // Adding 100 keeps the number at three digits, so the names run from "n101" to "n105", four
    // bytes each. A name of another length would shift the offsets that the damage cases compute.
    for (int64_t key = 1; key <= 5; ++key)
        s += blockBytes(key, std::string("n").append(std::to_string(100 + key)));
    return s;
}

// Must agree with what fiveBlocks() writes: Block i, counted from 0, starts at i * 76 and its
// field record at i * 76 + 64.
constexpr size_t kBlockSize = 76;

// One damaged stream and the exact refusal it must give. The reason is compared as a whole text,
// and the offset counts from the start of the stream.
struct DamageCase {
    const char* what;
    std::string stream;
    const char* reason;
    uint64_t offset;
};

std::vector<DamageCase> damageCases() {
    const std::string good = fiveBlocks();
    std::string crc = good;
    // One flipped bit in the header of the third Block, which starts at byte 152. The checksum is
    // not computed anew, so it no longer fits.
    crc[2 * kBlockSize + 5] ^= 0x01;
    std::string idZero = good;
    // The field id takes the first four bytes of the record, here at 3 * 76 + 64 = 292. The header
    // stays as it was, so its checksum still matches and the field check has to refuse.
    idZero.replace(3 * kBlockSize + 64, 4, std::string(4, '\0'));
    std::string longField = good;
    // The length follows the id, at byte 144, and its low byte goes from 4 to 9: 8 + 9 = 17 bytes
    // would not fit in 12. The refusal names the start of the record, byte 140.
    longField[kBlockSize + 64 + 4] = 9;  // 9 bytes in a field area of 12
    std::string twoFaults = crc;
    // Built on the damaged third Block, with the fifth damaged the same way. Whichever thread
    // meets its fault first, the one at byte 152 has to be reported.
    twoFaults[4 * kBlockSize + 5] ^= 0x01;
    // For the two streams cut short, the reason names the byte where the data ends, 304 + 30 = 334
    // and 304 + 70 = 374, while the offset is the start of the unfinished Block, 304.
    return {
        {"header cut short", good.substr(0, 4 * kBlockSize + 30),
         "the body ends at byte 334 inside a Block header (30 of 64 bytes)", 4 * kBlockSize},
        {"fields cut short", good.substr(0, 4 * kBlockSize + 70),
         "the body ends at byte 374 inside a Block of 76 bytes at byte 304", 4 * kBlockSize},
        {"header checksum", crc, "the header checksum of the Block at byte 152 does not match",
         2 * kBlockSize},
        {"field id 0", idZero, "the field record at byte 292 has the field id 0",
         3 * kBlockSize + 64},
        {"field past its Block", longField,
         "the field at byte 140 is 9 bytes long, past the end of its Block", kBlockSize + 64},
        {"the first of two faults", twoFaults,
         "the header checksum of the Block at byte 152 does not match", 2 * kBlockSize},
    };
}

class ParallelBlockStream : public ::testing::TestWithParam<bool> {
protected:
    Parallelism parallelism() const {
        return GetParam() ? test::threadedEverywhere() : test::serial();
    }
};

TEST_P(ParallelBlockStream, DamageIsRefusedWithItsReasonAndOffset) {
    for (const DamageCase& c : damageCases()) {
        BlockList blocks(1);  // a Block already there stays, alone
        const Status s = decodeBlocks(c.stream, format::Crc::kChecked, blocks, parallelism());
        EXPECT_EQ(s.code(), DbResult::DamagedBody) << c.what;
        EXPECT_EQ(s.reason(), c.reason) << c.what;
        EXPECT_EQ(s.offset(), c.offset) << c.what;
        // Whole Blocks ahead of the fault are not handed out either: with the third header
        // damaged, the two good ones before it must not appear in the list.
        EXPECT_EQ(blocks.size(), 1u) << c.what;
    }
}

TEST_P(ParallelBlockStream, AWholeStreamDecodesInOrder) {
    std::string stream;
    for (int64_t key = 1; key <= 300; ++key) stream += blockBytes(key, std::to_string(key));
    BlockList blocks;
    ASSERT_TRUE(decodeBlocks(stream, format::Crc::kChecked, blocks, parallelism()).ok());
    ASSERT_EQ(blocks.size(), 300u);
    std::string again;
    for (const auto& b : blocks) Block::writeTo(*b, again);
    // Comparing the bytes written again checks order and content of all 300 Blocks at once.
    EXPECT_TRUE(again == stream);

    // Blocks share their owner in batches of neighbours, never all of them one count.
    auto sameOwner = [](const BlockPtr& a, const BlockPtr& b) {
        // Two shared pointers have the same owner when neither orders before the other. This
        // compares control blocks, so it also holds for pointers to different Blocks inside one
        // shared allocation, where comparing addresses would not.
        return !a.owner_before(b) && !b.owner_before(a);
    };
    const size_t batch = parallelism().pipelineBatch;
    size_t groupStart = 0;
    // Index i is one past the end of the current group. The loop runs on to i == size so that the
    // last group is checked too.
    for (size_t i = 1; i <= blocks.size(); ++i) {
        if (i < blocks.size() && sameOwner(blocks[i - 1], blocks[i])) continue;
        EXPECT_LE(i - groupStart, batch) << "the batch from Block " << groupStart;
        // The first Block of the group just ended stands for the group: no later Block may have
        // its owner, so an owner covers one unbroken run.
        for (size_t j = i; j < blocks.size(); ++j)
            ASSERT_FALSE(sameOwner(blocks[groupStart], blocks[j])) << groupStart << " " << j;
        groupStart = i;
    }
}

INSTANTIATE_TEST_SUITE_P(OneAndSeveralThreads, ParallelBlockStream, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "threaded" : "serial"; });

// The values differ from field to field, so two swapped offsets would show, and the negative key
// shows that the sign survives.
TEST(BlockHeader, FieldsSitAtTheirNamedOffsets) {
    BlockHeader h;
    h.key = -3;
    h.userId = 4;
    h.entryId = 5;
    h.entryType = 6;
    h.stamp = 7;
    h.mark = 8;
    h.status = 9;
    std::string bytes;
    // The size of the field area is passed in here, and is what fieldBytesOf() and decodeFrom()
    // must give back.
    h.encodeTo(bytes, 10);
    ASSERT_EQ(bytes.size(), BlockHeader::kSize);
    EXPECT_EQ(getI64(bytes.data() + BlockHeader::kKeyAt), -3);
    EXPECT_EQ(getI64(bytes.data() + BlockHeader::kUserIdAt), 4);
    EXPECT_EQ(getI64(bytes.data() + BlockHeader::kEntryIdAt), 5);
    EXPECT_EQ(getI64(bytes.data() + BlockHeader::kEntryTypeAt), 6);
    EXPECT_EQ(getI64(bytes.data() + BlockHeader::kStampAt), 7);
    EXPECT_EQ(bytes[BlockHeader::kMarkAt], 8);
    EXPECT_EQ(bytes[BlockHeader::kStatusAt], 9);
    EXPECT_EQ(BlockHeader::fieldBytesOf(bytes.data()), 10u);
    EXPECT_TRUE(BlockHeader::crcMatches(bytes.data()));

    const BlockHeader back = BlockHeader::decodeFrom(bytes.data());
    EXPECT_EQ(back.key, -3);  // exactly as stored: no normalisation
    EXPECT_EQ(back.fieldBytes, 10u);
    EXPECT_EQ(back.headerCrc, getU32(bytes.data() + BlockHeader::kCrcAt));
}

}  // namespace
}  // namespace moxel::format
