// Opening balances are equity: they make an account's balance but are no income or expense; so is
// a loan's principal.
// Checked against a ledger kept by hand: two accounts opened on 31 October with 6,698.00 and
// -320.50, then a salary of 1,000.00 and groceries of 250.00 in November.

#include "ReportsFixture.h"

namespace moxel {
namespace {

namespace C = ReportColumn;
using test::day;
using Cells = NodeCells<std::pair<double, double>>;

class ReportsOpeningBalances : public test::ReportsFixture {
  protected:
    ReportsOpeningBalances() {
        for (const auto& [name, opening] : {std::pair{"Bank", 6698.0}, std::pair{"Card", -320.5}}) {
            Account account = test::ModelStore::account(name);
            account.openingBalance = opening;
            account.openingDate = DayTime(day(2023, 10, 31), 0);
            account.openingText = "Opening balance";
            ids.push_back(m.accounts->add(account));
        }
        bank = ids[0];
        card = ids[1];
        salary = m.addCategory("Salary");
        food = m.addCategory("Food");
        put(0, bank, 1000, day(2023, 11, 3), Extra().inCategory(salary));
        put(card, 0, 250, day(2023, 11, 8), Extra().inCategory(food));
    }

    static constexpr int kOctober = 2023 * 12 + 9;
    static constexpr int kNovember = 2023 * 12 + 10;
    // The ledger: the books' worth at the end of each month, and November's profit.
    static constexpr double kWorthOctober = 6698.0 - 320.5;
    static constexpr double kWorthNovember = kWorthOctober + 1000 - 250;

    // November's profit and loss: the salary and the groceries, and no "Other" line either side.
    void expectNovembersProfitAndLossAsTheLedgers() {
        Reports::PeriodColumns columns;
        auto root =
            reports->profitAndLoss(0, 4, day(2023, 11, 30), 0, {}, Reports::kMonth, 2, columns,
                                   IncomeAndExpenses::kSplit, Reports::PreviousYear::kLeftOut,
                                   Amortization::kSpread, Transactions::Placement::kByDate);
        auto income = child(root, RowKind::kIncomeGroup, 0);
        auto expenses = child(root, RowKind::kExpensesGroup, 0);
        EXPECT_EQ(income->pairCells, (Cells{{kNovember, {1000, 0}}}));
        EXPECT_EQ(expenses->pairCells, (Cells{{kNovember, {-250, 0}}}));
        EXPECT_FALSE(hasChild(income, 406, 0)) << "no \"Other\" income";
        EXPECT_FALSE(hasChild(expenses, 406, 0)) << "no \"Other\" expense";
        EXPECT_EQ(root->children.back()->pairCells, (Cells{{kNovember, {750, 0}}}));
    }

    // The totals of the reports by category, by account and by description from October to
    // November: the ledger's income, expenses and flow, and `worth` as the balance.
    void expectGroupedTotalsAsTheLedgers(double worth) {
        const int32_t from = day(2023, 10, 1);
        const int32_t to = day(2023, 11, 30);
        struct Case {
            int type;
            double total;  // of the reports by category, by account and by description
        };
        // The expense report shows outflows as positive amounts.
        for (const Case& c : {Case{Reports::kIncome, 1000}, Case{Reports::kExpenses, 250},
                              Case{Reports::kCashFlow, 750}, Case{Reports::kBalance, worth}}) {
            SCOPED_TRACE(c.type);
            auto classified = reports->byClassifier(4, 0, from, to, {}, Reports::kMonth, c.type,
                                                    RowsShown::kRelevant, TotalRow::kAppended);
            EXPECT_DOUBLE_EQ(amount(classified->children.back()), c.total);
            auto byAccount = reports->byAccount(0, from, to, {}, Reports::kMonth, c.type,
                                                RowsShown::kRelevant, TotalRow::kAppended);
            EXPECT_DOUBLE_EQ(amount(byAccount->children.back()), c.total);
            auto described = reports->byDescription(0, from, to, {}, Reports::kMonth, c.type,
                                                    RowsShown::kRelevant, TotalRow::kAppended);
            EXPECT_DOUBLE_EQ(amount(described->children.back()), c.total);
        }
    }

