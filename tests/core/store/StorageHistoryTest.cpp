/*
 * Exercises the version log of the entry store: listing stored versions through filters, revoking
 * and restoring single versions, and collapsing an entry's versions with a purge. The tests write
 * entries through the store, where an accepted add, rename or removal leaves a version behind,
 * then read the log back with history() or versions() and the resulting state with t.live(). The
 * fixture's helpers act as the store's current user, so a call of setCurrentUser changes whose
 * rights the later helper calls use. Versions are addressed by key, and a test that needs the one
 * it just wrote takes lastKey() right after the write.
 */
#include <gtest/gtest.h>

#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "TestStore.h"
#include "format/Threaded.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using test::HeaderEntry;
using test::row;
using test::TestEntry;

// The two ends of the stamp range: from kMin to kMax takes every stamp, while the pair swapped
// makes a range that holds none.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

class StorageHistoryTest : public ::testing::Test {
protected:
    // With id 0 the store picks the id. A given id, such as -2 for a fixed entry, has to go
    // through addEntryAs, here with the current user and checked rights, so both ways obey the
    // same user.
    int64_t add(const std::string& title, int64_t id = 0) {
        TestEntry e(EntryType::kCategory);
        e.setId(id);
        e.title = title;
        return id ? t.store->addEntryAs(e, t.store->currentUser(), id, 0, Storage::Rights::kChecked)
                  : t.store->addEntry(e);
    }
    // Changes a copy, so the object the store holds stays as it is until updateEntry takes the
    // change. The entry must exist, as live() is dereferenced unchecked. The result of the update
    // is dropped: a refused rename goes unnoticed here, and one of the purge tests makes use of
    // that.
    void rename(int64_t id, const std::string& title) {
        TestEntry copy = *t.live(EntryType::kCategory, id);
        copy.title = title;
        t.store->updateEntry(copy);
    }
    // versions() runs by ascending key, so the last key seen is the largest. That is the newest
    // version as long as the latest write took a fresh key from the store; a version stored under
    // a small key chosen by the test would not be found this way. An empty store gives 0.
    int64_t lastKey() {
        int64_t last = 0;
        for (const auto& [key, block] : t.store->versions()) last = key;
        return last;
    }
    // Type 0, status -1, user 0 and entry 0 each switch their filter off, so this lists the whole
    // log as far as the current user may see it.
    std::vector<Storage::EntryPtr> all(bool revoked = false) {
        return t.store->history(kMin, kMax, 0, -1,
                                revoked ? Storage::Revoked::kIncluded : Storage::Revoked::kLeftOut,
                                0, 0);
    }

    test::TestStore t;
};

TEST_F(StorageHistoryTest, ListsVersionsByStampAndFilters) {
    const int64_t a = add("A");
    rename(a, "A2");
    const int64_t b = add("B");
    t.store->removeEntry(EntryType::kCategory, b);
    auto list = all();
    // One version for each write: A added, A renamed, B added, B removed. The list runs by stamp,
    // so the rename is at index 1.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(std::dynamic_pointer_cast<TestEntry>(list[1])->title, "A2");
    EXPECT_EQ(list[1]->status(), Status::kChanged);
    // Only B's removal has the status kRemoved, and the entry filter below finds the add and the
    // rename of A.
    EXPECT_EQ(t.store->history(kMin, kMax, 0, Status::kRemoved, Storage::Revoked::kLeftOut, 0, 0).size(), 1u);
    EXPECT_EQ(t.store->history(kMin, kMax, 0, -1, Storage::Revoked::kLeftOut, 0, a).size(), 2u);
    // No stamp lies in a swapped range, and user 77 has written nothing.
    EXPECT_TRUE(t.store->history(kMax, kMin, 0, -1, Storage::Revoked::kLeftOut, 0, 0).empty());
    EXPECT_TRUE(t.store->history(kMin, kMax, 0, -1, Storage::Revoked::kLeftOut, 77, 0).empty());
}

