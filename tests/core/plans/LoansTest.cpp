/*
 * Tests the loans service in two parts. The first goes through a store: making loans from stored
 * blocks, copying them out, removing and listing them under different rights. The second needs no
 * store, as totalPayment computes what a loan costs from its principal, yearly rate and payment
 * scheme alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PlanStore.h"
#include "plans/Loans.h"

namespace moxel {
namespace {

class LoansTest : public ::testing::Test {
  protected:
    int64_t addLoan(const std::string& title) {
        Loan l;
        l.title = title;
        return t.store->addEntry(l);
    }

    test::PlanStore t;
};

// The type in the block is not looked at: a foreign type or 0 still yields a loan.
TEST_F(LoansTest, MakesALoanFromEveryVersionItIsHanded) {
    EXPECT_EQ(t.loans->entryTypes(), (std::vector<EntryTypeCode>{EntryType::kLoan}));
    for (EntryTypeCode type : {EntryType::kLoan, EntryType::kTransaction, EntryTypeCode{0}}) {
        auto block = std::make_shared<Storage::Block>();
        block->setEntryType(type);
        EXPECT_TRUE(std::dynamic_pointer_cast<Loan>(t.loans->createEntry(block))) << type;
    }
}

TEST_F(LoansTest, GetCopiesTheLiveLoanWithItsWorkingTotals) {
    const int64_t id = addLoan("Flat");
    auto live = t.store->getLoan(id);
    ASSERT_TRUE(live);
    // Working totals are not stored, so get() can return this figure only by copying the live
    // object.
    live->repaidToDate = 120.5;

    Loan copy = t.loans->get(id);
    EXPECT_EQ(copy.id(), id);
    EXPECT_EQ(copy.title, "Flat");
    EXPECT_EQ(copy.repaidToDate, 120.5);
    copy.title = "changed";
    EXPECT_EQ(live->title, "Flat");

    // An unknown id gives a fresh loan with the usual defaults, not an error; callers recognise it
    // by its id of 0.
    for (int64_t missing : {int64_t{0}, int64_t{987}}) {
        const Loan none = t.loans->get(missing);
        EXPECT_EQ(none.id(), 0);
        EXPECT_EQ(none.paymentCount, 12);
        EXPECT_EQ(none.isBorrowed, 1);
    }
}

TEST_F(LoansTest, RemoveAndList) {
    const int64_t a = addLoan("a");
    const int64_t b = addLoan("b");
    const int64_t c = addLoan("c");
    EXPECT_TRUE(t.loans->remove(b));
    EXPECT_FALSE(t.loans->remove(b));
    EXPECT_FALSE(t.loans->remove(0));
    auto loans = listLoans(*t.store);
    ASSERT_EQ(loans.size(), 2u);
    EXPECT_EQ(loans[0]->id(), a);
    EXPECT_EQ(loans[1]->id(), c);
    EXPECT_EQ(loans[0], t.store->getLoan(a));  // shared, not a copy

    // The first flag of the row is the right to view, and without it the list is empty. The next
    // user lacks the fourth, the right to remove: both loans stay visible, but remove fails.
    t.store->setCurrentUser(
        test::PlanStore::userWith(5, Permission::kLoans, test::row(0, 1, 1, 1, 1)));
    EXPECT_TRUE(listLoans(*t.store).empty());
    t.store->setCurrentUser(
        test::PlanStore::userWith(6, Permission::kLoans, test::row(1, 1, 1, 0, 1)));
    EXPECT_FALSE(t.loans->remove(a));
    EXPECT_EQ(listLoans(*t.store).size(), 2u);
}

TEST(LoansTotalPayment, Cases) {
    struct Case {
        double principal, rate;
        uint8_t once, annuity;
        uint16_t count;
        double expected;
    };
    // The annuity formula at 12 / 12 = 1 % a month: twelve equal payments on 1000.
    const double annuity = 12 * (1000 * 0.01 * std::pow(1.01, 12) / (std::pow(1.01, 12) - 1));
    // In the rows with neither flag set, principal is repaid in equal parts. For 1200 over 12
    // months that is 100 a month, with 1 % on what is left: 12 + 11 + ... + 1 = 78, so 1278.
    const Case cases[] = {
        {1000, 0, 1, 1, 12, 1000},         // no interest
        {1000, 0.000005, 0, 1, 12, 1000},  // a monthly rate under the threshold
        {1000, -5, 0, 0, 12, 1000},        // a negative rate too
        {1000, 12, 1, 1, 12, 1120},        // once: the yearly rate on the principal
        {1000, 12, 1, 0, 0, 1120},         // once ignores the count
        {1000, 12, 0, 1, 12, annuity},     // about 1066.19
        {1200, 12, 0, 0, 12, 1278},        // interest 12, 11, ..., 1
        {1200, 12, 0, 0, 1, 1212},         // one payment: the principal and a month's interest
        {1200, 12, 0, 0, 0, 0},            // no payments
        {1200, 12, 0, 1, 0, 0},            // no payments, and no division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.principal << " " << c.rate << " " << int(c.once)
                                        << int(c.annuity) << " " << c.count);
        const double total = Loans::totalPayment(c.principal, c.rate, c.once, c.annuity, c.count);
        EXPECT_NEAR(total, c.expected, 1e-9);
    }
    EXPECT_NEAR(annuity, 1066.19, 0.005);
}

// 1200 months are the limit, and 65535 is the largest count the field can hold. Exact equality is
// right here, since both calls must run the same calculation.
TEST(LoansTotalPayment, AbsurdPaymentCountsFromAFileStopAtACentury) {
    for (uint8_t annuity : {0, 1}) {
        const double century = Loans::totalPayment(1200, 12, 0, annuity, 1200);
        EXPECT_EQ(Loans::totalPayment(1200, 12, 0, annuity, 65535), century);
        EXPECT_TRUE(std::isfinite(century));
    }
}

}  // namespace
}  // namespace moxel