    std::vector<int64_t> ids;
    int64_t bank = 0;
    int64_t card = 0;
    int64_t salary = 0;
    int64_t food = 0;
};

TEST_F(ReportsOpeningBalances, TheProfitAndLossTableLeavesThemOut) {
    expectNovembersProfitAndLossAsTheLedgers();
}

TEST_F(ReportsOpeningBalances, TheCashFlowCountsThemInTheBalanceOnly) {
    auto root = reports->cashFlow(0, day(2023, 10, 1), day(2023, 11, 30), {}, Reports::kMonth,
                                  Reports::TransactionRows::kLeftOut);
    const std::vector<Node::Ptr> rows(root->children.begin(), root->children.end());
    ASSERT_EQ(rows.size(), 4u);
    const auto& balance = rows[0];
    const auto& income = rows[1];
    const auto& expenses = rows[2];
    const auto& flow = rows[3];
    EXPECT_DOUBLE_EQ(balance->pairCells.at(kOctober).first, kWorthOctober);
    EXPECT_DOUBLE_EQ(balance->pairCells.at(kNovember).first, kWorthNovember);
    EXPECT_DOUBLE_EQ(amount(income), 1000);
    EXPECT_DOUBLE_EQ(amount(expenses), 250);
    EXPECT_DOUBLE_EQ(amount(flow), 750);
    EXPECT_EQ(flow->pairCells.count(kOctober), 0u);
    EXPECT_EQ(income->pairCells.count(kOctober), 0u);
}

TEST_F(ReportsOpeningBalances, GroupedReportsCountThemInBalancesOnly) {
    expectGroupedTotalsAsTheLedgers(kWorthNovember);
}

// A loan's principal is capital too: 2,000.00 borrowed into the bank and 300.00 lent out of it in
// November move the balances, never the income, the expenses or the profit.
class ReportsLoanPrincipal : public ReportsOpeningBalances {
  protected:
    ReportsLoanPrincipal() {
        for (const auto& [amount, borrowed] : {std::pair{2000.0, true}, std::pair{300.0, false}}) {
            Loan loan;
            loan.title = borrowed ? "Car" : "To Ann";
            loan.amount = amount;
            loan.amountToPay = amount;
            loan.isBorrowed = borrowed ? 1 : 0;
            loan.accountId = bank;
            loan.date = DayTime(day(2023, 11, 10), 0);
            EXPECT_NE(loans->add(loan), 0);
        }
    }
    static constexpr double kPrincipal = 2000.0 - 300.0;
};

TEST_F(ReportsLoanPrincipal, TheProfitAndLossTableLeavesItOut) {
    expectNovembersProfitAndLossAsTheLedgers();
}

TEST_F(ReportsLoanPrincipal, TheCashFlowCountsItInTheBalanceOnly) {
    auto root = reports->cashFlow(0, day(2023, 10, 1), day(2023, 11, 30), {}, Reports::kMonth,
                                  Reports::TransactionRows::kLeftOut);
    const std::vector<Node::Ptr> rows(root->children.begin(), root->children.end());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_DOUBLE_EQ(rows[0]->pairCells.at(kNovember).first, kWorthNovember + kPrincipal);
    EXPECT_DOUBLE_EQ(amount(rows[1]), 1000);
    EXPECT_DOUBLE_EQ(amount(rows[2]), 250);
    EXPECT_DOUBLE_EQ(amount(rows[3]), 750);
}

TEST_F(ReportsLoanPrincipal, GroupedReportsCountItInBalancesOnly) {
    expectGroupedTotalsAsTheLedgers(kWorthNovember + kPrincipal);
}

}  // namespace
}  // namespace moxel