// The listing orders only the versions it picks; the plain definition walks every stored version
// by key, keeps those the query asks for and sorts them by stamp, stably. Both must list the same
// versions in the same order, also where stamps tie and run against the keys.
TEST_F(StorageHistoryTest, ListingMatchesThePlainDefinition) {
    const auto five = test::TestStore::user(5);
    const auto seven = test::TestStore::user(7);
    constexpr int64_t kBase = 16'000'000'000'000'000;
    for (int i = 0; i < 6; ++i) {  // pairs of equal stamps, each pair older than the one before
        TestEntry e(i < 4 ? EntryType::kCategory : EntryType::kAccount);
        e.title = "early " + std::to_string(i);
        // Odd i are written by user 5, even ones by user 7, so the user filter has something to
        // tell apart. For i = 3 this stores category 103 by user 5 with stamp kBase - 1000; i = 4
        // and 5 become accounts. Forced rights let the test choose id, stamp and writer.
        ASSERT_NE(t.store->addEntryAs(e, i % 2 ? five : seven, 100 + i, kBase - 1000 * (i / 2),
                                      Storage::Rights::kForced),
                  0);
    }
    const int64_t a = add("A");
    const int64_t b = add("B");
    rename(a, "A2");
    TestEntry byFive = *t.live(EntryType::kCategory, 101);
    byFive.title = "five's";
    ASSERT_TRUE(t.store->updateEntryAs(byFive, five, Storage::Rights::kForced));
    // The undone removal of b stays in the log as a revoked version, which makes the cases with
    // and without revoked versions differ.
    t.store->beginAction(kActionDelete);
    ASSERT_TRUE(t.store->removeEntry(EntryType::kCategory, b));
    ASSERT_EQ(t.store->undo(), 1);
    ASSERT_TRUE(t.store->removeEntry(EntryType::kCategory, 102));
    rename(a, "A3");
    // Revokes the rename to "A3", the version stored last.
    ASSERT_TRUE(t.store->revokeVersion(lastKey()));

    // The reference the store is measured against. It uses no order but that of versions() and one
    // sort, so it must stay this simple to be worth comparing with.
    const auto plain = [&](int64_t from, int64_t to, EntryTypeCode type, int32_t status,
                           Storage::Revoked revoked, int64_t user, int64_t entry) {
        std::vector<Storage::BlockPtr> kept;
        for (const auto& [key, block] : t.store->versions()) {
            const Storage::Block& v = *block;
            // Hidden versions and header versions never belong to the listing, whatever the query
            // asks for.
            if (v.hidden() || v.mark() == Mark::kHeader) continue;
            // A query for one entry ignores type, status and stamp range: the case that runs from
            // kMax to kMin for entry a must still list a's versions. The revoked and user filters
            // below apply to both kinds of query.
            if (entry != 0 ? v.entryId() != entry
                           : (type != 0 && v.entryType() != type) ||
                                 (status >= 0 && v.status() != status) || v.stamp() < from ||
                                 v.stamp() > to) {
                continue;
            }
            if (v.mark() == Mark::kRevoked && revoked == Storage::Revoked::kLeftOut) continue;
            if (user != 0 && v.userId() != user) continue;
            kept.push_back(block);
        }
        // The versions were gathered by key, so a stable sort leaves those with equal stamps in
        // key order. An unstable one could swap the pairs stored above and make the comparison
        // fail at random.
        std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) {
            return x->stamp() < y->stamp();
        });
        return kept;
    };
    struct Case {
        int64_t from, to;
        EntryTypeCode type;
        int32_t status;
        Storage::Revoked revoked;
        int64_t user, entry;
    };
    const Storage::Revoked in = Storage::Revoked::kIncluded, out = Storage::Revoked::kLeftOut;
    // The range is inclusive at both ends: kBase - 1000 to kBase takes the first versions of
    // entries 100 to 103, while those of 104 and 105, at kBase - 2000, fall outside.
    const Case cases[] = {
        {kMin, kMax, 0, -1, in, 0, 0},
        {kMin, kMax, 0, -1, out, 0, 0},
        {kBase - 1000, kBase, 0, -1, in, 0, 0},
        {kMin, kMax, EntryType::kCategory, -1, in, 0, 0},
        {kMin, kMax, 0, Status::kChanged, in, 0, 0},
        {kMin, kMax, 0, Status::kRemoved, in, 0, 0},
        {kMin, kMax, 0, -1, in, 5, 0},
        {kMin, kMax, 0, -1, in, 7, 0},
        {kMax, kMin, 0, -1, in, 0, a},
        {kMin, kMax, 0, -1, out, 0, a},
        {kMin, kMax, 0, -1, in, 0, b},
    };
    // Each stage listed on one thread and, as a large book is, on several.
    format::Parallelism several;
    several.cores = 3;
    // The threshold goes down to one block, so that even this small book is worked on by several
    // threads.
    several.minBlocks = 1;
    const format::Parallelism usual = t.store->parallelism();
    // An ASSERT inside a lambda leaves only the lambda, so after a failed stage the test goes on
    // with the next one. The stage name in the messages tells them apart.
    const auto listsAsPlain = [&](const std::string& stage) {
        for (const Case& c : cases) {
            const auto expected = plain(c.from, c.to, c.type, c.status, c.revoked, c.user, c.entry);
            const auto listed =
                t.store->history(c.from, c.to, c.type, c.status, c.revoked, c.user, c.entry);
            ASSERT_EQ(listed.size(), expected.size())
                << stage << ": type " << c.type << " status " << c.status << " user " << c.user
                << " entry " << c.entry;
            for (size_t i = 0; i < listed.size(); ++i) {
                // Each listed item is an entry built from a single version, so its id, stamp and
                // type must be those of that version and not of the entry's latest state.
                ASSERT_EQ(listed[i]->versions().size(), 1u);
                // Compared by content: a reopened book holds copies of the versions.
                const Storage::Block& got = *listed[i]->versions().begin()->second;
                EXPECT_EQ(got.key(), expected[i]->key()) << stage << ": item " << i;
                EXPECT_EQ(got.stamp(), expected[i]->stamp()) << stage << ": item " << i;
                EXPECT_EQ(got.mark(), expected[i]->mark()) << stage << ": item " << i;
                EXPECT_EQ(listed[i]->stamp(), expected[i]->stamp());
                EXPECT_EQ(listed[i]->id(), expected[i]->entryId());
                EXPECT_EQ(listed[i]->typeCode(), expected[i]->entryType());
            }
        }
    };
    // Puts the usual setting back afterwards, so the writes, saves and loads between the stages do
    // not run with the forced threads.
    const auto matchesPlain = [&](const std::string& stage) {
        listsAsPlain(stage + ", one thread");
        t.store->setParallelism(several);
        listsAsPlain(stage + ", threads");
        t.store->setParallelism(usual);
    };
    matchesPlain("as stored");
    // The log holds thirteen versions by now: six early ones, the adds of A and B, the renames to
    // A2 and A3, user 5's change, and the removals of B and of 102. Revoked ones count, since undo
    // and revoke replace a version and do not delete it.
    EXPECT_GT(t.store->history(kMin, kMax, 0, -1, in, 0, 0).size(), 12u);

    // The book reopened: the listing is read from what the load built.
    std::string body;
    t.store->save(body);
    ASSERT_TRUE(t.store->load(body, format::Crc::kChecked));
    matchesPlain("reopened");

    // Versions stored after that, by several writers, some of them replacing stored versions
    // (a revoke, a restore, an undo) and some older than versions stored before them.
    rename(a, "A4");
    TestEntry bySeven = *t.live(EntryType::kCategory, 100);
    bySeven.title = "seven's";
    ASSERT_TRUE(t.store->updateEntryAs(bySeven, seven, Storage::Rights::kForced));
    TestEntry late(EntryType::kAccount);
    late.title = "late, but stamped early";
    ASSERT_NE(t.store->addEntryAs(late, five, 200, kBase - 500, Storage::Rights::kForced), 0);
    t.store->beginAction(kActionDelete);
    ASSERT_TRUE(t.store->removeEntry(EntryType::kCategory, 103));
    // Undo, redo, revoke and restore replace this version under the same key, so the key taken
    // here stays good for all of them. The revoke can only succeed if the redo has made the
    // removal a plain version again.
    const int64_t removedKey = lastKey();
    ASSERT_EQ(t.store->undo(), 1);
    ASSERT_EQ(t.store->redo(), 1);
    ASSERT_TRUE(t.store->revokeVersion(removedKey));
    ASSERT_TRUE(t.store->restoreVersion(removedKey));
    const int64_t c = add("C");
    rename(c, "C2");
    ASSERT_TRUE(t.store->revokeVersion(lastKey()));
    matchesPlain("stored after the load");

    // The string still holds the earlier body, so it is emptied before it is handed over again.
    t.store->save(body = {});
    ASSERT_TRUE(t.store->load(body, format::Crc::kChecked));
    matchesPlain("reopened again");

    // Reopened and changed before anything is listed: the first listing finds what was stored
    // and what replaced a version since the load.
    t.store->save(body = {});
    ASSERT_TRUE(t.store->load(body, format::Crc::kChecked));
    rename(c, "C3");
    ASSERT_TRUE(t.store->revokeVersion(lastKey()));
    t.store->beginAction(kActionDelete);
    ASSERT_TRUE(t.store->removeEntry(EntryType::kCategory, a));
    ASSERT_EQ(t.store->undo(), 1);
    TestEntry stampedEarly(EntryType::kAccount);
    stampedEarly.title = "stored after the load, stamped before it all";
    ASSERT_NE(t.store->addEntryAs(stampedEarly, seven, 201, kBase - 5000, Storage::Rights::kForced),
              0);
    matchesPlain("stored after the load, listed after");

    // Emptied, and filled again: nothing of before is listed.
    t.store->clear();
    // Asked with revoked versions included, so a leftover of either kind would show.
    EXPECT_TRUE(all(true).empty());
    const int64_t d = add("D");
    rename(d, "D2");
    ASSERT_EQ(all(true).size(), 2u);
    matchesPlain("emptied and stored again");
}

