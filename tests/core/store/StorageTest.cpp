// The entry store: the id clock, the one write path, load and save, sync changes, and undo and
// redo of whole actions.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BlockMaker.h"
#include "base/Clock.h"
#include "store/Storage.h"
#include "store/VersionHistory.h"

namespace moxel {
namespace {

using test::encode;
using test::int64Bytes;
using test::kNoteType;
using test::makeBlock;
using test::resealHeader;
using test::Version;
using BlockPtr = Storage::BlockPtr;

constexpr int64_t kNotesCollection = 9001;
constexpr int32_t kAmountField = 100;
// No collection here registers for this type, so the store has to manage such entries without a
// class made for them.
constexpr EntryTypeCode kUnclaimedType = 99999;
// There are ten million ticks in a second, so this is 1,700,000,000 seconds after the start of
// 1970.
constexpr int64_t kStartTicks = 17'000'000'000'000'000;  // 2023-11-14

// A small record class: a name and an amount.
class Note : public Storage::Entry {
  public:
    // Takes its first version at once, so what createEntry returns already holds the block it was
    // made for.
    explicit Note(const BlockPtr& block) { addVersion(block); }
    void read(const Storage::Block& block) override {
        Entry::read(block);
        title = getField(block, Field::kName);
        amount = getInt64(block, kAmountField);
    }
    EntryTypeCode typeCode() const override { return kNoteType; }
    std::string name() const override { return title; }

    std::string title;
    int64_t amount = 0;
};

// The collection of notes; it remembers every change it is told about.
class Notes : public Storage::Interface {
  public:
    using Interface::Interface;
    Storage::EntryPtr createEntry(const BlockPtr& block) override {
        return std::make_shared<Note>(block);
    }
    std::vector<EntryTypeCode> entryTypes() const override { return {kNoteType}; }
    // Repeated changes of one entry are kept as separate items. The tests count them, so one
    // notification too many shows as well as one too few.
    void onChanged(EntryTypeCode type, int64_t id) override { changed.emplace_back(type, id); }

    std::vector<std::pair<EntryTypeCode, int64_t>> changed;
};

// One copy of the books: a store with the notes collection registered, and the write paths a
// collection would use, built from storeBlock.
struct Books {
    // The collection is registered before anything is stored, so that notes are built by
    // createEntry. The built-in user is set because undo and redo check the rights of the current
    // user.
    Books() {
        store->registerInterface(kNotesCollection, notes);
        store->setCurrentUser(user(FixedId::kAdministrator));
    }

    // A user entry with one rights row for notes (none for the built-in user).
    static std::shared_ptr<Storage::Entry> user(int64_t id, AccessRow notesRights = {}) {
        auto u = std::make_shared<Storage::Entry>();
        u->setId(id);
        if (id > 0) u->setAccessRow(kNoteType, notesRights);
        return u;
    }

    // Returns the block whether or not the store took it, since the result of storeBlock is
    // dropped. A store that takes the block keeps this very object, so tests compare pointers from
    // version() with what is returned here.
    BlockPtr put(const Version& v, bool fromOutside = false) {
        BlockPtr block = makeBlock(v);
        store->storeBlock(block, fromOutside ? Storage::Origin::kOutside : Storage::Origin::kLocal);
        return block;
    }
    // The first content version of a new note.
    BlockPtr add(int64_t id, const std::string& title, int64_t amount) {
        // The first version's key equals the entry id, which is why tests reach it as version(5).
        // The versions made by change and remove take new keys.
        return put({.key = id,
                    .entryId = id,
                    .stamp = store->newId(),
                    .fields = {{Field::kName, title}, {kAmountField, int64Bytes(amount)}}});
    }
    // Carries only the amount. The new key also serves as the stamp, and since the key differs
    // from the first version's, this adds a version instead of replacing one.
    BlockPtr change(int64_t id, int64_t amount) {
        const int64_t key = store->newId();
        return put({.key = key,
                    .entryId = id,
                    .stamp = key,
                    .status = Status::kChanged,
                    .fields = {{kAmountField, int64Bytes(amount)}}});
    }
    // A removal is one more version, without fields. The entry and its earlier versions stay in
    // the store, so it can be undone.
    BlockPtr remove(int64_t id) {
        const int64_t key = store->newId();
        return put({.key = key, .entryId = id, .stamp = key, .status = Status::kRemoved});
    }
    // A header version, stored again under the same key by every save of the entry.
    BlockPtr header(int64_t id, const std::string& value) {
        // The negative key keeps the header version apart from the first content version, whose
        // key is the id itself.
        return put({.key = -id,
                    .entryId = id,
                    .stamp = store->newId(),
                    .mark = Mark::kHeader,
                    .fields = {{1, value}}});
    }

