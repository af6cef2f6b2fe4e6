/*
 * Checks a split on its own and as a stored entry: its defaults, the way through a block and a
 * saved store, reading fields that are absent or malformed, and copying. everything() gives a
 * split whose stored fields all differ from the defaults, so a field that gets lost shows up.
 * expectSameStored compares just those stored fields; the id, the member status and the
 * transactions are checked separately where they matter.
 */
#include <gtest/gtest.h>

#include "ModelStore.h"
#include "transactions/Split.h"

namespace moxel {
namespace {

namespace F = SplitField;

class SplitTest : public ::testing::Test {
  protected:
    static Split everything() {
        Split s;
        s.description = "Shopping";
        s.comment = "market";
        s.customField1 = "c1";
        s.customField2 = "c2";
        // A day before day 0 here and a negative auxiliary below make sure that signs survive
        // being stored.
        s.date = DayTime(-30, 4321);
        s.accountId = 409409;
        s.auxiliary = -77;
        return s;
    }

    static void expectSameStored(const Split& a, const Split& b) {
        EXPECT_EQ(a.description, b.description);
        EXPECT_EQ(a.comment, b.comment);
        EXPECT_EQ(a.customField1, b.customField1);
        EXPECT_EQ(a.customField2, b.customField2);
        EXPECT_EQ(a.date, b.date);
        EXPECT_EQ(a.accountId, b.accountId);
        EXPECT_EQ(a.auxiliary, b.auxiliary);
    }

    test::ModelStore m;
};

TEST_F(SplitTest, NewSplitDefaults) {
    const Split s;
    EXPECT_EQ(s.id(), 0);
    EXPECT_EQ(s.typeCode(), EntryType::kSplit);
    EXPECT_FALSE(s.hasParent());
    EXPECT_EQ(s.icon(), 0);
    EXPECT_TRUE(s.references(kAccessView).empty());
    EXPECT_EQ(s.date, DayTime(DayTime::today(), 0));
    EXPECT_EQ(s.accountId, 0);
    EXPECT_EQ(s.auxiliary, 0);
    // Differs from a split fetched through the collection, which carries kKeepMemberStatus so that
    // an update leaves its members' status alone.
    EXPECT_EQ(s.memberStatus, kStatusCleared);
    EXPECT_TRUE(s.transactions.empty());
}

TEST_F(SplitTest, StoredFieldsRoundTripThroughASavedBody) {
    const Split s = everything();
    Storage::Block b;
    s.write(b);
    EXPECT_EQ(Storage::Entry::getInt64(b, F::kAuxiliary), -77);
    EXPECT_EQ(Storage::Entry::getInt64(b, F::kAccount), 409409);
    EXPECT_EQ(Storage::Entry::getField(b, F::kCustomField2), "c2");

    const int64_t id = m.splits->add(s);
    ASSERT_NE(id, 0);
    auto live = std::dynamic_pointer_cast<Split>(m.store->getEntry(EntryType::kSplit, id));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->name(), "Shopping");
    expectSameStored(*live, s);

    std::string body;
    m.store->save(body);
    // A second store, so the values compared can only come from the saved body and not from the
    // live entry.
    test::ModelStore other;
    ASSERT_TRUE(other.store->load(body, format::Crc::kChecked));
    const Split loaded = other.splits->get(id);
    EXPECT_EQ(loaded.id(), id);
    expectSameStored(loaded, s);
}

TEST_F(SplitTest, AVersionWithoutFieldsReadsAsNowAndEmpty) {
    Storage::Block b;
    b.setEntryId(5);
    Split s;
    s.description = "old";
    s.auxiliary = 3;
    // Reading replaces the whole content: fields the block lacks are reset, and the values set
    // above don't linger.
    s.read(b);
    EXPECT_EQ(s.id(), 5);
    EXPECT_TRUE(s.description.empty());
    EXPECT_EQ(s.accountId, 0);
    EXPECT_EQ(s.auxiliary, 0);
    EXPECT_EQ(s.date, DayTime());  // the fixed clock's present moment

    b.fields[F::kDate] = std::string(7, '\1');  // not 8 bytes long
    s.read(b);
    EXPECT_EQ(s.date, DayTime());
}

TEST_F(SplitTest, CopiesCarryTheMemoryOnlyMembers) {
    Split s = everything();
    s.setId(12);
    s.memberStatus = kStatusReconciled;
    s.transactions.resize(2);
    s.transactions[1].description = "second";
    const Split copy = s;
    EXPECT_EQ(copy.id(), 12);
    EXPECT_EQ(copy.memberStatus, kStatusReconciled);
    ASSERT_EQ(copy.transactions.size(), 2u);
    EXPECT_EQ(copy.transactions[1].description, "second");
    expectSameStored(copy, s);
}

}  // namespace
}  // namespace moxel