// The first listings after a load, several at once under the shared lock (as the log's rows are
// built on workers): each lists every version, as one listing alone does.
TEST(ParallelHistoryListing, FirstListingsAfterALoadEachListEveryVersion) {
    test::TestStore t;
    t.store->setParallelism(test::threadedEverywhere());
    constexpr int kEntries = 300;
    for (int i = 0; i < kEntries; ++i) {
        TestEntry e(EntryType::kCategory);
        e.title = "entry " + std::to_string(i);
        const int64_t id = t.store->addEntry(e);
        ASSERT_NE(id, 0);
        TestEntry copy = *t.live(EntryType::kCategory, id);
        copy.title += " renamed";
        ASSERT_TRUE(t.store->updateEntry(copy));
    }
    std::string body;
    t.store->save(body);
    // A listed entry holds one version, and its key names it within the store. Comparing the lists
    // of keys therefore compares both which versions were listed and in what order.
    const auto keysOf = [](const std::vector<Storage::EntryPtr>& listed) {
        std::vector<int64_t> keys;
        for (const auto& entry : listed) keys.push_back(entry->versions().begin()->first);
        return keys;
    };
    const auto listAll = [&] {
        return keysOf(t.store->history(kMin, kMax, 0, -1, Storage::Revoked::kIncluded, 0, 0));
    };
    // Taken before the first load, from the store that made the versions: 300 adds and 300 renames
    // give 600 keys.
    const std::vector<int64_t> expected = listAll();
    ASSERT_EQ(expected.size(), 2u * kEntries);

    constexpr size_t kReaders = 4;
    for (int round = 0; round < 3; ++round) {
        // Loading again in each round makes the listings below the first ones after a load every
        // time, which is when they could disturb each other.
        ASSERT_TRUE(t.store->load(body, format::Crc::kChecked));
        // Holds the readers until all four have arrived, so that their first listings overlap
        // instead of running one after another.
        std::latch start(kReaders);
        std::vector<std::vector<int64_t>> seen(kReaders);
        std::vector<std::thread> readers;
        for (size_t r = 0; r < kReaders; ++r) {
            readers.emplace_back([&, r] {
                start.arrive_and_wait();
                auto lock = t.store->readLock();
                // Each reader writes only its own slot, and the slots are read after the join, so
                // the vector needs no lock of its own.
                seen[r] = listAll();
            });
        }
        for (auto& reader : readers) reader.join();
        for (size_t r = 0; r < kReaders; ++r)
            EXPECT_EQ(seen[r], expected) << "round " << round << ", reader " << r;
    }
}