    // Null when the store has no such entry, so callers check it before they read from it.
    std::shared_ptr<Note> note(int64_t id) const {
        return std::dynamic_pointer_cast<Note>(store->getEntry(kNoteType, id));
    }
    // A removed entry is still found by getEntry, so its status has to be asked too.
    bool listed(int64_t id) const {
        auto n = note(id);
        return n && n->status() != Status::kRemoved;
    }
    std::string saved() const {
        std::string out;
        store->save(out);
        return out;
    }
    // Empties the store's pending list as it writes, so a second call in a row gives an empty
    // string. A test that needs the changes twice has to keep the first result.
    std::string takeChanges() {
        std::string out;
        store->saveChanges(out);
        return out;
    }
    size_t notified() const { return notes->changed.size(); }
    // The record of the newest action. There must be one, so call beginAction first. It is a
    // reference into the store and is not to be kept across an undo, a load or a new action.
    const std::vector<BlockPtr>& undoRecord() const { return store->versionHistory().undoList().back().blocks; }

    // Declared before the collection, which takes the store in its own initializer: members are
    // built in the order they are declared.
    std::shared_ptr<Storage> store = std::make_shared<Storage>();
    std::shared_ptr<Notes> notes = std::make_shared<Notes>(store);
};

class StoreTest : public ::testing::Test {
  protected:
    Storage& store() { return *books.store; }

