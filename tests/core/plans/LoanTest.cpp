/*
 * Checks a single loan as an entry: its defaults, the bytes it is stored as, the entries it refers
 * to and the working totals it keeps out of storage. Most tests add a loan to the fixture's store
 * and read it back through live(), so writing and reading are tested as a pair. Byte checks on the
 * stored fields then pin the layout itself, which a round trip alone would not notice changing.
 * Others feed the reader raw fields, or skip the store and call write() or references() directly.
 */
#include <gtest/gtest.h>

#include "PlanStore.h"
#include "plans/Loan.h"

namespace moxel {
namespace {

using test::bytes;
using test::TestEntry;
using Refs = std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>>;

class LoanTest : public ::testing::Test {
  protected:
    // Returns the store's own shared object, not a copy, so changing it would change what the
    // store holds.
    std::shared_ptr<Loan> live(int64_t id) { return t.store->getLoan(id); }

    test::PlanStore t;
};

// Defaults are checked before and after storing. They have to be written out in full, since an
// absent field reads back as zero: a payment count left out because it equals the default would
// return as 0, not 12.
TEST_F(LoanTest, NewLoanRoundTripsWithItsDefaults) {
    const Loan fresh;
    const int32_t today = DayTime::today();
    EXPECT_EQ(fresh.date, DayTime(today, 0));
    EXPECT_EQ(fresh.payDate, DayTime(today + 30, 0));
    EXPECT_EQ(fresh.isBorrowed, 1);
    EXPECT_EQ(fresh.paymentCount, 12);
    EXPECT_EQ(fresh.isOnceInterest, 1);
    EXPECT_EQ(fresh.isAnnuity, 1);

    auto s = live(t.store->addEntry(fresh));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->date, DayTime(today, 0));
    EXPECT_EQ(s->payDate, DayTime(today + 30, 0));
    EXPECT_EQ(s->isBorrowed, 1);
    EXPECT_EQ(s->isPaid, 0);
    EXPECT_EQ(s->paymentCount, 12);
    EXPECT_EQ(s->isOnceInterest, 1);
    EXPECT_EQ(s->isAnnuity, 1);
    EXPECT_EQ(s->interestRate, 0.0f);
    EXPECT_EQ(s->openingTransactionId, 0);
}

// Nearly every value differs from its default and from its neighbours, so a field that is dropped
// or swapped with another shows up.
TEST_F(LoanTest, EveryAttributeRoundTripsThroughTheStore) {
    Loan l;
    l.title = "Car";
    l.comment = "from the bank";
    l.categoryId = 11;
    l.payeeId = 12;
    l.familyMemberId = 13;
    l.projectId = 14;
    l.currencyId = 100045;
    l.accountId = 16;
    l.iconValue = 17;
    l.openingTransactionId = 18;
    // A negative day and, below, the last millisecond of a day cover the edges of the two halves
    // of a date.
    l.date = DayTime(-400, 1234);
    l.payDate = DayTime(19999, 86'399'999);
    l.amount = 5000.5;
    l.amountToPay = 5600.25;
    l.isBorrowed = 0;
    l.isPaid = 1;
    l.isFavourite = 1;
    l.flagsSpare = {3, 4, 5, 6, 7};
    l.interestRate = 7.5f;
    l.paymentCount = 600;
    l.isOnceInterest = 0;
    l.isAnnuity = 0;

    const int64_t id = t.store->addEntry(l);
    ASSERT_NE(id, 0);
    auto s = live(id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->title, "Car");
    EXPECT_EQ(s->comment, "from the bank");
    EXPECT_EQ(s->categoryId, 11);
    EXPECT_EQ(s->payeeId, 12);
    EXPECT_EQ(s->familyMemberId, 13);
    EXPECT_EQ(s->projectId, 14);
    EXPECT_EQ(s->currencyId, 100045);
    EXPECT_EQ(s->accountId, 16);
    EXPECT_EQ(s->iconValue, 17);
    EXPECT_EQ(s->openingTransactionId, 18);
    EXPECT_EQ(s->date, l.date);
    EXPECT_EQ(s->payDate, l.payDate);
    EXPECT_EQ(s->amount, 5000.5);
    EXPECT_EQ(s->amountToPay, 5600.25);
    EXPECT_EQ(s->isBorrowed, 0);
    EXPECT_EQ(s->isPaid, 1);
    EXPECT_EQ(s->isFavourite, 1);
    EXPECT_EQ(s->flagsSpare, l.flagsSpare);
    EXPECT_EQ(s->interestRate, 7.5f);
    EXPECT_EQ(s->paymentCount, 600);
    EXPECT_EQ(s->isOnceInterest, 0);
    EXPECT_EQ(s->isAnnuity, 0);
    EXPECT_EQ(s->icon(), 17);
    EXPECT_EQ(s->name(), "Car");

    const auto f = t.fieldsOf(EntryType::kLoan, id);
    // The rate as a single (7.5f = 0x40F00000), then 600 = 0x0258, then the two flag bytes.
    EXPECT_EQ(f.at(33008), bytes({0x00, 0x00, 0xF0, 0x40, 0x58, 0x02, 0, 0}));
    // Borrowed (0) comes first, then paid and favourite (both 1), then the five spare bytes, which
    // must survive unchanged.
    EXPECT_EQ(f.at(1068), bytes({0, 1, 1, 3, 4, 5, 6, 7}));
    // Little-endian halves: day -400 is 0xFFFFFE70 and 1234 ms is 0x04D2.
    EXPECT_EQ(f.at(2010), bytes({0x70, 0xFE, 0xFF, 0xFF, 0xD2, 0x04, 0, 0}));
    EXPECT_EQ(f.at(-1), bytes({18, 0, 0, 0, 0, 0, 0, 0}));
    // Only the size is pinned for these; their values were compared in the round trip above.
    for (int32_t key : {406, 419, 407, 427, 1084, 409, 6007, 33101, 403, 33014}) {
        EXPECT_EQ(f.at(key).size(), 8u) << key;
    }
}

TEST_F(LoanTest, MissingOrMisSizedAttributes) {
    t.storeRaw(EntryType::kLoan, 10, {{Field::kName, "old"}});
    // Every field here is too short or too long for its eight bytes and must count as missing, not
    // be read in part. Taking the first eight bytes of 33008, for instance, would give a rate of
    // 7.5 and 12 payments where zeros are expected.
    t.storeRaw(EntryType::kLoan, 11,
               {{2010, bytes({1, 0, 0, 0})},
                {33101, std::string(9, '\1')},
                {1068, bytes({1, 1, 1})},
                {33008, bytes({0, 0, 0xF0, 0x40, 12, 0, 1, 1, 0})},
                {403, bytes({1, 2, 3, 4})}});
    const DayTime now;  // the clock stands still
    for (int64_t id : {10, 11}) {
        SCOPED_TRACE(id);
        auto l = live(id);
        ASSERT_TRUE(l);
        // Dates read as the current moment, the records as zero bytes, not the defaults.
        EXPECT_EQ(l->date, now);
        EXPECT_EQ(l->payDate, now);
        EXPECT_EQ(l->isBorrowed, 0);
        EXPECT_EQ(l->paymentCount, 0);
        EXPECT_EQ(l->isOnceInterest, 0);
        EXPECT_EQ(l->isAnnuity, 0);
        EXPECT_EQ(l->interestRate, 0.0f);
        EXPECT_EQ(l->amount, 0.0);
    }
    EXPECT_NE(now.ms, 0u);  // a current moment, not a day at midnight
}

// Each non-zero id becomes a group of its own, in a fixed order, and zero ids are skipped. The
// view flag empties the list even when it is combined with another flag.
TEST_F(LoanTest, ReferencesNameClassifiersAndTheAccountExceptForViewing) {
    struct Case {
        int64_t category, familyMember, payee, project, account;
        uint32_t flags;
        Refs expected;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 9, kAccessEdit, {{{406, 1}}, {{409, 9}}}},
        {1, 0, 0, 0, 9, kAccessView, {}},
        {1, 0, 0, 0, 9, kAccessView | kAccessEdit, {}},
        {0, 0, 0, 0, 0, kAccessDelete, {}},
        // Category, family member, payee, project, account: in this order.
        {1, 2, 3, 4, 5, kAccessDelete,
         {{{406, 1}}, {{406, 2}}, {{406, 3}}, {{406, 4}}, {{409, 5}}}},
        {0, 0, 3, 0, 0, kAccessCreate, {{{406, 3}}}},
    };
    for (const Case& c : cases) {
        Loan l;
        l.categoryId = c.category;
        l.familyMemberId = c.familyMember;
        l.payeeId = c.payee;
        l.projectId = c.project;
        l.accountId = c.account;
        l.currencyId = 100045;          // never a reference
        l.openingTransactionId = 1234;  // nor this
        EXPECT_EQ(l.references(c.flags), c.expected);
    }
}

