// Versions as a load keeps them: their fields view the bytes they were read from, and an unchanged
// version is written back from those bytes. Changing, copying or saving them must give what
// versions built afresh give.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BlockMaker.h"
#include "format/Threaded.h"
#include "store/Storage.h"

namespace moxel {
namespace {

using test::encode;
using test::int64Bytes;
using test::makeBlock;
using test::Version;
using Block = Storage::Block;
using BlockPtr = Storage::BlockPtr;

// A history: a note with a header version, a full version and a change; another full version
// that a later one hides; an entry with a single version.
std::vector<BlockPtr> history() {
    return {
        makeBlock({.key = -9, .entryId = 9, .stamp = 5, .mark = Mark::kHeader,
                   .fields = {{1, "head"}}}),
        makeBlock({.key = 7, .entryId = 7, .stamp = 6, .fields = {{2, "only"}}}),
        makeBlock({.key = 9, .entryId = 9, .stamp = 10, .fields = {{2, "rent"}, {3, int64Bytes(40)}}}),
        makeBlock({.key = 20, .entryId = 9, .stamp = 20, .status = Status::kChanged,
                   .fields = {{3, int64Bytes(41)}}}),
        makeBlock({.key = 30, .entryId = 11, .stamp = 30, .fields = {{-4, "old"}, {5, "x"}}}),
        makeBlock({.key = 40, .entryId = 11, .stamp = 40, .fields = {{5, "new"}}}),
    };
}

class ParallelLoadedVersions : public ::testing::TestWithParam<bool> {
protected:
    format::Parallelism parallelism() const {
        return GetParam() ? test::threadedEverywhere() : test::serial();
    }
    std::unique_ptr<Storage> loaded(const std::string& body) const {
        auto store = std::make_unique<Storage>();
        store->setParallelism(parallelism());
        EXPECT_TRUE(store->load(body, format::Crc::kChecked));
        return store;
    }
};

TEST_P(ParallelLoadedVersions, AFieldChangedOnACopyLeavesTheLoadedVersionAndItsOtherFields) {
    const std::string body = encode(history());
    format::BlockList blocks;
    ASSERT_TRUE(format::decodeBlocks(body, format::Crc::kChecked, blocks, parallelism()).ok());
    ASSERT_EQ(blocks.size(), 6u);
    const BlockPtr& full = blocks[2];
    Block copy = *full;
    copy.fields[3] = int64Bytes(99);          // replaced in place, same size
    copy.fields[1] = "added before";          // a new first field
    copy.fields[2] = "a much longer description than before";
    copy.fields.erase(4);                     // absent: nothing happens
    EXPECT_EQ(copy.fields.at(1), "added before");
    EXPECT_EQ(copy.fields.at(2), "a much longer description than before");
    EXPECT_EQ(Storage::Entry::getInt64(copy, 3), 99);
    EXPECT_EQ(copy.fields.size(), 3u);
    EXPECT_EQ(full->fields.at(2), "rent");
    EXPECT_EQ(Storage::Entry::getInt64(*full, 3), 40);
    EXPECT_EQ(full->fields.size(), 2u);

    // The changed copy is written as a version built afresh with the same content would be.
    copy.fields.erase(1);
    auto fresh = makeBlock({.key = 9, .entryId = 9, .stamp = 10,
                            .fields = {{2, "a much longer description than before"},
                                       {3, int64Bytes(99)}}});
    std::string written, expected;
    Block::writeTo(copy, written);
    Block::writeTo(*fresh, expected);
    EXPECT_TRUE(written == expected);
    // A copy whose header changed does not keep the stored header bytes.
    Block moved = *full;
    moved.setStamp(11);
    fresh->fields = full->fields;
    fresh->setStamp(11);
    written.clear();
    expected.clear();
    Block::writeTo(moved, written);
    Block::writeTo(*fresh, expected);
    EXPECT_TRUE(written == expected);
}

TEST_P(ParallelLoadedVersions, ALoadedVersionViewsItsHeaderBytesAndAChangeCopiesThem) {
    // The header version is stored with a content key.
    std::vector<BlockPtr> stored = history();
    auto flipped = std::make_shared<Block>(*stored[0]);
    flipped->setKey(9);
    stored[0] = flipped;
    const std::string body = encode(stored);
    format::BlockList blocks;
    ASSERT_TRUE(format::decodeBlocks(body, format::Crc::kChecked, blocks, parallelism()).ok());
    ASSERT_EQ(blocks.size(), 6u);

    // Normalised on the load: its header is its own, with the key it is known by.
    EXPECT_FALSE(blocks[0]->viewsStoredHeader());
    EXPECT_EQ(blocks[0]->key(), -9);
    size_t at = Block::writtenSize(*blocks[0]);
    for (size_t i = 1; i < blocks.size(); ++i) {
        const Block& loaded = *blocks[i];
        EXPECT_TRUE(loaded.viewsStoredHeader()) << i;
        char room[Block::kSize];
        const char* header = Block::headerBytes(loaded, room);
        EXPECT_NE(header, room) << "an unchanged version is written from the bytes it viewed";
        EXPECT_EQ(std::string_view(header, Block::kSize), body.substr(at, Block::kSize)) << i;
        at += Block::writtenSize(loaded);
    }

    const Block& full = *blocks[2];
    Block copy = full;
    EXPECT_FALSE(copy.viewsStoredHeader()) << "a copy may outlive the load's bytes";
    EXPECT_EQ(copy.header().key, 9);
    EXPECT_EQ(copy.header().stamp, 10);
    copy.setStatus(Status::kChanged);
    copy.setStamp(12);
    EXPECT_EQ(full.status(), Status::kFull);
    EXPECT_EQ(full.stamp(), 10);
    EXPECT_TRUE(full.viewsStoredHeader());

    // A Block read alone may outlive what it read from.
    Block viewing;
    ByteReader in(body);
    ASSERT_TRUE(Block::readFrom(viewing, in, format::Crc::kChecked));
    EXPECT_FALSE(viewing.viewsStoredHeader());
    EXPECT_EQ(viewing.key(), -9);
    Block moved = std::move(copy);
    EXPECT_EQ(moved.stamp(), 12);
    EXPECT_EQ(moved.status(), Status::kChanged);
    EXPECT_EQ(moved.entryId(), 9);
}

TEST_P(ParallelLoadedVersions, ALoadedBodySavesBackByteForByte) {
    std::string body = encode(history());
    auto store = loaded(body);
    std::string saved;
    store->save(saved);
    // The hidden version (key 30) is left out, the rest is the file's body as it was.
    std::string expected;
    for (const auto& block : history()) {
        if (block->key() != 30) Block::writeTo(*block, expected);
    }
    EXPECT_TRUE(saved == expected);
    auto again = loaded(saved);
    std::string resaved;
    again->save(resaved);
    EXPECT_TRUE(resaved == saved);
}

TEST_P(ParallelLoadedVersions, ASaveAfterEditsEqualsTheSaveOfTheSameVersionsBuiltAfresh) {
    auto fromFile = loaded(encode(history()));
    Storage fresh;
    ASSERT_TRUE(fresh.loadBlocks(history()));
    // A change on a loaded entry, a full version replacing a loaded one's content, a new entry.
    const std::vector<BlockPtr> edits = {
        makeBlock({.key = 50, .entryId = 9, .stamp = 50, .status = Status::kChanged,
                   .fields = {{2, "rent, paid"}}}),
        makeBlock({.key = 60, .entryId = 7, .stamp = 60, .fields = {{2, "replaced"}, {6, "y"}}}),
        makeBlock({.key = 70, .entryId = 70, .stamp = 70, .fields = {{1, "new entry"}}}),
    };
    for (const auto& edit : edits) {
        EXPECT_TRUE(fromFile->storeBlock(edit, Storage::Origin::kLocal));
        EXPECT_TRUE(fresh.storeBlock(edit, Storage::Origin::kLocal));
    }
    std::string a, b;
    fromFile->save(a);
    fresh.save(b);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(fromFile->getEntry(test::kNoteType, 9)->currentBlock().fields.at(2), "rent, paid");
    EXPECT_EQ(Storage::Entry::getInt64(fromFile->getEntry(test::kNoteType, 9)->currentBlock(), 3),
              41);
    std::string changesA, changesB;
    fromFile->writePendingChanges(changesA);
    fresh.writePendingChanges(changesB);
    EXPECT_TRUE(changesA == changesB);
    EXPECT_TRUE(changesA == encode(edits));
}

TEST_P(ParallelLoadedVersions, OutOfOrderFieldsAndStaleChecksumsAreWrittenAsIfEncodedAgain) {
    // Fields stored out of order with a repeated id, in an older file whose CRCs are not checked
    // and one of which is wrong: the load keeps the last of each id in order and a save writes a
    // correct checksum, as the encoder does.
    std::string body = encode({makeBlock({.key = 3, .entryId = 3, .stamp = 3})});
    std::string records;
    for (auto [id, value] : std::vector<std::pair<uint32_t, std::string>>{
             {5, "b"}, {2, "a"}, {5, "c"}}) {
        putU32(records, id);
        putU32(records, static_cast<uint32_t>(value.size()));
        records += value;
    }
    body.replace(Block::kFieldBytesAt, 4, std::string("\0\0\0\0", 4));
    std::string size;
    putU32(size, static_cast<uint32_t>(records.size()));
    body.replace(Block::kFieldBytesAt, 4, size);
    test::resealHeader(body);
    body += records;
    std::string second = encode({makeBlock({.key = 4, .entryId = 4, .stamp = 4,
                                            .fields = {{1, "z"}}})});
    second[Block::kCrcAt] ^= 1;
    body += second;

    auto store = std::make_unique<Storage>();
    store->setParallelism(parallelism());
    ASSERT_TRUE(store->load(body, format::Crc::kIgnored));
    std::string saved;
    store->save(saved);
    const std::string expected =
        encode({makeBlock({.key = 3, .entryId = 3, .stamp = 3, .fields = {{2, "a"}, {5, "c"}}}),
                makeBlock({.key = 4, .entryId = 4, .stamp = 4, .fields = {{1, "z"}}})});
    EXPECT_TRUE(saved == expected);
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelLoadedVersions, ::testing::Bool());

// A Block's header lies right before its fields, in the bytes it viewed or in one buffer of its
// own: whatever is done to the fields keeps the header, and only what is done to the Block as a
// whole replaces it.
TEST(VersionHeader, StaysWithItsBlockWhateverIsDoneToItsFields) {
    const std::string body = encode(history());
    format::BlockList blocks;
    ASSERT_TRUE(format::decodeBlocks(body, format::Crc::kChecked, blocks, test::serial()).ok());
    const Block& loaded = *blocks[2];  // key 9, stamp 10, fields 2 and 3
    const Block& other = *blocks[4];   // key 30, entry 11, fields -4 and 5
    const size_t loadedAt = Block::writtenSize(*blocks[0]) + Block::writtenSize(*blocks[1]);

    struct Case {
        const char* what;
        std::function<void(Block&)> change;
    };
    const std::vector<Case> cases = {
        {"a field replaced in place", [](Block& b) { b.fields[3] = int64Bytes(7); }},
        {"a field grown past its buffer", [](Block& b) { b.fields[2] = std::string(300, 'r'); }},
        {"a field erased", [](Block& b) { b.fields.erase(2); }},
        {"cleared", [](Block& b) { b.fields.clear(); }},
        {"another Block's fields laid over", [&](Block& b) { b.fields.overlay(other.fields); }},
        {"another Block's fields assigned", [&](Block& b) { b.fields = other.fields; }},
        {"another Block's fields moved in",
         [&](Block& b) {
             Block copy = other;
             b.fields = std::move(copy.fields);
         }},
        {"a map of its own moved in", [](Block& b) { b.fields = format::FieldMap{{1, "a"}}; }},
        {"normalised", [](Block& b) {
             b.fields[8] = "";
             Block::normalize(b, format::EmptyFields::kDropped);
         }},
    };
    auto expectWrittenAs = [](const Block& b, const format::BlockHeader& header, const char* what) {
        std::string expected;
        header.encodeTo(expected, static_cast<uint32_t>(b.fields.bytes().size()));
        expected += b.fields.bytes();
        std::string written;
        Block::writeTo(b, written);
        EXPECT_TRUE(written == expected) << what;
        EXPECT_EQ(b.key(), header.key) << what;
        EXPECT_EQ(b.entryId(), header.entryId) << what;
        EXPECT_EQ(b.stamp(), header.stamp) << what;
        EXPECT_EQ(b.entryType(), header.entryType) << what;
    };
    for (const Case& c : cases) {
        // The hidden mark shares a word with the fields' capacity: it stays as it was, either way.
        for (const bool hidden : {false, true}) {
            Block copied = loaded;
            copied.setHidden(hidden);
            c.change(copied);
            expectWrittenAs(copied, loaded.header(), c.what);
            EXPECT_EQ(copied.hidden(), hidden) << c.what;
            Block read;
            ByteReader in(std::string_view(body).substr(loadedAt));
            ASSERT_TRUE(Block::readFrom(read, in, format::Crc::kChecked));
            read.setHidden(hidden);
            c.change(read);
            expectWrittenAs(read, loaded.header(), c.what);
            EXPECT_EQ(read.hidden(), hidden) << c.what;
            Block bare;
            bare.setHidden(hidden);
            c.change(bare);
            expectWrittenAs(bare, format::BlockHeader{}, c.what);
            EXPECT_EQ(bare.hidden(), hidden) << c.what;
        }
    }
    EXPECT_EQ(loaded.fields.at(2), "rent");
    EXPECT_TRUE(loaded.viewsStoredHeader());

    // The Block as a whole: a copy, an assignment and a move take the other's header.
    Block whole = loaded;
    whole = other;
    EXPECT_EQ(whole.key(), 30);
    EXPECT_TRUE(whole.fields == other.fields);
    Block moved = std::move(whole);
    EXPECT_EQ(moved.key(), 30);
    EXPECT_EQ(moved.entryId(), 11);
    moved = Block{};
    EXPECT_EQ(moved.key(), 0);
    EXPECT_TRUE(moved.fields.empty());
    Block headerless = loaded;
    headerless.copyHeaderFrom(Block{});
    expectWrittenAs(headerless, format::BlockHeader{}, "a header copied from a Block without one");
    EXPECT_TRUE(headerless.fields == loaded.fields);
}

// Whether a later version hides a Block goes with the Block as a whole, as its header does, and
// setting it changes nothing that is written.
TEST(VersionHidden, GoesWithACopyOrMoveOfTheBlockAndIsNeverWritten) {
    const std::string body = encode(history());
    format::BlockList blocks;
    ASSERT_TRUE(format::decodeBlocks(body, format::Crc::kChecked, blocks, test::serial()).ok());
    const Block& loaded = *blocks[2];
    const Block& other = *blocks[4];
    std::string before;
    Block::writeTo(loaded, before);
    loaded.setHidden(true);  // as the store marks a shared version
    EXPECT_TRUE(loaded.hidden());
    EXPECT_TRUE(loaded.viewsStoredHeader());
    std::string after;
    Block::writeTo(loaded, after);
    EXPECT_TRUE(after == before);

    Block copied = loaded;  // from viewed bytes into a buffer of its own
    EXPECT_TRUE(copied.hidden());
    Block owned = copied;
    EXPECT_TRUE(owned.hidden());
    Block moved = std::move(owned);  // takes the buffer
    EXPECT_TRUE(moved.hidden());
    Block assigned;
    assigned = loaded;
    EXPECT_TRUE(assigned.hidden());
    assigned = other;  // a Block's assignment replaces the mark, as it does the header
    EXPECT_FALSE(assigned.hidden());
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.hidden());
    assigned = Block{};
    EXPECT_FALSE(assigned.hidden());

    // The capacity beside the mark: a change that regrows the buffer, then one in place, keep both.
    Block grown = loaded;
    grown.fields[2] = std::string(5000, 'g');
    grown.fields[2] = std::string(4000, 'h');
    EXPECT_TRUE(grown.hidden());
    EXPECT_EQ(grown.fields.at(2), std::string(4000, 'h'));
    EXPECT_EQ(grown.key(), 9);
    grown.setHidden(false);
    grown.fields[4] = "more";  // still room in place
    EXPECT_FALSE(grown.hidden());
    EXPECT_EQ(grown.fields.at(3), int64Bytes(40));
    EXPECT_EQ(grown.fields.size(), 3u);
}

}  // namespace
}  // namespace moxel