    // The order of these three matters: the clock is in place before the books are built, and the
    // books are gone before the clock is put away, so the store does not see the real time.
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kStartTicks);
    ScopedClock scopedClock{clock};
    Books books;
};

// --- the id clock ---

TEST_F(StoreTest, NewIdsCountUpWhileTheClockStandsStill) {
    const int64_t first = store().newId();
    // An id is the tick count times 100 plus a running number that starts at 1.
    EXPECT_EQ(first, kStartTicks * 100 + 1);
    EXPECT_EQ(store().newId(), first + 1);
}

TEST_F(StoreTest, NewIdsNeverGoBackWhenTheClockIsSetBack) {
    const int64_t first = store().newId();
    clock->set(kStartTicks - 3600 * FixedClock::kTicksPerSecond);
    const int64_t second = store().newId();
    // The clock now stands an hour earlier, but the id still follows the last one given, so keys
    // and stamps keep rising.
    EXPECT_EQ(second, first + 1);
    clock->set(kStartTicks + 1);
    // One tick later the id rests on the clock again, and the running number goes on from 2 to 3
    // rather than starting over.
    EXPECT_EQ(store().newId(), (kStartTicks + 1) * 100 + 3);
}

TEST_F(StoreTest, NewIdsStayAheadOfStampsThatCameIn) {
    // A copy whose clock runs an hour ahead sent this version; a local change of the same key
    // must still win.
    const int64_t ahead = (kStartTicks + 3600 * FixedClock::kTicksPerSecond) * 100;
    std::string stream;
    Storage::Block::writeTo(
        *makeBlock({.key = 5, .entryId = 5, .stamp = ahead, .fields = {{Field::kName, "theirs"}}}),
        stream);
    ASSERT_TRUE(store().applyChanges(stream, format::Crc::kChecked));
    // Works on a copy, as the block in the store must not change under the entry that holds it.
    auto mine = std::make_shared<Storage::Block>(*store().version(5));
    mine->setStamp(store().newId());
    // Applying the changes has moved the id clock past their stamp. Otherwise the new id would lie
    // an hour behind it, and the store would turn the local version away as not newer.
    EXPECT_GT(mine->stamp(), ahead);
    EXPECT_TRUE(store().storeBlock(mine, Storage::Origin::kLocal));
}

// A stamp that leaves the clock no room for the ids after it is refused wherever it comes in: the
// clock would have to overflow to stay ahead of it. One at the bound is taken.
TEST_F(StoreTest, StampsThatLeaveTheClockNoRoomAreRefused) {
    const int64_t largest = std::numeric_limits<int64_t>::max();
    const int64_t key = 5;  // in a repaired range or not, a key needs no room: only stamps do
    for (int64_t stamp : {largest, largest - 1, kLargestStamp + 1}) {
        SCOPED_TRACE(stamp);
        Books books;
        const auto block = makeBlock({.key = key, .entryId = key, .stamp = stamp});
        const std::string stream = encode({block});
        EXPECT_FALSE(books.store->applyChanges(stream, format::Crc::kChecked));
        EXPECT_FALSE(books.store->load(stream, format::Crc::kChecked));
        // The same stamp by the third way in. Each of the three refuses it, and the store stays
        // empty.
        EXPECT_FALSE(books.store->storeBlock(block, Storage::Origin::kOutside));
        EXPECT_TRUE(books.store->versions().empty());
        // The key repair of older files adds one to the stamp: never past the largest value.
        const auto repaired =
            makeBlock({.key = kFirstBuiltInCurrencyId + 1, .entryId = 9, .stamp = stamp});
        EXPECT_FALSE(books.store->load(encode({repaired}), format::Crc::kChecked));
        // A refused stamp must not have moved the clock: ids are still positive and rising, where
        // an overflow would have made them negative or let them fall back.
        const int64_t first = books.store->newId();
        EXPECT_GT(first, 0);
        EXPECT_GT(books.store->newId(), first);
    }

    const auto atBound = makeBlock({.key = key, .entryId = key, .stamp = kLargestStamp});
    ASSERT_TRUE(store().applyChanges(encode({atBound}), format::Crc::kChecked));
    // The clock has moved just past the bound, and there is still room for the id after that.
    const int64_t first = store().newId();
    EXPECT_GT(first, kLargestStamp);
    EXPECT_GT(store().newId(), first);
}

// --- the write path ---

TEST_F(StoreTest, ANotNewerStampChangesNothingAndNotifiesNobody) {
    const BlockPtr stored = books.add(5, "rent", 100);
    store().beginAction(kActionEdit);
    // Both an equal and an older stamp lose: only a strictly newer one replaces a stored version.
    for (int64_t stamp : {stored->stamp(), stored->stamp() - 1}) {
        books.put({.key = 5, .entryId = 5, .stamp = stamp, .fields = {{Field::kName, "other"}}});
        EXPECT_EQ(store().version(5), stored);
        EXPECT_EQ(books.note(5)->title, "rent");
        // The one notification and the one pending version come from the add. The refused block
        // leaves no trace in them, nor in the open action.
        EXPECT_EQ(books.notified(), 1u);
        EXPECT_EQ(store().pendingChanges().size(), 1u);
        EXPECT_TRUE(books.undoRecord().empty());
    }
}

TEST_F(StoreTest, ANewerStampReplacesAndTheReplacedVersionGoesToTheOpenAction) {
    const BlockPtr stored = books.add(5, "rent", 100);
    EXPECT_TRUE(store().versionHistory().undoList().empty()) << "nothing is recorded before an action begins";
    store().beginAction(kActionEdit);
    const BlockPtr newer = books.put(
        {.key = 5, .entryId = 5, .stamp = stored->stamp() + 1, .fields = {{Field::kName, "rent 2"}}});

    EXPECT_EQ(store().version(5), newer);
    EXPECT_EQ(books.note(5)->title, "rent 2");
    // The action holds the replaced block itself, which is what an undo needs to put the old
    // content back.
    EXPECT_EQ(books.undoRecord(), std::vector<BlockPtr>{stored});
    // The replaced version stays pending ahead of the newer one: it had not been exported yet when
    // it was replaced.
    EXPECT_EQ(store().pendingChanges(), (std::vector<BlockPtr>{stored, newer}));
    EXPECT_EQ(books.notified(), 2u);
}

TEST_F(StoreTest, ANewVersionInAnActionRecordsARevokedCopyOfItself) {
    store().beginAction(kActionAdd);
    const BlockPtr added = books.add(5, "rent", 100);
    ASSERT_EQ(books.undoRecord().size(), 1u);
    const auto& copy = *books.undoRecord().front();
    // There is no earlier version to record, so the action gets a copy marked revoked: an undo
    // that stores it takes the new version away. The copy is a separate object, and the stored
    // block stays plain.
    EXPECT_EQ(copy.mark(), Mark::kRevoked);
    EXPECT_EQ(copy.key(), added->key());
    EXPECT_EQ(copy.stamp(), added->stamp());
    EXPECT_EQ(copy.fields, added->fields);
    EXPECT_EQ(added->mark(), Mark::kPlain);
}

TEST_F(StoreTest, MergedVersionsAreNeitherRecordedNorPending) {
    const BlockPtr stored = books.add(5, "rent", 100);
    store().beginAction(kActionImport);
    // The stamp is newer than the stored one, so the merged version really replaces it. Key 6 is
    // new to the store, so a stamp of 1 is enough there.
    books.put({.key = 5, .entryId = 5, .stamp = stored->stamp() + 1}, true);
    books.put({.key = 6, .entryId = 6, .stamp = 1}, true);
    EXPECT_TRUE(books.undoRecord().empty());
    EXPECT_EQ(store().pendingChanges(), std::vector<BlockPtr>{stored});
    // One for the add and one for each merged version: the collection hears of changes from
    // outside as well.
    EXPECT_EQ(books.notified(), 3u);
}

TEST_F(StoreTest, AReadOnlyStoreKeepsVersionsOutOfThePendingChanges) {
    store().setReadOnly(true);
    const BlockPtr added = books.add(5, "rent", 100);
    EXPECT_EQ(store().version(5), added);
    ASSERT_TRUE(books.note(5));
    EXPECT_EQ(books.note(5)->versions().at(5), added);
    // The version is in memory and the entry shows it, but a read-only store has nothing to
    // export.
    EXPECT_TRUE(store().pendingChanges().empty());
}

TEST_F(StoreTest, SavingChangesTwiceWritesThemOnce) {
    const BlockPtr added = books.add(5, "rent", 100);
    const BlockPtr changed = books.change(5, 200);
    EXPECT_EQ(books.takeChanges(), encode({added, changed}));
    EXPECT_EQ(books.takeChanges(), "");
}

TEST_F(StoreTest, ASupersededVersionIsSavedOnlyWhilePending) {
    const BlockPtr added = books.add(5, "rent", 100);
    const BlockPtr changed = books.change(5, 200);
    const int64_t key = store().newId();
    // A full version under a new key makes the two before it superfluous.
    const BlockPtr again =
        books.put({.key = key, .entryId = 5, .stamp = key, .fields = {{Field::kName, "rent"}}});
    // The save writes the full version alone, while the changes carry all three in the order they
    // were stored.
    EXPECT_EQ(books.saved(), encode({again}));
    EXPECT_EQ(books.takeChanges(), encode({added, changed, again}));
}

TEST_F(StoreTest, GetEntryReturnsRemovedEntriesButNothingForIdZero) {
    books.add(5, "rent", 100);
    books.remove(5);
    // Offers the store a block for entry id 0. Whatever becomes of it, the lookup of id 0 below
    // must find nothing.
    books.put({.key = 77, .entryId = 0, .stamp = 1});
    ASSERT_TRUE(books.note(5));
    EXPECT_EQ(books.note(5)->status(), Status::kRemoved);
    EXPECT_EQ(store().getEntry(kNoteType, 0), nullptr);
    EXPECT_EQ(store().getEntry(kNoteType, 6), nullptr);
    // The same id under another type names another entry, and there is none.
    EXPECT_EQ(store().getEntry(EntryType::kAccount, 5), nullptr);
}

TEST_F(StoreTest, AnUnclaimedEntryTypeIsKeptAndSavedAgain) {
    const std::string body = encode({
        makeBlock({.key = -42,
                   .entryId = 42,
                   .stamp = 3,
                   .mark = Mark::kHeader,
                   .fields = {{1, "h"}},
                   .type = kUnclaimedType}),
        makeBlock(
            {.key = 42, .entryId = 42, .stamp = 2, .fields = {{9, "x"}}, .type = kUnclaimedType}),
    });
    ASSERT_TRUE(store().load(body, format::Crc::kChecked));
    const auto entry = store().getEntry(kUnclaimedType, 42);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id(), 42);
    EXPECT_EQ(entry->typeCode(), kUnclaimedType);
    EXPECT_EQ(entry->versions().size(), 2u);
    EXPECT_EQ(books.saved(), body);

