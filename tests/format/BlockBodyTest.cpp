// A body read stretch by stretch from Blocks held in memory: every stretch, wherever it starts
// and ends (inside a header, inside a field, across Blocks), holds the bytes the whole stream
// holds there, whether a Block's header is written from its stored bytes or encoded again.

#include "format/BlockBody.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/Threaded.h"

namespace moxel::format {
namespace {

// Blocks of several sizes, the first ones decoded from a stream (stored header bytes kept), the
// others built here; one decoded Block is changed after decoding, so it is encoded again.
class ParallelBlockBody : public ::testing::TestWithParam<bool> {
protected:
    ParallelBlockBody() {
        for (int64_t key = 1; key <= 6; ++key) {
            Block b;
            b.setEntryId(key);
            b.setKey(b.entryId());
            b.setEntryType(777);
            b.setStamp(key * 10);
            b.fields.set(9, std::string(static_cast<size_t>(key * key * 7), static_cast<char>('a' + key)));
            Block::writeTo(b, stream);
        }
        EXPECT_TRUE(decodeBlocks(stream, Crc::kChecked, decoded, parallelism()).ok());
        auto changed = std::make_shared<Block>(*decoded[2]);
        changed->setStamp(99);
        decoded[2] = changed;
        for (int64_t key = 10; key <= 14; ++key) {
            auto b = std::make_shared<Block>();
            b->setEntryId(key);
            b->setKey(b->entryId());
            b->setEntryType(778);
            b->fields.set(1, std::string(static_cast<size_t>(key * 3), 'z'));
            b->fields.set(2, "");
            decoded.push_back(b);
        }
        for (const auto& block : decoded) Block::writeTo(*block, whole);
    }
    Parallelism parallelism() const { return GetParam() ? test::threadedEverywhere() : test::serial(); }
    BlockBody body() const {
        BlockBody body(parallelism());
        for (const auto& block : decoded) body.add(*block);
        return body;
    }

    std::string stream;
    BlockList decoded;
    std::string whole;  // what writing each Block gives
};

TEST_P(ParallelBlockBody, EveryStretchHoldsTheBytesOfTheWholeStream) {
    const BlockBody source = body();
    ASSERT_EQ(source.size(), whole.size());
    std::string appended = "before";
    source.appendTo(appended);
    EXPECT_TRUE(appended == "before" + whole);
    std::string scratch;
    for (uint64_t begin = 0; begin <= whole.size(); begin += 7) {
        for (uint64_t end = begin; end <= whole.size(); end += 13) {
            ASSERT_TRUE(source.read(begin, end, scratch) == whole.substr(begin, end - begin))
                << begin << ".." << end;
        }
        ASSERT_TRUE(source.read(begin, whole.size(), scratch) == whole.substr(begin))
            << begin << "..end";
    }
}

TEST_P(ParallelBlockBody, AnEmptyBodyHasNoBytes) {
    const BlockBody empty(parallelism());
    EXPECT_EQ(empty.size(), 0u);
    std::string scratch = "left over";
    EXPECT_TRUE(empty.read(0, 0, scratch).empty());
    std::string out;
    empty.appendTo(out);
    EXPECT_TRUE(out.empty());
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelBlockBody, ::testing::Bool());

}  // namespace
}  // namespace moxel::format
