/*
 * Checks the transaction entry itself: its defaults, how its members are written to and read from
 * a storage block, the references it gives for access checks, and its chronological order. Round
 * trips go through a bare block, through the live store, or through a saved body loaded into a
 * second store. Rarely set members are held apart in the extras, which must be empty again once
 * those members are back at their defaults. Working values such as the query amount and the
 * template id are copied with a transaction but never written.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ModelStore.h"
#include "format/Bytes.h"
#include "transactions/Transaction.h"

namespace moxel {
namespace {

namespace F = TransactionField;
using Refs = std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>>;

class TransactionTest : public ::testing::Test {
  protected:
    // A transaction with every stored member away from its default.
    static Transaction everything() {
        Transaction t;
        t.description = "Groceries";
        t.setComment("weekly");
        t.setCustomField1("c1");
        t.setCustomField2("c2");
        t.categoryId = 11;
        t.payeeId = 12;
        t.setFamilyMemberId(13);
        t.setProjectId(14);
        t.setSplitId(15);
        t.setLoanId(16);
        t.sourceAccountId = 17;
        t.destinationAccountId = 18;
        t.sourceAmount = 12.5;
        t.destinationAmount = -3.25;
        t.assignQuantity(2.5);
        t.setTax(0.75);
        t.setAmountToPay(99.5);
        // A day before 1970, so the sign of the day has to survive; the alternative date below
        // takes the last millisecond of a day.
        t.date = DayTime(-400, 123456);
        t.setAlternativeDate(DayTime(19000, 86'399'999));
        // Above the largest signed 32-bit number, so a signed reading on the way would show.
        t.setAmortization(0xFFFFFFF0u);
        // A repeated and a negative id: tags are a list that keeps its order and duplicates, not a
        // set.
        t.setTags({5, -6, 5});
        t.setLinks({"https://example.org", "", "/home/me/receipt.pdf"});
        // Status and favourite come first; the six bytes after them are kept without being
        // interpreted here.
        t.setStateBytes({kStatusUncleared, 1, 1, 2, 3, 4, 5, 0xFF});
        t.setAccessRow(42, test::row(1, 0, 0, 0, 0));
        return t;
    }

    // Compares what is stored; the id and the working values are left out. Amounts are compared
    // with ==, which takes 0.0 and -0.0 as equal, so tests that care about the sign compare the
    // written bytes or the sign bit.
    static void expectSameStored(const Transaction& a, const Transaction& b) {
        EXPECT_EQ(a.description, b.description);
        EXPECT_EQ(a.comment(), b.comment());
        EXPECT_EQ(a.customField1(), b.customField1());
        EXPECT_EQ(a.customField2(), b.customField2());
        EXPECT_EQ(a.categoryId, b.categoryId);
        EXPECT_EQ(a.payeeId, b.payeeId);
        EXPECT_EQ(a.familyMemberId(), b.familyMemberId());
        EXPECT_EQ(a.projectId(), b.projectId());
        EXPECT_EQ(a.splitId(), b.splitId());
        EXPECT_EQ(a.loanId(), b.loanId());
        EXPECT_EQ(a.sourceAccountId, b.sourceAccountId);
        EXPECT_EQ(a.destinationAccountId, b.destinationAccountId);
        EXPECT_EQ(a.sourceAmount, b.sourceAmount);
        EXPECT_EQ(a.destinationAmount, b.destinationAmount);
        EXPECT_EQ(a.quantity(), b.quantity());
        EXPECT_EQ(a.tax(), b.tax());
        EXPECT_EQ(a.amountToPay(), b.amountToPay());
        EXPECT_EQ(a.date, b.date);
        EXPECT_EQ(a.alternativeDate(), b.alternativeDate());
        EXPECT_EQ(a.amortization(), b.amortization());
        EXPECT_EQ(a.tags(), b.tags());
        EXPECT_EQ(a.links(), b.links());
        EXPECT_EQ(a.stateBytes(), b.stateBytes());
        EXPECT_EQ(a.access(), b.access());
    }

    // The transaction as another store reads it from this one's saved body; null when it is not
    // there.
    std::shared_ptr<Transaction> throughASavedBody(int64_t id) {
        std::string body;
        m.store->save(body);
        test::ModelStore other;
        // The load is checked with EXPECT, since an ASSERT cannot be used in a function that
        // returns a value. The returned pointer shares ownership, so the transaction outlives the
        // local store.
        EXPECT_TRUE(other.store->load(body, format::Crc::kChecked));
        return other.transactions->find(id);
    }

    test::ModelStore m;
};

TEST_F(TransactionTest, NewTransactionDefaults) {
    Transaction t;
    EXPECT_EQ(t.id(), 0);
    EXPECT_EQ(t.typeCode(), EntryType::kTransaction);
    EXPECT_FALSE(t.hasParent());
    EXPECT_EQ(t.icon(), 0);
    // The quantity is the one number here whose default is 1 and not 0.
    EXPECT_EQ(t.quantity(), 1.0);
    EXPECT_EQ(t.date, DayTime(DayTime::today(), 0));
    EXPECT_EQ(t.alternativeDate(), DayTime(0, 0));
    EXPECT_EQ(t.stateBytes(), (std::array<uint8_t, 8>{}));
    EXPECT_EQ(t.sourceAccountId, 0);
    EXPECT_EQ(t.destinationAmount, 0.0);
    EXPECT_TRUE(t.tags().empty());
    EXPECT_EQ(t.templateId(), 0);
}

TEST_F(TransactionTest, EveryStoredMemberRoundTripsThroughTheStore) {
    Transaction t = everything();
    const int64_t id = m.store->addEntry(t);
    ASSERT_NE(id, 0);
    auto live = m.transactions->find(id);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->name(), "Groceries");
    expectSameStored(*live, t);

    // And through a saved body loaded into another store.
    auto loaded = throughASavedBody(id);
    ASSERT_TRUE(loaded);
    expectSameStored(*loaded, t);

    // A change of every member is stored as a change version and read back whole.
    Transaction changed = *live;
    // Members go to empty, to zero or to another value, so a change version that left out emptied
    // fields would bring the old contents back. A quantity of 0 is away from its default of 1 and
    // must survive too.
    changed.description.clear();
    changed.setTags({});
    changed.setLinks({"x"});
    changed.setAlternativeDate(DayTime(0, 0));
    changed.setStateBytes({});
    changed.assignQuantity(0.0);
    ASSERT_TRUE(m.store->updateEntry(changed));
    expectSameStored(*m.transactions->find(id), changed);
}

// The rarely set fields live apart from the transaction: a copy owns its own, each reads back
// its default once set to it, and a negative zero amount is kept and written as it is.
TEST_F(TransactionTest, RareFieldsCopyApartAndReturnToDefaults) {
    Transaction t = everything();
    Transaction copy = t;
    EXPECT_EQ(copy.extras(), t.extras());
    // The first change to the copy must not reach the original, which a shared block of extras
    // would allow.
    copy.setComment("");
    copy.addTag(8);
    EXPECT_EQ(t.comment(), "weekly");
    EXPECT_EQ(t.tags(), (std::vector<int64_t>{5, -6, 5}));
    EXPECT_EQ(copy.tags(), (std::vector<int64_t>{5, -6, 5, 8}));
    EXPECT_NE(copy.extras(), t.extras());

    // The extras empty only when the last rare member is back at its default, so every one of them
    // has to be reset here.
    copy.setCustomField1("");
    copy.setCustomField2("");
    copy.setTags({});
    copy.setLinks({});
    copy.setFamilyMemberId(0);
    copy.setProjectId(0);
    copy.setLoanId(0);
    copy.setSplitId(0);
    copy.setTax(0.0);
    copy.setAmountToPay(0.0);
    copy.setAlternativeDate(DayTime(0, 0));
    copy.setAmortization(0);
    copy.assignQuantity(1.0);
    copy.setStateBytes({});
    EXPECT_TRUE(copy.extras().empty());
    EXPECT_EQ(copy.extras(), Transaction().extras());
    Storage::Block plain;
    Transaction().write(plain);
    Storage::Block cleared;
    // A member set back to its default must be written just as one never set, so each field is
    // compared with that of a new transaction.
    copy.write(cleared);
    for (int32_t id :
         {F::kComment, F::kCustomField1, F::kCustomField2, F::kFamilyMember, F::kProject, F::kLoan,
          F::kSplit, F::kTax, F::kAmountToPay, F::kAlternativeDate, F::kAmortization, F::kTags,
          F::kLinks, F::kQuantity, F::kState})
        EXPECT_EQ(Storage::Entry::getField(cleared, id), Storage::Entry::getField(plain, id)) << id;

    Transaction negative;
    // -0.0 == 0.0 holds, so a plain comparison with the default would drop this value. The extras
    // must hold it, and the field must carry the bits of -0.0, including the sign.
    negative.setTax(-0.0);
    EXPECT_FALSE(negative.extras().empty());
    Storage::Block b;
    negative.write(b);
    std::string bits;
    putDouble(bits, -0.0);
    EXPECT_EQ(b.fields.at(F::kTax), bits);
    Transaction read;
    read.read(b);
    EXPECT_TRUE(std::signbit(read.tax()));
}

TEST_F(TransactionTest, WorkingValuesAreNotStoredButCopied) {
    Transaction t;
    t.setQueryAmount(5.0);
    t.setManualRate(1.5);
    t.setTemplateId(9);
    Storage::Block b;
    t.write(b);
    Transaction read;
    read.read(b);
    EXPECT_EQ(read.queryAmount(), 0.0);
    EXPECT_EQ(read.templateId(), 0);
    // Reading a version leaves them as they were.
    Transaction reread = t;
    // This one already carries working values when it reads the block. The block has none, so
    // reading must leave them alone and not reset them.
    reread.read(b);
    EXPECT_EQ(reread.queryAmount(), 5.0);
    EXPECT_EQ(reread.manualRate(), 1.5);
    EXPECT_EQ(reread.templateId(), 9);

    t.setId(77);
    const Transaction copy = t;
    EXPECT_EQ(copy.id(), 77);
    EXPECT_EQ(copy.queryAmount(), 5.0);
    EXPECT_EQ(copy.manualRate(), 1.5);
    EXPECT_EQ(copy.templateId(), 9);
}

TEST_F(TransactionTest, CustomFieldTwoLivesUnder16008) {
    Transaction t;
    t.setCustomField2("second");
    Storage::Block b;
    t.write(b);
    EXPECT_EQ(b.fields.at(F::kCustomField2), "second");
    // The value goes out under one field id only; a second copy under 16009 must not appear.
    EXPECT_EQ(b.fields.count(16009), 0u);
}

TEST_F(TransactionTest, VersionWithBaseFieldsOnlyReadsAsZerosAndNow) {
    const DayTime now;  // the pinned clock
    // Only the id and the type are set, so every other member is read from a missing field.
    // Missing numbers become 0, even the quantity, whose default in a new transaction is 1; a
    // missing date becomes the current time.
    Storage::Block b;
    b.setEntryId(5);
    b.setEntryType(EntryType::kTransaction);
    Transaction t;
    t.read(b);
    EXPECT_TRUE(t.description.empty());
    EXPECT_EQ(t.categoryId, 0);
    EXPECT_EQ(t.sourceAmount, 0.0);
    EXPECT_EQ(t.quantity(), 0.0);  // not the constructor's 1
    EXPECT_EQ(t.date, now);
    EXPECT_EQ(t.alternativeDate(), DayTime(0, 0));  // no alternative date
    EXPECT_EQ(t.amortization(), 0u);
    EXPECT_TRUE(t.tags().empty());
    EXPECT_TRUE(t.links().empty());
    EXPECT_EQ(t.state.status, kStatusCleared);
}

TEST_F(TransactionTest, MisSizedFieldsReadAsDefaults) {
    Storage::Block b;
    b.fields[F::kDate] = std::string(7, '\1');
    b.fields[F::kAlternativeDate] = std::string(9, '\1');
    b.fields[F::kState] = std::string(4, '\1');
    b.fields[F::kAmortization] = std::string(8, '\1');
    std::string tags;
    putI64(tags, 3);
    putI64(tags, -4);
    // The field is 8 + 8 + 4 = 20 bytes long. The two whole ids are read and the last four bytes
    // ignored, unlike the fields of fixed size, where a wrong length discards the whole value.
    tags.append(4, '\7');  // a tail shorter than an id
    b.fields[F::kTags] = tags;
    b.fields[F::kFamilyMember] = std::string(4, '\1');
    b.fields[F::kProject] = std::string(9, '\1');
    // Held before the read, and not kept by it.
    Transaction t = everything();
    t.read(b);
    EXPECT_EQ(t.familyMemberId(), 0);
    EXPECT_EQ(t.projectId(), 0);
    // The block has no loan field at all, and the 16 held before must still give way to 0.
    EXPECT_EQ(t.loanId(), 0);
    EXPECT_EQ(t.date, DayTime());
    EXPECT_EQ(t.alternativeDate(), DayTime(0, 0));
    EXPECT_EQ(t.stateBytes(), (std::array<uint8_t, 8>{}));
    EXPECT_EQ(t.amortization(), 0u);
    EXPECT_EQ(t.tags(), (std::vector<int64_t>{3, -4}));
}

TEST_F(TransactionTest, StatusValuesAreKeptAsStored) {
    Storage::Block b;
    // The length is given because the bytes contain zeros; without it the string would end after
    // the first byte.
    b.fields[F::kState] = std::string("\x07\x00\x09\x00\x00\x00\x00\x01", 8);
    Transaction t;
    t.read(b);
    // 7 is kept as it is and not replaced by a known status, so writing gives back the same eight
    // bytes.
    EXPECT_EQ(t.state.status, 7);
    Storage::Block out;
    t.write(out);
    EXPECT_EQ(out.fields.at(F::kState), b.fields.at(F::kState));
}

// The kept state bytes and the quantity live with the rare fields: a transaction holds them only
// when they are away from their defaults, and they read and write back byte for byte.
TEST_F(TransactionTest, KeptStateBytesAndQuantityRoundTripAndCostNothingAtDefaults) {
    struct Case {
        const char* what;
        std::array<uint8_t, 8> state;
        double quantity;
        // Whether the extras must hold something for this case.
        bool held;
    };
    const Case cases[] = {
        {"defaults", {}, 1.0, false},
        {"status and favourite only", {kStatusUncleared, 1}, 1.0, false},
        {"one kept byte", {0, 0, 0, 0, 0, 0, 0, 1}, 1.0, true},
        {"every byte set", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1.0, true},
        {"a quantity of 2.5", {}, 2.5, true},
        {"a quantity of 0", {}, 0.0, true},
        {"a negative zero quantity", {}, -0.0, true},
    };
    for (const Case& c : cases) {
        Transaction made;
        made.description = c.what;
        made.setStateBytes(c.state);
        made.assignQuantity(c.quantity);
        EXPECT_EQ(made.extras().empty(), !c.held) << c.what;
        Storage::Block b;
        made.write(b);
        std::string quantityBits;
        putDouble(quantityBits, c.quantity);
        EXPECT_EQ(b.fields.at(F::kQuantity), quantityBits) << c.what;
        // All eight bytes are written even when the extras are empty, so a missing kept byte goes
        // out as zero.
        EXPECT_EQ(b.fields.at(F::kState),
                  std::string(reinterpret_cast<const char*>(c.state.data()), 8))
            << c.what;

        Transaction read;
        read.read(b);
        EXPECT_EQ(read.extras().empty(), !c.held) << c.what;
        Storage::Block again;
        read.write(again);
        // Reading and writing again must give the same bytes for the whole set of fields, not only
        // for the two under test.
        EXPECT_EQ(again.fields.bytes(), b.fields.bytes()) << c.what;

        // Through a saved body loaded into another store.
        auto loaded = throughASavedBody(m.store->addEntry(made));
        ASSERT_TRUE(loaded) << c.what;
        EXPECT_EQ(loaded->stateBytes(), c.state) << c.what;
        EXPECT_EQ(loaded->extras().empty(), !c.held) << c.what;
        Storage::Block saved;
        loaded->write(saved);
        EXPECT_EQ(saved.fields.at(F::kState), b.fields.at(F::kState)) << c.what;
        EXPECT_EQ(saved.fields.at(F::kQuantity), quantityBits) << c.what;
    }

    // Set back to the defaults, they are held no more.
    Transaction t;
    t.setStateBytes({1, 1, 9, 9, 9, 9, 9, 9});
    t.assignQuantity(3.0);
    // The kept bytes are zero again, but the quantity of 3 still needs the extras. They become
    // empty only with the quantity back at 1, and status and favourite stay set throughout.
    t.setStateBytes({1, 1});
    EXPECT_FALSE(t.extras().empty());
    t.assignQuantity(1.0);
    EXPECT_TRUE(t.extras().empty());
    EXPECT_EQ(t.state, (TransactionState{1, 1}));
}

// Few transactions belong to a split, so the split id lives with the rare fields: a member with
// nothing else set still holds it, writes it and reads it back, through a store too.
TEST_F(TransactionTest, ASplitIdAloneIsHeldWrittenAndLoaded) {
    // A negative id and the largest one show that all 64 bits and the sign are kept.
    for (const int64_t split : {int64_t{77}, int64_t{-5}, INT64_MAX}) {
        Transaction member;
        member.setSplitId(split);
        EXPECT_FALSE(member.extras().empty()) << split;
        Storage::Block b;
        member.write(b);
        EXPECT_EQ(Storage::Entry::getInt64(b, F::kSplit), split);
        Transaction read;
        read.read(b);
        EXPECT_EQ(read.splitId(), split);

        auto loaded = throughASavedBody(m.store->addEntry(member));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->splitId(), split);

        // Out of its split again, it holds nothing apart.
        read.setSplitId(0);
        EXPECT_TRUE(read.extras().empty());
        EXPECT_EQ(read.extras(), Transaction().extras());
    }
}

// Expected groups of references for one pair of accounts and the rights asked. Within a group one
// reference is enough, while every group has to be met: {{1, 2}} asks for either account, {{1},
// {2}} for both.
struct ReferenceCase {
    int64_t source;
    int64_t destination;
    uint32_t flags;
    Refs expected;
};

class TransactionReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(TransactionReferenceTest, GroupsFollowTheRightAsked) {
    const auto& c = GetParam();
    Transaction t;
    t.sourceAccountId = c.source;
    t.destinationAccountId = c.destination;
    EXPECT_EQ(t.references(c.flags), c.expected);
}

constexpr EntryTypeCode A = EntryType::kAccount;

// When view is asked together with edit, the groups are those of viewing: one group with both
// accounts. An account id of 0 adds no reference, so a transaction without accounts gives no
// groups for any right.
INSTANTIATE_TEST_SUITE_P(Kinds, TransactionReferenceTest,
                         ::testing::Values(
                             // Viewing a transfer needs either account; changing it needs both.
                             ReferenceCase{1, 2, kAccessView, Refs{{{A, 1}, {A, 2}}}},
                             ReferenceCase{1, 2, kAccessEdit, Refs{{{A, 1}}, {{A, 2}}}},
                             ReferenceCase{1, 2, kAccessView | kAccessEdit, Refs{{{A, 1}, {A, 2}}}},
                             ReferenceCase{1, 0, kAccessView, Refs{{{A, 1}}}},
                             ReferenceCase{1, 0, kAccessDelete, Refs{{{A, 1}}}},
                             ReferenceCase{0, 2, kAccessCreate, Refs{{{A, 2}}}},
                             ReferenceCase{0, 0, kAccessView, Refs{}},
                             ReferenceCase{0, 0, kAccessEdit, Refs{}}));

TEST(TransactionOrderTest, DayThenTimeThenId) {
    auto make = [](int32_t days, uint32_t ms, int64_t id) {
        auto t = std::make_shared<Transaction>();
        t->date = DayTime(days, ms);
        t->setId(id);
        return t;
    };
    auto lateOnD = make(10, 86'399'999, 1);
    // Lower in time and id than the one before it, but a day later: the day decides first.
    auto midnightNext = make(11, 0, 0);
    auto sameTimeHigherId = make(10, 5, 9);
    // Ids compare as signed numbers, so -9 comes before 9 at the same day and time.
    auto sameTimeLowerId = make(10, 5, -9);
    auto beforeEpoch = make(-1, 0x80000000u, 50);  // ms compare unsigned
    EXPECT_TRUE(Transaction::before(*lateOnD, *midnightNext));
    EXPECT_TRUE(Transaction::before(*sameTimeLowerId, *sameTimeHigherId));
    // A transaction is not before itself; the standard sorting algorithms require this of a
    // comparison.
    EXPECT_FALSE(Transaction::before(*sameTimeHigherId, *sameTimeHigherId));

    std::vector<std::shared_ptr<Transaction>> list{midnightNext, sameTimeHigherId, lateOnD,
                                                   beforeEpoch, sameTimeLowerId};
    Transaction::sortChronologically(list);
    EXPECT_EQ(list, (std::vector<std::shared_ptr<Transaction>>{
                        beforeEpoch, sameTimeLowerId, sameTimeHigherId, lateOnD, midnightNext}));

    // Equal keys keep their order.
    auto twin1 = make(3, 3, 3);
    auto twin2 = make(3, 3, 3);
    // The twins are equal in day, time and id, and the second one made is listed first. Comparing
    // the pointers shows that the sort is stable and does not swap them.
    std::vector<std::shared_ptr<Transaction>> twins{twin2, twin1};
    Transaction::sortChronologically(twins);
    EXPECT_EQ(twins[0], twin2);
}

}  // namespace
}  // namespace moxel