TEST_F(StorageHistoryTest, WithoutTheViewRightOnlyOwnVersions) {
    add("by admin");
    auto user = test::TestStore::user(5);
    // The first column is the view right. With it at 0, user 5 gets no version written by others,
    // yet still sees the one user 5 writes next.
    user->setAccessRow(Permission::kActionLog, row(0, 1, 1, 1, 1));
    t.store->setCurrentUser(user);
    add("by five");
    auto list = all();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->userId(), 5);
}

TEST_F(StorageHistoryTest, RevokeAndRestore) {
    const int64_t a = add("A");
    const int64_t addKey = lastKey();
    rename(a, "A2");
    const int64_t changeKey = lastKey();

    EXPECT_TRUE(t.store->revokeVersion(changeKey));
    // The version is revoked already, so there is nothing to change and the call says so.
    // Restoring twice behaves the same way below.
    EXPECT_FALSE(t.store->revokeVersion(changeKey));
    // With the rename revoked, the entry shows the content of its first version again. The rename
    // itself stays in the log and is listed when revoked versions are asked for.
    EXPECT_EQ(t.live(EntryType::kCategory, a)->title, "A");
    EXPECT_EQ(all().size(), 1u);
    EXPECT_EQ(all(true).size(), 2u);
    EXPECT_TRUE(t.store->restoreVersion(changeKey));
    EXPECT_FALSE(t.store->restoreVersion(changeKey));
    EXPECT_EQ(t.live(EntryType::kCategory, a)->title, "A2");

    // The rename is a plain version at this point, but it cannot keep the entry alive alone: once
    // the adding is revoked, the entry counts as removed.
    EXPECT_TRUE(t.store->revokeVersion(addKey));
    EXPECT_EQ(t.live(EntryType::kCategory, a)->status(), Status::kRemoved);
    EXPECT_TRUE(t.store->restoreVersion(addKey));
    EXPECT_NE(t.live(EntryType::kCategory, a)->status(), Status::kRemoved);
    // No version has the key 123.
    EXPECT_FALSE(t.store->revokeVersion(123));
}

