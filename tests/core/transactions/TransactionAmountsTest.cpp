// The linked amounts of a transaction and its small derived accessors.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "transactions/Transaction.h"

namespace moxel {
namespace {

using Order = std::array<uint8_t, 3>;

// Two sets of three linked values. The sets share the three slots of the edit order: 0 is the
// amount or the source amount, 1 the price or the destination amount, 2 the quantity or the rate.
enum class Op { kPrice, kQuantity, kAmount, kSource, kDestination, kRate };

struct Step {
    Op op;
    double value;
};

// What a transaction holds before and after a case. Price and current rate are left out because
// they are computed from these four. The cases fill the fields by position, so their order
// matters.
struct Values {
    double source;
    double destination;
    double quantity;
    double manualRate;
};

// One row of the table below. Both orders list the slots from the oldest edit to the newest.
struct SequenceCase {
    const char* what;
    Order order;  // the edit order before the first step
    Values before;
    std::vector<Step> steps;
    Values after;
    Order orderAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SequenceCase; without it a failing case is printed as raw bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.what;
}

// The edit order is process-wide; every test starts from the order of a fresh process.
class TransactionAmountsTest : public ::testing::TestWithParam<SequenceCase> {
  protected:
    void SetUp() override { Transaction::resetEditOrder(); }
    // The order outlives the fixture, so it is reset again for tests that do not use this class.
    void TearDown() override { Transaction::resetEditOrder(); }

    // Touching the slots in the wanted order leaves exactly that order.
    static void setOrder(const Order& order) {
        // Only the process-wide order matters here; the values set on scratch are thrown away.
        // Each touch moves its slot to the newest end, so after three touches nothing of the
        // earlier order is left.
        Transaction scratch;
        for (uint8_t slot : order)
            apply(scratch, {slot == 0 ? Op::kAmount : slot == 1 ? Op::kPrice : Op::kQuantity, 1.0});
        ASSERT_EQ(Transaction::editOrder(), order);
    }