    const BlockPtr later = books.put({.key = 1000,
                                      .entryId = 42,
                                      .stamp = 4,
                                      .status = Status::kChanged,
                                      .type = kUnclaimedType});
    // The later version joins the entry object that is already there, so pointers taken before
    // remain good and show the new state.
    EXPECT_EQ(store().getEntry(kUnclaimedType, 42), entry);
    EXPECT_EQ(entry->versions().size(), 3u);
    EXPECT_EQ(entry->stamp(), 4);
    // The new version follows the two loaded ones, whose bytes come out unchanged.
    EXPECT_EQ(books.saved(), body + encode({later}));
}

// --- load and save ---

TEST_F(StoreTest, LoadingWhatWasSavedSavesTheSameBytes) {
    // The steps below cover each kind of version a body can hold: header, change, removal, a
    // replaced full version, an unclaimed type and an undone add.
    books.header(5, "view");
    books.add(5, "rent", 100);
    books.change(5, 120);
    books.add(6, "food", 30);
    books.remove(6);
    books.add(7, "old", 1);
    const int64_t key = store().newId();
    books.put({.key = key, .entryId = 7, .stamp = key, .fields = {{Field::kName, "new"}}});
    books.put({.key = 8, .entryId = 8, .stamp = 1, .type = kUnclaimedType});
    store().beginAction(kActionAdd);
    // The undone note leaves a revoked version, and that is saved too: note 9 must exist after the
    // load, with the same status as here.
    books.add(9, "undone", 9);
    store().undo();
    const std::string body = books.saved();

    Books other;
    ASSERT_TRUE(other.store->load(body, format::Crc::kChecked));
    EXPECT_EQ(other.saved(), body);
    // A load is not a change: the collection is not told, and nothing becomes pending.
    EXPECT_EQ(other.notified(), 0u);
    EXPECT_TRUE(other.store->pendingChanges().empty());
    for (int64_t id : {5, 6, 7, 9}) {
        ASSERT_TRUE(other.note(id)) << id;
        EXPECT_EQ(other.note(id)->title, books.note(id)->title) << id;
        EXPECT_EQ(other.note(id)->amount, books.note(id)->amount) << id;
        EXPECT_EQ(other.note(id)->status(), books.note(id)->status()) << id;
    }
    EXPECT_TRUE(other.store->getEntry(kUnclaimedType, 8));
}

TEST_F(StoreTest, ABodyCutAnywhereButBetweenBlocksIsRefusedWhole) {
    const BlockPtr first = makeBlock({.key = 5,
                                      .entryId = 5,
                                      .stamp = 1,
                                      .fields = {{Field::kName, "rent"}, {kAmountField, "x"}}});
    const BlockPtr second =
        makeBlock({.key = 6, .entryId = 6, .stamp = 2, .fields = {{Field::kName, "food"}}});
    const std::string body = encode({first, second});
    const size_t boundary = encode({first}).size();

    for (size_t length = 0; length <= body.size(); ++length) {
        // A cut after no block, after the first or after both leaves a valid body, so exactly
        // these three lengths are accepted.
        const bool whole = length == 0 || length == boundary || length == body.size();
        // Loaded anew for each length: a shorter body that was accepted has replaced the contents,
        // and the check below needs the full body in place to show that a refused one changed
        // nothing.
        ASSERT_TRUE(store().load(body, format::Crc::kChecked));
        EXPECT_EQ(store().load(body.substr(0, length), format::Crc::kChecked), whole) << "length " << length;
        Books merging;
        EXPECT_EQ(static_cast<bool>(merging.store->applyChanges(body.substr(0, length), format::Crc::kChecked)),
                  whole);
        if (!whole) {
            EXPECT_EQ(books.saved(), body) << "length " << length;
            EXPECT_TRUE(merging.store->versions().empty()) << "length " << length;
            EXPECT_EQ(merging.notified(), 0u) << "length " << length;
        }
    }
}