TEST_F(StorageHistoryTest, FixedEntriesAndHeaderVersions) {
    add("Fixed", -2);
    rename(-2, "Fixed2");
    EXPECT_FALSE(t.store->revokeVersion(2));  // the adding of a fixed entry stays
    // The rename of the fixed entry is an ordinary version with a key of its own, so it can be
    // revoked.
    EXPECT_TRUE(t.store->revokeVersion(lastKey()));

    HeaderEntry h;
    h.secret = "s";
    const int64_t id = t.store->addEntry(h);
    // A header version is stored under the negative of its entry's id. It is not part of the log,
    // so it can be neither revoked nor restored by key.
    EXPECT_FALSE(t.store->revokeVersion(-id));
    EXPECT_FALSE(t.store->restoreVersion(-id));
}

TEST_F(StorageHistoryTest, RevokeNeedsTheEditRightOnTheActionLog) {
    add("A");
    auto user = test::TestStore::user(5);
    // Only the third column, edit, is 0. Seeing the log is not enough to revoke something in it.
    user->setAccessRow(Permission::kActionLog, row(1, 1, 0, 1, 1));
    t.store->setCurrentUser(user);
    EXPECT_FALSE(t.store->revokeVersion(lastKey()));
}

TEST_F(StorageHistoryTest, Purge) {
    const int64_t a = add("A");
    EXPECT_TRUE(t.store->purgeHistory(a));  // one version: nothing to collapse
    EXPECT_EQ(t.store->versions().size(), 1u);
    EXPECT_FALSE(t.store->purgeHistory(424242));

    rename(a, "A2");
    rename(a, "A3");
    // Drops what the add and the renames left pending, so that the count after the purge measures
    // the purge alone.
    t.store->clearPendingChanges();
    EXPECT_TRUE(t.store->purgeHistory(a));
    // Three versions have become one, which carries the latest title.
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<TestEntry>(all()[0])->title, "A3");
    EXPECT_EQ(t.store->pendingChanges().size(), 1u);  // exported, not undoable
    std::string body;
    t.store->save(body);
    ASSERT_TRUE(t.store->load(body, format::Crc::kChecked));
    // The collapse must last: the versions purged from memory do not come back through the saved
    // body.
    EXPECT_EQ(t.store->versions().size(), 1u);
    EXPECT_EQ(t.live(EntryType::kCategory, a)->title, "A3");

    const int64_t b = add("B");
    rename(b, "B2");
    t.store->removeEntry(EntryType::kCategory, b);
    EXPECT_TRUE(t.store->purgeHistory(b));
    // For a removed entry the purge also leaves one version, but a revoked one: the plain listing
    // is empty, and the listing with revoked versions has a single item. The entry still counts as
    // removed.
    EXPECT_EQ(t.store->history(kMin, kMax, 0, -1, Storage::Revoked::kLeftOut, 0, b).size(), 0u);
    EXPECT_EQ(t.store->history(kMin, kMax, 0, -1, Storage::Revoked::kIncluded, 0, b).size(), 1u);
    EXPECT_EQ(t.live(EntryType::kCategory, b)->status(), Status::kRemoved);
}

TEST_F(StorageHistoryTest, PurgeOfEverythingReportsRefusals) {
    add("A");
    add("B");
    auto user = test::TestStore::user(5);
    t.store->setCurrentUser(user);
    // Id 0 asks for all entries. A and B have one version each and nothing bars user 5, so no
    // refusal is reported.
    EXPECT_TRUE(t.store->purgeHistory(0));
    TestEntry locked(EntryType::kCategory);
    locked.title = "locked";
    locked.setAccessRow(5, row(1, 1, 0, 1, 1));
    // Added as user -1, whom the row for user 5 does not bind.
    const int64_t id = t.store->addEntryAs(locked, test::TestStore::user(-1), 0, 0, Storage::Rights::kChecked);
    rename(id, "x");  // refused for user 5 anyway
    TestEntry copy = *t.live(EntryType::kCategory, id);
    copy.title = "y";
    // Gives the locked entry a second version, so there is something to collapse. User 5 may not
    // edit the entry, and that one refusal makes the result of the whole purge false.
    t.store->updateEntryAs(copy, test::TestStore::user(-1), Storage::Rights::kChecked);
    EXPECT_FALSE(t.store->purgeHistory(0));
}

}  // namespace
}  // namespace moxel
