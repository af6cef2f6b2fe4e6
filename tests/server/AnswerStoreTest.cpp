// What a store names for an answer and reads as it goes: pages bounded in bytes whatever their
// first file, pieces that go on where a client got to, and what a snapshot lets go of the
// parts, by the marks of the computers of a book.

#include <sqlite3.h>

#include <limits>

#include "SyncStoreFixture.h"

namespace {

using namespace moxelserver;

// A file larger than the page comes alone: in pieces that go on from where the client names,
// and from the start when it names another file; to a client that takes no pieces, whole.
TEST_F(SyncStoreTest, AFileLargerThanThePageComesInPieces) {
    auto store = open();
    account(*store, "ann");
    const StoredFile copy{0, std::string(250, 'm')};
    ASSERT_EQ(put(*store, "ann", "7", {copy, part(1, 30), part(2, 30)}), Stored::Ok);
    const Page page{100, 100};

    std::string got;
    std::optional<Resume> resume;
    Read piece;
    for (int i = 0; i < 3; ++i) {
        piece = read(*store, "ann", "7", std::nullopt, {}, true, page, true, resume);
        ASSERT_TRUE(piece.changes.piece);
        ASSERT_EQ(piece.files.size(), 1u);
        EXPECT_EQ(piece.changes.files[0].from, got.size());
        EXPECT_LE(piece.changes.bytes(), page.bytes);
        got += piece.files[0].bytes;
        resume = Resume{piece.changes.files[0].row, got.size()};
    }
    EXPECT_EQ(got, copy.bytes);
    // The parts follow from where the last piece says.
    const Read rest = read(*store, "ann", "7", piece.changes.timestamp, {}, false, page, true);
    EXPECT_EQ(rest.stamps(), (std::vector<uint64_t>{1, 2}));
    EXPECT_FALSE(rest.changes.piece);

    // Another file named: from its start.
    const Read other = read(*store, "ann", "7", std::nullopt, {}, true, page, true,
                            Resume{piece.changes.files[0].row + 1, 100});
    EXPECT_EQ(other.changes.files[0].from, 0u);
    // Without pieces: whole, alone in its page.
    const Read whole = read(*store, "ann", "7", std::nullopt, {}, true, page);
    ASSERT_EQ(whole.files.size(), 1u);
    EXPECT_EQ(whole.files[0].bytes, copy.bytes);
    EXPECT_TRUE(whole.changes.more);
}

// A file an answer named and a snapshot let go since is no longer read: the answer ends cut
// rather than carry another file's bytes.
TEST_F(SyncStoreTest, AFileLetGoSinceItWasNamedIsNotRead) {
    auto store = open();
    account(*store, "ann");
    ASSERT_EQ(put(*store, "ann", "7", {part(1), part(2)}), Stored::Ok);
    const Changes named = store->changesSince("ann", "7", std::nullopt, {}, false, {});
    ASSERT_EQ(named.files.size(), 2u);
    StoredFile main = part(0, 40);
    main.holds = named.timestamp;
    ASSERT_EQ(put(*store, "ann", "7", {main}), Stored::Ok);
    ASSERT_EQ(put(*store, "ann", "8", {part(9)}), Stored::Ok);  // may take a row let go
    std::string into(10, '?');
    EXPECT_FALSE(store->read("ann", "7", {{named.files[0], 0, into.size(), into.data()}}));
    EXPECT_FALSE(store->read("bob", "7", {{named.files[1], 0, into.size(), into.data()}}));
}

class CopyMarksStoreTest : public SyncStoreTest {
  protected:
    CopyMarksStoreTest() { settings.tokenIdleLimit = std::chrono::hours(24 * 10); }