// --- merging sync changes ---

TEST_F(StoreTest, ApplyingTheSameChangesTwiceChangesNothingTheSecondTime) {
    Books source;
    source.add(5, "rent", 100);
    source.change(5, 200);
    source.add(6, "food", 30);
    const std::string stream = source.takeChanges();

    // An action is open on purpose, so that a merged version wrongly recorded for undo would show
    // in it.
    store().beginAction(kActionImport);
    ASSERT_TRUE(store().applyChanges(stream, format::Crc::kChecked));
    EXPECT_EQ(books.notified(), 3u);
    EXPECT_EQ(books.note(5)->amount, 200);
    EXPECT_TRUE(books.listed(6));
    EXPECT_TRUE(store().pendingChanges().empty()) << "merged versions are not exported again";
    EXPECT_TRUE(books.undoRecord().empty()) << "merged versions are not undone";
    const std::string after = books.saved();

    // Each stamp now equals the stored one, so no version is taken. The call still succeeds, as a
    // repeated delivery is not an error.
    ASSERT_TRUE(store().applyChanges(stream, format::Crc::kChecked));
    EXPECT_EQ(books.notified(), 3u);
    EXPECT_EQ(books.saved(), after);
}

// One way to spoil a stream, the CRC setting it is read with, and whether the store should take it
// all the same. The last argument of apply is the offset where the third block starts: the two
// before it stay intact, so a store that kept them would be caught.
struct Damage {
    const char* what;
    format::Crc checkCrc;
    bool accepted;
    std::function<void(std::string&, size_t thirdBlock)> apply;
};

TEST_F(StoreTest, ADamagedStreamIsRefusedWhole) {
    std::vector<BlockPtr> blocks;
    for (int64_t id : {7, 8, 9}) {
        blocks.push_back(makeBlock({.key = id,
                                    .entryId = id,
                                    .stamp = id,
                                    .fields = {{Field::kName, "n"}, {kAmountField, "x"}}}));
    }
    const std::string good = encode(blocks);
    // The encoded length of the first two blocks is the offset of the third.
    const size_t third = encode({blocks[0], blocks[1]}).size();

    const std::vector<Damage> cases = {
        {"bad CRC in the third Block", format::Crc::kChecked, false,
         [](std::string& s, size_t b) { s[b + 1] ^= 1; }},
        {"bad CRC, not checked", format::Crc::kIgnored, true,
         [](std::string& s, size_t b) { s[b + 1] ^= 1; }},
        {"last byte missing", format::Crc::kIgnored, false,
         [](std::string& s, size_t) { s.pop_back(); }},
        {"field id 0 in the third Block", format::Crc::kIgnored, false,
         [](std::string& s, size_t b) { s[b + 64] = 0; }},
        {"third Block's fields run past the data", format::Crc::kChecked, false,
         [](std::string& s, size_t b) {
             s[b + 44] = static_cast<char>(s[b + 44] + 1);
             // The header is sealed again after the edit. Otherwise the checked CRC would turn the
             // block away first, and the case would not show that fields running past the data are
             // refused.
             resealHeader(s, b);
         }},
    };
    for (const auto& c : cases) {
        std::string stream = good;
        c.apply(stream, third);

        Books merging;
        merging.add(5, "rent", 100);
        const std::string before = merging.saved();
        EXPECT_EQ(static_cast<bool>(merging.store->applyChanges(stream, c.checkCrc)), c.accepted)
            << c.what;
        // Note 9 is in the spoiled block, so it appears only when the whole stream was taken.
        EXPECT_EQ(merging.listed(9), c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_EQ(merging.saved(), before) << c.what;
            // The one notification is that of the rent added above.
            EXPECT_EQ(merging.notified(), 1u) << c.what;
        }

        Books loading;
        ASSERT_TRUE(loading.store->load(before, format::Crc::kChecked));
        EXPECT_EQ(loading.store->load(stream, c.checkCrc), c.accepted) << c.what;
        // A load replaces everything, so note 5 is there afterwards exactly when the stream was
        // refused.
        EXPECT_EQ(loading.listed(5), !c.accepted) << c.what;
    }
}

