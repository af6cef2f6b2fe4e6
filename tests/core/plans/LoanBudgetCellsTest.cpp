// The display texts of loan, budget and currency rows.

#include <gtest/gtest.h>

#include <cstdio>

#include "LoanBook.h"
#include "accounts/Currency.h"
#include "plans/Budget.h"
#include "plans/LoanBudgetCells.h"

namespace moxel {
namespace {

using test::LoanBook;

// Dates as "d<day number>", numbers with the greatest decimals asked for.
class MarkedFormatter : public Settings::IFormatter {
  public:
    // Ignores the least number of decimals and always prints the greatest, so 25 with one decimal
    // becomes "25.0". The expected texts then depend on what the code asks for and not on a
    // locale.
    std::string formatNumber(double value, int32_t, int32_t greatest) const override {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", greatest, value);
        return text;
    }
    std::string formatDate(int32_t day) const override { return "d" + std::to_string(day); }
    std::string formatTime(uint32_t) const override { return {}; }
    std::string formatDateTime(DayTime) const override { return {}; }
    std::string formatUnixTime(int32_t) const override { return {}; }
};

// Tests the steps that turn the entry and number cells of a row into display texts. Each step gets
// a row and a context with the wanted tags, and writes into the row's textCells.
class LoanBudgetCellsTest : public testing::Test {
  protected:
    LoanBudgetCellsTest() {
        // The formatter member is declared after m but is already made here, because all members
        // are initialised before the constructor body runs.
        m.settings->formatter = formatter;
        Currency c;
        c.symbol = "$";
        c.code = "USD";
        c.displayName = "Dollar";
        c.options.decimals = 2;
        dollar = m.currencies->add(c);
    }

    std::string text(const Node& row, int32_t tag) {
        auto it = row.textCells.find(tag);
        return it == row.textCells.end() ? "<none>" : it->second.text.str();
    }
    // Expected amounts go through the same currency formatting as the rows, so the tests check the
    // value and its sign, not the style.
    std::string money(double amount) { return m.currencies->formatAmount(amount, dollar, Currencies::Symbol::kShown); }

    // Callers build it inside the call to the step, so a set written in place lives until the step
    // is done.
    RowCells::StepContext context(const std::set<int32_t>& tags) {
        return {tags, *m.currencies, *m.categories, *formatter};
    }