    // Stores a snapshot claiming to hold everything; how many parts the book keeps then.
    size_t afterCopy(SyncStore& store) {
        StoredFile main = part(0, 40);
        main.holds = std::numeric_limits<int64_t>::max();
        EXPECT_EQ(put(store, "ann", "7", {main}), Stored::Ok);
        return store.totals("ann", "7")->parts;
    }
};

// A snapshot lets go only the parts every computer that synchronised the book within the idle
// limit was handed: computers are told apart by token and by the name they give themselves; one
// away longer holds nothing back.
TEST_F(CopyMarksStoreTest, ASnapshotLetsGoOnlyWhatEveryComputerWasHanded) {
    auto store = open();
    const std::string ann = account(*store, "ann");
    ASSERT_EQ(put(*store, "ann", "7", {part(1)}), Stored::Ok);
    const int64_t first = store->changesSince("ann", "7", std::nullopt, {}, false, {}).timestamp;
    store->noteHanded("ann", ann, "laptop", "7", first);
    ASSERT_EQ(put(*store, "ann", "7", {part(2), part(3)}), Stored::Ok);
    const int64_t all = store->changesSince("ann", "7", std::nullopt, {}, false, {}).timestamp;
    store->noteHanded("ann", ann, "desk", "7", all);
    EXPECT_EQ(store->handed("ann", ann, "7"), all);
    EXPECT_EQ(store->lettable("ann", "7").parts, 1u);
    EXPECT_EQ(afterCopy(*store), 2u);  // the laptop has not received 2 and 3

    // Nine days on the laptop still holds them back; past ten it no longer does.
    clockMs += int64_t{9} * 24 * 3600 * 1000;
    store->noteHanded("ann", ann, "desk", "7", all);
    EXPECT_EQ(afterCopy(*store), 2u);
    clockMs += int64_t{2} * 24 * 3600 * 1000;
    EXPECT_EQ(store->lettable("ann", "7").parts, 2u);
    EXPECT_EQ(afterCopy(*store), 0u);
}

// A token marks only so many computers of a book: past them a new name holds nothing back, so
// that a token cannot fill the store with names nor keep every part.
TEST_F(CopyMarksStoreTest, ATokenMarksOnlySoManyComputers) {
    auto store = open();
    const std::string ann = account(*store, "ann");
    ASSERT_EQ(put(*store, "ann", "7", {part(1)}), Stored::Ok);
    const int64_t all = store->changesSince("ann", "7", std::nullopt, {}, false, {}).timestamp;
    for (int i = 0; i < 64; ++i) store->noteHanded("ann", ann, std::to_string(i), "7", all);
    store->noteHanded("ann", ann, "late", "7", all - 1);  // would hold part 1 back
    EXPECT_EQ(afterCopy(*store), 0u);
}

// Marks an earlier server kept for a token stand for all its computers until one of them
// synchronises under its own name.
TEST_F(CopyMarksStoreTest, MarksOfAnEarlierServerStandForTheTokensComputers) {
    std::string ann;
    {
        auto store = open();
        ann = account(*store, "ann");
        ASSERT_EQ(put(*store, "ann", "7", {part(1)}), Stored::Ok);
    }
    {
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &old), SQLITE_OK);
        const std::string sql =
            "DROP TABLE handed; CREATE TABLE handed(account TEXT NOT NULL, database_id TEXT NOT "
            "NULL, token_hash TEXT NOT NULL, upto INTEGER NOT NULL, PRIMARY KEY(account, "
            "database_id, token_hash)) WITHOUT ROWID; INSERT INTO handed VALUES('ann', '7', '" +
            sha256Hex(ann) + "', 5);";
        ASSERT_EQ(sqlite3_exec(old, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(old);
    }
    auto store = open();
    EXPECT_EQ(store->handed("ann", ann, "7"), 5);
    EXPECT_EQ(afterCopy(*store), 1u);  // part 1 came after what the token was handed
    const int64_t all = store->changesSince("ann", "7", std::nullopt, {}, false, {}).timestamp;
    store->noteHanded("ann", ann, "desk", "7", all);
    EXPECT_EQ(afterCopy(*store), 0u);
}

}  // namespace