// A key names one version of one entry. Taking it for a second entry would leave the first
// entry live in memory while its version is gone from the next save.
TEST_F(StoreTest, AKeyGivenToASecondEntryIsRefusedWhole) {
    const BlockPtr rent = books.add(5, "rent", 100);
    const BlockPtr fuel = makeBlock(
        {.key = 7, .entryId = 7, .stamp = store().newId(), .fields = {{Field::kName, "fuel"}}});
    // The first version of entry 6 under the key of entry 5's.
    const BlockPtr squatter = makeBlock(
        {.key = 5, .entryId = 6, .stamp = store().newId(), .fields = {{Field::kName, "food"}}});
    const BlockPtr twin = makeBlock(
        {.key = 7, .entryId = 8, .stamp = store().newId(), .fields = {{Field::kName, "twin"}}});

    struct Case {
        const char* what;
        std::vector<BlockPtr> stream;
    };
    // In both streams the good version of note 7 comes first. It must not be stored either, which
    // shows that the whole stream is checked before any of it is taken.
    const std::vector<Case> cases = {
        {"a key of the store", {fuel, squatter}},
        {"one key twice in the stream", {fuel, twin}},
    };
    for (const auto& c : cases) {
        Books merging;
        merging.add(5, "rent", 100);
        const std::string before = merging.saved();
        EXPECT_FALSE(merging.store->applyChanges(encode(c.stream), format::Crc::kChecked)) << c.what;
        EXPECT_EQ(merging.saved(), before) << c.what;
        EXPECT_FALSE(merging.note(7)) << c.what;
        EXPECT_EQ(merging.notified(), 1u) << c.what;
    }

    // The write path itself never hands a key to a second entry.
    EXPECT_FALSE(store().storeBlock(squatter, Storage::Origin::kOutside));
    EXPECT_EQ(store().version(5), rent);
    EXPECT_FALSE(books.note(6));

    // Nor does a load.
    Books loading;
    ASSERT_TRUE(loading.store->load(encode({rent}), format::Crc::kChecked));
    EXPECT_FALSE(loading.store->load(encode({rent, squatter}), format::Crc::kChecked));
    EXPECT_FALSE(loading.store->load(encode({fuel, twin}), format::Crc::kChecked));
    EXPECT_TRUE(loading.listed(5)) << "a refused body leaves the store as it was";
    EXPECT_FALSE(loading.note(6));
}

TEST_F(StoreTest, ListingAllEntriesOfATypeTakesRemovedAndUnviewableOnes) {
    books.add(9, "rent", 100);
    books.add(5, "food", 30);
    books.remove(5);
    auto hidden = makeBlock({.key = 7, .entryId = 7, .stamp = store().newId()});
    Storage::Entry::setAccessMap(*hidden, {{3, AccessRow{}}});  // user 3 may do nothing with it
    store().storeBlock(hidden, Storage::Origin::kLocal);
    // Stored under another type, so it must stay out of both listings below.
    books.put({.key = 8, .entryId = 8, .stamp = store().newId(), .type = kUnclaimedType});

    auto user = std::make_shared<Storage::Entry>();
    user->setId(3);
    std::vector<int64_t> listed;
    for (const auto& entry : store().listEntries(kNoteType, user)) listed.push_back(entry->id());
    // Note 5 is removed and note 7 is closed to user 3, which leaves 9.
    EXPECT_EQ(listed, (std::vector<int64_t>{9}));

    std::vector<std::pair<int64_t, uint8_t>> all;
    for (const auto& entry : store().listAllEntries(kNoteType)) {
        all.emplace_back(entry->id(), entry->status());
    }
    // Ordered by id, although 9 was added first.
    EXPECT_EQ(all, (std::vector<std::pair<int64_t, uint8_t>>{
                       {5, Status::kRemoved}, {7, Status::kFull}, {9, Status::kFull}}));
    EXPECT_TRUE(store().listAllEntries(12345).empty());
}

// --- undo and redo ---

TEST_F(StoreTest, UndoOfAnAddRemovesTheEntryAndRedoBringsItBack) {
    store().beginAction(kActionAdd);
    books.add(5, "rent", 100);
    const size_t notified = books.notified();

    EXPECT_EQ(store().undo(), 1);
    EXPECT_FALSE(books.listed(5));
    // Undo deletes nothing: the version stays under its key and is marked revoked, and that is
    // what takes the entry away.
    EXPECT_EQ(store().version(5)->mark(), Mark::kRevoked);
    EXPECT_EQ(books.notified(), notified + 1);
    // The action has moved from the undo list to the redo list. Redo moves it back.
    EXPECT_EQ(store().undoActionType(), kNoAction);
    EXPECT_EQ(store().redoActionType(), kActionAdd);

    EXPECT_EQ(store().redo(), 1);
    ASSERT_TRUE(books.listed(5));
    EXPECT_EQ(books.note(5)->title, "rent");
    EXPECT_EQ(books.note(5)->amount, 100);
    EXPECT_EQ(store().undoActionType(), kActionAdd);
    EXPECT_EQ(store().redoActionType(), kNoAction);

    // Undo works a second time, so the redo must have recorded what this one needs.
    EXPECT_EQ(store().undo(), 1);
    EXPECT_FALSE(books.listed(5));
}