    LoanBook m;
    std::shared_ptr<MarkedFormatter> formatter = std::make_shared<MarkedFormatter>();
    int64_t dollar = 0;
    // Includes tags for which the loan step makes no cell, so that tests can see they stay empty.
    const std::set<int32_t> loanTags{9,   405,   406,  419, 407, 400, 417, 403,
                                     418, 33014, 2056, 420, 427, 409, 1084};
};

TEST_F(LoanBudgetCellsTest, LoanRowFromThePage) {
    const int64_t category = m.addCategory("Family");
    Loan loan = LoanBook::loan("Car", 1000, true);
    loan.currencyId = dollar;
    loan.comment = "note";
    loan.categoryId = category;
    loan.payeeId = 987654321;  // names no classifier
    loan.iconValue = 12;
    loan.projectId = category;
    loan.accountId = m.cash;
    // The id that add returns is put back into the local loan, because the payment and the checks
    // below use it.
    loan.setId(m.loans->add(loan));
    m.pay(loan.id(), m.cash, 0, 250, LoanBook::kToday);

    auto view = m.loans->buildLoansView(0, dollar, Loans::LentAndBorrowed::kTogether,
                                        Loans::PaidLoans::kHidden);
    // The view groups its rows: the first child is a group, and the loan is the first row in it.
    auto row = view->children.front()->children.front();
    // Filled in beforehand to show that the step leaves an existing text alone, even when its tag
    // is asked for.
    row->textCells[2056] = TextCell{TextCell::kPlain, 0, 0, "kept"};
    RowCells::FillLoanCells(*row, context(loanTags));

    EXPECT_EQ(row->textCells[9].kind(), TextCell::kEntry);
    EXPECT_EQ(row->textCells[9].entryId(), loan.id());
    EXPECT_EQ(row->textCells[9].icon(), 12);
    EXPECT_EQ(text(*row, 9), "Car");
    EXPECT_EQ(text(*row, 405), "note");
    EXPECT_EQ(text(*row, 406), "Family");
    EXPECT_EQ(row->textCells[406].entryId(), category);
    // The payee id leads to no entry, so the cell is left out and no empty or numeric text takes
    // its place.
    EXPECT_EQ(text(*row, 419), "<none>");
    EXPECT_EQ(text(*row, 407), "<none>");
    EXPECT_EQ(text(*row, 400), "d" + std::to_string(loan.date.days));
    EXPECT_EQ(text(*row, 417), "d" + std::to_string(loan.payDate.days));
    // Money borrowed shows as negative, and so does the 250 paid against it. The share paid, 250 /
    // 1000, shows without a sign as 25.0%.
    EXPECT_EQ(text(*row, 403), money(-1000));
    EXPECT_EQ(text(*row, 33014), money(-1000));
    EXPECT_EQ(text(*row, 418), money(-250));
    EXPECT_EQ(text(*row, 2056), "kept");
    EXPECT_EQ(text(*row, 420), "25.0%");
    // Project, account and currency get no cells from this step.
    EXPECT_EQ(text(*row, 427), "<none>");
    EXPECT_EQ(text(*row, 409), "<none>");
    EXPECT_EQ(text(*row, 1084), "<none>");
}

TEST_F(LoanBudgetCellsTest, ARemovedClassifierGivesNoCell) {
    const int64_t gone = m.addCategory("Gone");
    const int64_t kept = m.addCategory("Kept");
    Loan loan = LoanBook::loan("Car", 1000, true);
    loan.currencyId = dollar;
    loan.categoryId = gone;
    // A category stands in as payee: the name is found through the id, and the entry's kind does
    // not matter here.
    loan.payeeId = kept;
    loan.setId(m.loans->add(loan));
    // Removed after the loan was stored, so the loan still holds the id of an entry that is gone.
    ASSERT_TRUE(m.store->removeEntry(EntryType::kCategory, gone));
    Node row(m.store->getLoan(loan.id()));
    RowCells::FillLoanCells(row, context(loanTags));
    EXPECT_EQ(text(row, 406), "<none>");
    EXPECT_EQ(text(row, 419), "Kept");
}

TEST_F(LoanBudgetCellsTest, LoanRowReadFromStorage) {
    Loan loan = LoanBook::loan("Lent", 1000, false);
    loan.currencyId = dollar;
    loan.setId(m.loans->add(loan));
    // A row made straight from the entry, without the view that works out its sums. The amount
    // still shows, positive for money lent, and the other sums read as zero.
    Node row(m.store->getLoan(loan.id()));
    RowCells::FillLoanCells(row, context(loanTags));
    EXPECT_EQ(text(row, 403), money(1000));
    EXPECT_EQ(text(row, 33014), money(0));
    EXPECT_EQ(text(row, 418), money(0));
    EXPECT_EQ(text(row, 2056), money(0));
    EXPECT_EQ(text(row, 420), "<none>");  // no number cell 420
    // A negative share is shown by its size, so -0.25 gives 25.0%.
    row.numberCells[420] = -0.25;
    // The texts of the first run would otherwise stay and spoil the count of one below.
    row.textCells.clear();
    RowCells::FillLoanCells(row, context({420}));
    EXPECT_EQ(text(row, 420), "25.0%");
    EXPECT_EQ(row.textCells.size(), 1u);
}

TEST_F(LoanBudgetCellsTest, BudgetAndCurrencyRowsAndForeignEntries) {
    auto budget = std::make_shared<Budget>();
    budget->title = "Food";
    budget->comment = "weekly";
    budget->iconValue = 3;
    budget->setId(55);
    Node budgetRow(budget);
    // Asks for 403 and 1081 as well, but the budget step fills only the title and the comment,
    // hence two cells.
    RowCells::FillBudgetCells(budgetRow, context({9, 405, 403, 1081}));
    EXPECT_EQ(budgetRow.textCells.size(), 2u);
    EXPECT_EQ(text(budgetRow, 9), "Food");
    EXPECT_EQ(budgetRow.textCells[9].entryId(), 55);
    EXPECT_EQ(budgetRow.textCells[9].icon(), 3);
    EXPECT_EQ(text(budgetRow, 405), "weekly");

    Node currencyRow(m.currencies->findCurrency(dollar));
    // The currency step does not handle tag 403, so asking for it alone adds nothing.
    RowCells::FillCurrencyCells(currencyRow, context({403}));
    EXPECT_TRUE(currencyRow.textCells.empty());
    RowCells::FillCurrencyCells(currencyRow, context({9, 4006, 4001, 403}));
    EXPECT_EQ(text(currencyRow, 9), "Dollar");
    EXPECT_EQ(text(currencyRow, 4006), "USD");
    EXPECT_EQ(text(currencyRow, 4001), "$");
    EXPECT_EQ(currencyRow.textCells.size(), 3u);

    // A row of one of these kinds without an entry of its class gets nothing.
    Node loanWithBudget(EntryType::kLoan, 1);
    // The kind says loan but the entry is a budget. The step goes by the class of the entry, so
    // the row stays empty.
    loanWithBudget.entry = budget;
    RowCells::FillLoanCells(loanWithBudget, context(loanTags));
    // Has no entry at all, and both steps below must leave it as it is.
    Node bare(EntryType::kCurrency, 2);
    RowCells::FillCurrencyCells(bare, context({9}));
    RowCells::FillBudgetCells(bare, context({9}));
    EXPECT_TRUE(loanWithBudget.textCells.empty());
    EXPECT_TRUE(bare.textCells.empty());
}

}  // namespace
}  // namespace moxel