    // Goes through the linked setters, which besides the value itself change the edit order and
    // may recompute another value.
    static void apply(Transaction& t, const Step& step) {
        switch (step.op) {
            case Op::kPrice:
                return t.setPrice(step.value);
            case Op::kQuantity:
                return t.setQuantity(step.value);
            case Op::kAmount:
                return t.setAmount(step.value);
            case Op::kSource:
                return t.setSourceAmount(step.value);
            case Op::kDestination:
                return t.setDestinationAmount(step.value);
            case Op::kRate:
                return t.setRate(step.value);
        }
    }
};

// A setter moves its slot to the newest end, then the slot left oldest is worked out from the
// other two. From {0, 1, 2}, price 5 gives {0, 2, 1} and the amount becomes 5 * 1 = 5; quantity 3
// then gives {0, 1, 2} and the amount becomes 5 * 3 = 15.
TEST_P(TransactionAmountsTest, Sequence) {
    const auto& c = GetParam();
    setOrder(c.order);
    Transaction t;
    t.sourceAccountId = 1;  // an expense: the source amount is the effective amount
    // The start values bypass the linked setters, which would disturb the order just arranged and
    // recompute the amounts.
    t.sourceAmount = c.before.source;
    t.destinationAmount = c.before.destination;
    t.assignQuantity(c.before.quantity);
    t.setManualRate(c.before.manualRate);
    for (const Step& step : c.steps) apply(t, step);
    EXPECT_DOUBLE_EQ(t.sourceAmount, c.after.source) << c.what;
    EXPECT_DOUBLE_EQ(t.destinationAmount, c.after.destination) << c.what;
    EXPECT_DOUBLE_EQ(t.quantity(), c.after.quantity) << c.what;
    EXPECT_DOUBLE_EQ(t.manualRate(), c.after.manualRate) << c.what;
    EXPECT_EQ(Transaction::editOrder(), c.orderAfter) << c.what;
}

// With the quantity oldest, amount 10 over the old price of 4 / 2 gives quantity 5, while an old
// amount of 0 gives no price to divide by and the quantity stays 2. With the source oldest,
// destination 100 at manual rate 4 gives source 25; with no rate, 1 is used and the source is 100.
// A new price of 0 with the quantity oldest makes the quantity 1, and a new rate of 0 converts as
// 1.
INSTANTIATE_TEST_SUITE_P(
    LinkedAmounts, TransactionAmountsTest,
    ::testing::Values(
        SequenceCase{"price, then quantity, in a fresh process",
                     {0, 1, 2},
                     {0, 0, 1, 0},
                     {{Op::kPrice, 5}, {Op::kQuantity, 3}},
                     {15, 15, 3, 0},
                     {0, 1, 2}},
        SequenceCase{"price with the amount oldest",
                     {0, 1, 2},
                     {0, 0, 1, 0},
                     {{Op::kPrice, 5}},
                     {5, 5, 1, 0},
                     {0, 2, 1}},
        SequenceCase{"amount with the quantity oldest",
                     {2, 0, 1},
                     {4, 4, 2, 0},
                     {{Op::kAmount, 10}},
                     {10, 10, 5, 0},
                     {2, 1, 0}},
        SequenceCase{"amount with the quantity oldest and no old amount",
                     {2, 0, 1},
                     {0, 0, 2, 0},
                     {{Op::kAmount, 10}},
                     {10, 10, 2, 0},
                     {2, 1, 0}},
        SequenceCase{"amount with the price oldest",
                     {1, 2, 0},
                     {4, 4, 2, 0},
                     {{Op::kAmount, 10}},
                     {10, 10, 2, 0},
                     {1, 2, 0}},
        SequenceCase{"price with the quantity oldest",
                     {2, 0, 1},
                     {10, 10, 4, 0},
                     {{Op::kPrice, 4}},
                     {10, 10, 2.5, 0},
                     {2, 0, 1}},
        SequenceCase{"price 0 with the quantity oldest",
                     {2, 0, 1},
                     {10, 10, 4, 0},
                     {{Op::kPrice, 0}},
                     {10, 10, 1, 0},
                     {2, 0, 1}},
        SequenceCase{"quantity with the price oldest",
                     {1, 0, 2},
                     {10, 10, 4, 0},
                     {{Op::kQuantity, 5}},
                     {10, 10, 5, 0},
                     {1, 0, 2}},
        SequenceCase{"quantity with the amount oldest and no quantity",
                     {0, 1, 2},
                     {6, 6, 0, 0},
                     {{Op::kQuantity, 2}},
                     {12, 12, 2, 0},
                     {0, 1, 2}},
        SequenceCase{"source with the destination oldest",
                     {1, 2, 0},
                     {10, 20, 1, 0},
                     {{Op::kSource, 50}},
                     {50, 100, 1, 0},
                     {1, 2, 0}},
        SequenceCase{"source with the rate oldest",
                     {2, 1, 0},
                     {10, 20, 1, 0},
                     {{Op::kSource, 50}},
                     {50, 20, 1, 0},
                     {2, 1, 0}},
        SequenceCase{"destination with the source oldest and no rate",
                     {0, 1, 2},
                     {0, 0, 1, 0},
                     {{Op::kDestination, 100}},
                     {100, 100, 1, 0},
                     {0, 2, 1}},
        SequenceCase{"destination with the source oldest, manual rate",
                     {0, 1, 2},
                     {0, 0, 1, 4},
                     {{Op::kDestination, 100}},
                     {25, 100, 1, 4},
                     {0, 2, 1}},
        SequenceCase{"destination with the rate oldest",
                     {2, 0, 1},
                     {10, 20, 1, 0},
                     {{Op::kDestination, 30}},
                     {10, 30, 1, 0},
                     {2, 0, 1}},
        SequenceCase{"rate with the destination oldest",
                     {1, 0, 2},
                     {3, 7, 1, 0},
                     {{Op::kRate, 2}},
                     {3, 6, 1, 2},
                     {1, 0, 2}},
        SequenceCase{"rate with the source oldest",
                     {0, 1, 2},
                     {3, 8, 1, 0},
                     {{Op::kRate, 2}},
                     {4, 8, 1, 2},
                     {0, 1, 2}},
        SequenceCase{"rate 0 with the source oldest",
                     {0, 1, 2},
                     {3, 7, 1, 0},
                     {{Op::kRate, 0}},
                     {7, 7, 1, 0},
                     {0, 1, 2}},
        SequenceCase{"the price moves the destination amount's slot",
                     {0, 1, 2},
                     {0, 0, 1, 0},
                     {{Op::kPrice, 5}, {Op::kRate, 2}},
                     {2.5, 5, 1, 2},
                     {0, 1, 2}},
        SequenceCase{"the order carries on through every setter",
                     {0, 1, 2},
                     {0, 0, 1, 0},
                     {{Op::kAmount, 10}, {Op::kQuantity, 4}, {Op::kPrice, 3}, {Op::kSource, 6}},
                     {6, 12, 4, 0},
                     {2, 1, 0}}));

TEST(TransactionPriceTest, EffectiveAmountPerUnit) {
    Transaction expense;
    expense.sourceAccountId = 1;
    expense.sourceAmount = 30;
    // A quantity of 0 or NaN counts as 1, so the price is the whole 30; with 4 it is 30 / 4 = 7.5.
    expense.assignQuantity(0);
    EXPECT_DOUBLE_EQ(expense.price(), 30.0);
    expense.assignQuantity(4);
    EXPECT_DOUBLE_EQ(expense.price(), 7.5);
    expense.assignQuantity(std::nan(""));
    EXPECT_DOUBLE_EQ(expense.price(), 30.0);

    // With no source account the destination amount is the effective one: 12 / 3 = 4, and the
    // source amount of 99 plays no part.
    Transaction income;
    income.destinationAccountId = 2;
    income.sourceAmount = 99;
    income.destinationAmount = 12;
    income.assignQuantity(3);
    EXPECT_DOUBLE_EQ(income.price(), 4.0);
}

TEST(TransactionRateTest, FallsBackToTheManualRateThenOne) {
    // setRate moves the process-wide order, and this test has no fixture to reset it, hence the
    // reset here and at the end.
    Transaction::resetEditOrder();
    Transaction t;
    EXPECT_DOUBLE_EQ(t.rate(), 1.0);
    t.setRate(1.25);
    EXPECT_DOUBLE_EQ(t.rate(), 1.25);
    // One amount alone gives no ratio, so the manual rate still answers. Both together give 30 /
    // 10 = 3, and a NaN source drops back to 1.25.
    t.sourceAmount = 10;
    EXPECT_DOUBLE_EQ(t.rate(), 1.25);
    t.destinationAmount = 30;
    EXPECT_DOUBLE_EQ(t.rate(), 3.0);
    t.sourceAmount = std::nan("");
    EXPECT_DOUBLE_EQ(t.rate(), 1.25);
    // A negative manual rate is not used either, which leaves the final fallback of 1.
    t.setManualRate(-2);
    EXPECT_DOUBLE_EQ(t.rate(), 1.0);
    Transaction::resetEditOrder();
}

TEST(TransactionAccessorsTest, KindClassifiersDimensionsAndLinks) {
    Transaction t;
    t.payeeId = 7;
    // The first four places are fixed as category, family member, payee and project, with 0 where
    // none is set; tags follow in their own order, repeats included.
    EXPECT_EQ(t.classifierIds(Transaction::Tags::kLeftOut), (std::vector<int64_t>{0, 0, 7, 0}));
    t.categoryId = 1;
    t.setFamilyMemberId(2);
    t.setProjectId(4);
    t.setTags({9, 8, 9});
    EXPECT_EQ(t.classifierIds(Transaction::Tags::kLeftOut), (std::vector<int64_t>{1, 2, 7, 4}));
    EXPECT_EQ(t.classifierIds(Transaction::Tags::kIncluded), (std::vector<int64_t>{1, 2, 7, 4, 9, 8, 9}));

    // Code, then the id expected for it: 4 finds the category, 6 the family member, 7 the payee
    // and 11 the project, and the remaining codes give 0.
    const std::vector<std::pair<int64_t, int64_t>> dimensions{{4, 1}, {6, 2},  {7, 7}, {11, 4},
                                                              {5, 0}, {-1, 0}, {0, 0}};
    for (const auto& [code, id] : dimensions) EXPECT_EQ(t.dimensionId(code), id) << code;

    EXPECT_FALSE(t.isTransfer());
    t.sourceAccountId = 3;
    EXPECT_FALSE(t.isTransfer());
    t.destinationAccountId = 5;
    EXPECT_TRUE(t.isTransfer());

    // A separator is written only once there is text before it, so an empty link in the middle
    // leaves a blank line but a leading one vanishes.
    const std::vector<std::pair<std::vector<std::string>, std::string>> links{
        {{"x", "", "y"}, "x\n\ny"}, {{"", "y"}, "y"}, {{}, ""}, {{"a", "b"}, "a\nb"}};
    for (const auto& [list, text] : links) {
        t.setLinks(list);
        EXPECT_EQ(t.linksText(), text);
    }
}

}  // namespace
}  // namespace moxel