// Undo and redo make changes like any other: refused in a read-only store and for a user who may
// not edit what they would change, and then both lists stay as they were.
TEST_F(StoreTest, UndoAndRedoNeedTheRightsOfTheChangesTheyMake) {
    // Added before the action begins, so undo can reach only the change of the amount.
    books.add(5, "rent", 100);
    store().beginAction(kActionEdit);
    books.change(5, 200);
    // The viewer has the view column alone, the editor also create, edit and the one after it.
    const auto viewer = Books::user(7, {1, 0, 0, 0, 0, 0, 0, 0});
    const auto editor = Books::user(8, {1, 1, 1, 1, 0, 0, 0, 0});
    const auto admin = Books::user(FixedId::kAdministrator);
    const size_t versions = store().versions().size();

    store().setCurrentUser(viewer);
    EXPECT_EQ(store().undo(), 0);
    store().setCurrentUser(admin);
    // Read-only stops even the built-in user, whom rights do not limit.
    store().setReadOnly(true);
    EXPECT_EQ(store().undo(), 0);
    EXPECT_EQ(books.note(5)->amount, 200);
    // A refused undo stores no version and leaves the action where it was, so it can be tried
    // again once it is allowed, as the editor does below.
    EXPECT_EQ(store().versions().size(), versions);
    EXPECT_EQ(store().undoActionType(), kActionEdit);
    EXPECT_EQ(store().redoActionType(), kNoAction);

    store().setReadOnly(false);
    store().setCurrentUser(editor);
    ASSERT_EQ(store().undo(), 1);
    EXPECT_EQ(books.note(5)->amount, 100);

    store().setCurrentUser(viewer);
    EXPECT_EQ(store().redo(), 0);
    store().setCurrentUser(admin);
    store().setReadOnly(true);
    EXPECT_EQ(store().redo(), 0);
    EXPECT_EQ(books.note(5)->amount, 100);
    EXPECT_EQ(store().redoActionType(), kActionEdit);
    store().setReadOnly(false);
    store().setCurrentUser(editor);
    EXPECT_EQ(store().redo(), 1);
    EXPECT_EQ(books.note(5)->amount, 200);
}

TEST_F(StoreTest, UndoOfAChangeRestoresTheEarlierContent) {
    books.add(5, "rent", 100);
    store().beginAction(kActionEdit);
    const BlockPtr changed = books.change(5, 200);
    ASSERT_EQ(books.note(5)->amount, 200);

    EXPECT_EQ(store().undo(), 1);
    // With the change revoked, the amount comes from the first version again: 100 instead of 200.
    EXPECT_EQ(books.note(5)->amount, 100);
    EXPECT_EQ(store().version(changed->key())->mark(), Mark::kRevoked);
}

TEST_F(StoreTest, UndoOfARemovalListsTheEntryAgain) {
    books.add(5, "rent", 100);
    store().beginAction(kActionDelete);
    books.remove(5);
    ASSERT_FALSE(books.listed(5));

    EXPECT_EQ(store().undo(), 1);
    // Once the removal is revoked, the version before it decides the status, and the note is
    // listed with its old amount.
    EXPECT_TRUE(books.listed(5));
    EXPECT_EQ(books.note(5)->amount, 100);
}

TEST_F(StoreTest, BeginningAnActionForgetsWhatCouldBeRedone) {
    store().beginAction(kActionAdd);
    books.add(5, "rent", 100);
    store().beginAction(kActionEdit);
    books.change(5, 200);
    // Actions are undone newest first: the edit, then the add. The next redo is therefore the add,
    // which was undone last.
    EXPECT_EQ(store().undo(), 1);
    EXPECT_EQ(store().undo(), 1);
    EXPECT_FALSE(books.listed(5));
    EXPECT_EQ(store().redoActionType(), kActionAdd);

    store().beginAction(kActionEdit);
    // Beginning an action is enough to drop the redo list, even though nothing has been stored in
    // it yet.
    EXPECT_EQ(store().redoActionType(), kNoAction);
    EXPECT_EQ(store().redo(), 0);
}

TEST_F(StoreTest, AnEmptyActionIsUndoneAsAnEmptyRecord) {
    store().beginAction(kActionReconciliation);
    // Undo counts the action and not its versions, so it returns 1 here too. The empty record
    // moves to the redo list like any other.
    EXPECT_EQ(store().undo(), 1);
    EXPECT_EQ(store().undoActionType(), kNoAction);
    EXPECT_EQ(store().redoActionType(), kActionReconciliation);
    EXPECT_TRUE(store().versionHistory().redoList().back().blocks.empty());
}

TEST_F(StoreTest, NothingToUndoOnAFreshOrFreshlyLoadedStore) {
    EXPECT_EQ(store().undo(), 0);
    EXPECT_EQ(store().undoActionType(), kNoAction);

    store().beginAction(kActionAdd);
    books.add(5, "rent", 100);
    // Loading drops both lists, even though the body is the store's own: the recorded blocks
    // belong to the contents that were replaced.
    ASSERT_TRUE(store().load(books.saved(), format::Crc::kChecked));
    EXPECT_EQ(store().undo(), 0);
    EXPECT_EQ(store().redo(), 0);
    EXPECT_EQ(store().undoActionType(), kNoAction);
}

