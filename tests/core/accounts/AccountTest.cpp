/*
 * Checks the defaults of an Account and how it passes through a storage block. Values are set on
 * one account, written to a block and read into a fresh one, which shows what is stored and what
 * lives only in memory. Other tests fill block fields by hand to see how absent or wrongly sized
 * values are read.
 */
#include <gtest/gtest.h>

#include "accounts/Account.h"
#include "base/Clock.h"

namespace moxel {
namespace {

namespace F = AccountField;
using Refs = std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>>;

class AccountTest : public ::testing::Test {
  protected:
    // A fixed clock keeps today the same within a test, as a new account takes its opening date
    // from it. It is declared first because scoped is initialised from it.
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(17'000'000'000'000'000);
    ScopedClock scoped{clock};
};

TEST_F(AccountTest, NewAccountDefaults) {
    Account a;
    EXPECT_EQ(a.typeCode(), EntryType::kAccount);
    EXPECT_TRUE(a.hasParent());
    EXPECT_EQ(a.flags.accountType, kAccountCash);
    EXPECT_EQ(a.openingDate, DayTime(DayTime::today(), 0));
    EXPECT_EQ(a.lastReconciled, DayTime(0, 0));
    EXPECT_EQ(a.openingBalance, 0.0);
    EXPECT_TRUE(a.references(kAccessView).empty());
}

TEST_F(AccountTest, OnlyTheParentIsAReference) {
    Account a;
    // The currency is an id of another record too, but it is not reported as a reference.
    a.currencyId = 100000;
    EXPECT_TRUE(a.references(kAccessEdit).empty());
    a.setParentId(777);
    EXPECT_EQ(a.references(kAccessEdit), (Refs{{{EntryType::kAccount, 777}}}));
}

TEST_F(AccountTest, WriteAndReadKeepEveryStoredMember) {
    Account a;
    a.setId(4000);
    a.setParentId(3000);
    a.accountName = "Wallet";
    a.comment = "cash";
    a.extraText = "opaque";
    a.currencyId = 100002;
    a.iconValue = -7;
    // A day before 1970 has to survive the round trip with its sign.
    a.openingDate = DayTime(-10, 5);
    a.lastReconciled = DayTime(19000, 43'200'000);
    a.flags = AccountFlags{1, 1, kAccountOffBalance, 1, {}};
    a.openingTransactionId = 123456789012;
    a.openingBalance = 50.0;
    a.openingText = "Opening balance";
    Storage::Block b;
    a.write(b);

    Account read;
    read.read(b);
    EXPECT_EQ(read.id(), 4000);
    EXPECT_EQ(read.parentId(), 3000);
    EXPECT_EQ(read.name(), "Wallet");
    EXPECT_EQ(read.comment, "cash");
    EXPECT_EQ(read.extraText, "opaque");
    EXPECT_EQ(read.currencyId, 100002);
    EXPECT_EQ(read.icon(), -7);
    EXPECT_EQ(read.openingDate, DayTime(-10, 5));
    EXPECT_EQ(read.lastReconciled, DayTime(19000, 43'200'000));
    EXPECT_EQ(read.flags, a.flags);
    EXPECT_EQ(read.openingTransactionId, 123456789012);
    // Memory-only members are not stored.
    EXPECT_EQ(read.openingBalance, 0.0);
    EXPECT_TRUE(read.openingText.empty());

    const Account copy = a;
    EXPECT_EQ(copy.openingBalance, 50.0);
    EXPECT_EQ(copy.openingText, "Opening balance");
}

TEST_F(AccountTest, FlagsNeedExactlyEightBytes) {
    Storage::Block b;
    // The length is given explicitly because the field is binary: without it, the zero bytes in
    // the second value would end the string at once.
    b.fields[F::kFlags] = std::string("\x01\x01\x01\x01", 4);
    Account a;
    a.read(b);
    EXPECT_EQ(a.flags, AccountFlags{});
    b.fields[F::kFlags] = std::string("\x00\x00\x01\x00\x00\x00\x00\x00", 8);
    a.read(b);
    EXPECT_EQ(a.flags.accountType, kAccountCreditCard);
    EXPECT_EQ(a.flags.closed, 0);
}

TEST_F(AccountTest, MissingDatesReadAsDayZero) {
    Storage::Block b;
    b.fields[F::kLastReconciled] = std::string(4, '\1');  // wrong size
    Account a;
    a.read(b);
    // A new account starts with today as its opening date, so day 0 here shows that reading
    // overwrites the default even when the field is absent.
    EXPECT_EQ(a.openingDate, DayTime(0, 0));
    EXPECT_EQ(a.lastReconciled, DayTime(0, 0));
}

}  // namespace
}  // namespace moxel