TEST_F(LoanTest, EditingNeedsTheRightsOnTheNamedEntries) {
    TestEntry account(EntryType::kAccount);
    account.setId(9);
    // Set on the account and not on the loan, so a refused edit can come only from the entry that
    // the loan names.
    account.setAccessRow(5, test::row(1, 1, 0, 1, 1));  // user 5 may not edit the account
    t.add(account);
    Loan l;
    l.accountId = 9;
    const int64_t id = t.store->addEntry(l);
    ASSERT_NE(id, 0);

    t.store->setCurrentUser(test::TestStore::user(5));
    EXPECT_EQ(listLoans(*t.store).size(), 1u);  // viewing depends on the loan alone
    // Edited as a copy: a title set on the shared object would already be in the store, and the
    // last check could not show the refusal.
    Loan changed = *live(id);
    changed.title = "renamed";
    EXPECT_FALSE(t.store->updateEntry(changed));
    EXPECT_EQ(live(id)->title, "");
}

// Copies carry the working totals along, as rows built for a page need them. The written fields
// must be equal with and without totals, so no build can leak its figures into storage.
TEST_F(LoanTest, WorkingTotalsAreCopiedButNeverStored) {
    Loan plain;
    Loan working = plain;
    working.totalToDate = 12.5;
    working.repaidToDate = 3.25;
    const Loan copy = working;
    EXPECT_EQ(copy.totalToDate, 12.5);
    EXPECT_EQ(copy.repaidToDate, 3.25);

    Storage::Block a, b;
    plain.write(a);
    working.write(b);
    EXPECT_EQ(a.fields, b.fields);
    EXPECT_EQ(plain.typeCode(), EntryType::kLoan);
}

}  // namespace
}  // namespace moxel