TEST_F(StoreTest, AnUndoReachesOtherCopiesThroughTheSyncChanges) {
    store().beginAction(kActionAdd);
    books.header(5, "view");
    books.add(5, "rent", 100);
    Books peer;
    // Taking the changes here empties the pending list, so that the next export holds only what
    // the undo made.
    ASSERT_TRUE(peer.store->applyChanges(books.takeChanges(), format::Crc::kChecked));
    ASSERT_TRUE(peer.listed(5));

    ASSERT_EQ(store().undo(), 1);
    // The revoked copies of the header version and of the first content version.
    EXPECT_EQ(store().pendingChanges().size(), 2u);
    ASSERT_TRUE(peer.store->applyChanges(books.takeChanges(), format::Crc::kChecked));
    EXPECT_FALSE(peer.listed(5));
    // The revoked copy of the header version keeps its own key on the way.
    EXPECT_EQ(peer.store->version(-5)->mark(), Mark::kRevoked);
    EXPECT_EQ(peer.store->version(5)->mark(), Mark::kRevoked);
    // Both copies end on the same bytes, so neither has anything left to learn from the other.
    EXPECT_EQ(peer.saved(), books.saved());
}

// An action may store the same key more than once (an entry saved twice rewrites its header
// version): undo must end on the version from before the action, redo on the last one.
TEST_F(StoreTest, UndoOfAVersionRewrittenInOneActionRestoresTheFirst) {
    books.add(5, "rent", 100);
    books.header(5, "v0");
    store().beginAction(kActionEdit);
    // This store records v0, the next one v1. Put back in that order, they would leave v1 in
    // place, so undo has to end with the one recorded first.
    books.header(5, "v1");
    books.header(5, "v2");

    ASSERT_EQ(store().undo(), 1);
    EXPECT_EQ(store().version(-5)->fields.at(1), "v0");
    ASSERT_EQ(store().redo(), 1);
    EXPECT_EQ(store().version(-5)->fields.at(1), "v2");
    // Undone again after the redo, since the record that the redo leaves behind must also end on
    // v0.
    ASSERT_EQ(store().undo(), 1);
    EXPECT_EQ(store().version(-5)->fields.at(1), "v0");
}

TEST_F(StoreTest, UndoOfAnAddRewrittenInTheSameActionRemovesTheEntry) {
    store().beginAction(kActionAdd);
    const BlockPtr added = books.add(5, "rent", 100);
    // The action has recorded a revoked copy for the add and then the plain first version that
    // this one replaces. Undo must end on the revoked copy, or the entry would stay listed.
    books.put(
        {.key = 5, .entryId = 5, .stamp = store().newId(), .fields = {{Field::kName, "rent!"}}});

    ASSERT_EQ(store().undo(), 1);
    EXPECT_FALSE(books.listed(5));
    ASSERT_EQ(store().redo(), 1);
    ASSERT_TRUE(books.listed(5));
    EXPECT_EQ(books.note(5)->title, "rent!");
}

}  // namespace
}  // namespace moxel

namespace moxel {
namespace {

// Large bodies are decoded and their entries built on several threads: the result must be the
// one that storing the same versions one by one gives.
TEST(StoreLoad, ALargeBodyLoadsAsIfStoredOneByOne) {
    ScopedClock scoped(std::make_shared<FixedClock>(kStartTicks));
    Books source;
    for (int64_t id = 1; id <= 15000; ++id) source.add(id, "note " + std::to_string(id), id);
    // Changes ids 1, 4, 7 and so on, and the next line removes 2, 9, 16 and so on. Id 16 is in
    // both steps, so some notes are changed first and then removed.
    for (int64_t id = 1; id <= 15000; id += 3) source.change(id, -id);
    for (int64_t id = 2; id <= 15000; id += 7) source.remove(id);
    const std::string body = source.saved();

    Books loaded;
    ASSERT_TRUE(loaded.store->load(body, format::Crc::kChecked));
    // The same bytes show that no version was lost, doubled or put in another order while the
    // threads shared the work.
    EXPECT_EQ(loaded.saved(), body);
    EXPECT_EQ(loaded.notified(), 0u);
    for (int64_t id = 1; id <= 15000; ++id) {
        // The bytes do not show whether the entries were put together rightly, so each one is
        // compared with its counterpart that was stored version by version.
        auto a = source.note(id);
        auto b = loaded.note(id);
        ASSERT_TRUE(b) << id;
        EXPECT_EQ(b->amount, a->amount) << id;
        EXPECT_EQ(b->status(), a->status()) << id;
        EXPECT_EQ(b->title, a->title) << id;
        EXPECT_EQ(b->createdStamp(), a->createdStamp()) << id;
    }
    // A body cut short is refused whole and leaves the store as it was.
    Books other;
    other.add(1, "kept", 1);
    const std::string before = other.saved();
    // Ten bytes short, only the last block is incomplete. The thousands of whole blocks before it
    // must not be kept either.
    EXPECT_FALSE(other.store->load(body.substr(0, body.size() - 10), format::Crc::kChecked));
    EXPECT_EQ(other.saved(), before);
}

}  // namespace
}  // namespace moxel
