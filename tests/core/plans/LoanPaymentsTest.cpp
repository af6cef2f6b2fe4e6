// Loans with their opening transaction, their payments and the loans page.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "LoanBook.h"
#include "store/AccessRights.h"
#include "transactions/TemplateTransaction.h"

namespace moxel {
namespace {

using test::LoanBook;

// gtest builds a new fixture for every test, so each one starts with its own book, and the loans
// and live transactions it counts begin at zero. Several tests first add entries with full rights
// and then log in as a limited user, so the order of those steps matters.
class LoanPaymentsTest : public testing::Test {
  protected:
    LoanBook m;
};

// Borrowed money comes in, so the opening transaction has the loan's account as its destination
// and 0 as its source. Loan and transaction name each other, and the test checks both directions
// of that link.
TEST_F(LoanPaymentsTest, AddStoresTheOpeningTransactionWithTheLoan) {
    Loan borrowed = LoanBook::loan("Car", 500, true, m.cash);
    const int64_t id = m.loans->add(borrowed);
    ASSERT_NE(id, 0);
    // add writes the new transaction's id into the caller's loan as well as the stored one. The
    // update tests below depend on this, since they go on to update the same object.
    ASSERT_NE(borrowed.openingTransactionId, 0);
    EXPECT_EQ(m.store->getLoan(id)->openingTransactionId, borrowed.openingTransactionId);
    auto opening = m.transaction(borrowed.openingTransactionId);
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->destinationAccountId, m.cash);
    EXPECT_EQ(opening->destinationAmount, 500.0);
    EXPECT_EQ(opening->sourceAccountId, 0);
    EXPECT_EQ(opening->description, "Car");
    EXPECT_EQ(opening->loanId(), id);
    EXPECT_EQ(opening->amountToPay(), 500.0);
    EXPECT_EQ(opening->date, borrowed.date);

    // Without an account there is no movement to record, so the id stays 0 and the one live
    // transaction counted below is still the car loan's.
    Loan noAccount = LoanBook::loan("Friend", 100, false);
    EXPECT_NE(m.loans->add(noAccount), 0);
    EXPECT_EQ(noAccount.openingTransactionId, 0);
    EXPECT_EQ(m.liveTransactions(), 1u);
}

// Adding a loan with an account takes two writes, and a user who may not make the second must not
// be left with the first. The same user adds a loan without an account beforehand, which shows
// that the refusal comes from the opening transaction and not from the rights on loans.
TEST_F(LoanPaymentsTest, RefusedAddLeavesNothingBehind) {
    m.logInLimited(test::row(1, 0, 0, 0, 0));
    Loan alone = LoanBook::loan("Alone", 100, true);
    EXPECT_NE(m.loans->add(alone), 0);  // the loan by itself is allowed

    // Taken between the two adds, so that the comparison measures the refused one alone.
    const auto before = m.trail();
    Loan withAccount = LoanBook::loan("Car", 500, true, m.cash);
    EXPECT_EQ(m.loans->add(withAccount), 0);
    // The caller's loan must not come back with the id of a transaction that was never stored, or
    // a later save would carry a dangling link.
    EXPECT_EQ(withAccount.openingTransactionId, 0);
    EXPECT_EQ(m.trail(), before);
    EXPECT_EQ(listLoans(*m.store).size(), 1u);
    EXPECT_EQ(m.liveTransactions(), 0u);
}

// One loan goes through three updates: to another account and direction, to no account, and back
// to an account. The opening transaction takes its account, side and amount from the loan, but its
// category belongs to the transaction and has to survive.
TEST_F(LoanPaymentsTest, UpdateKeepsTheOpeningTransactionsOwnFieldsAndFollowsTheLoan) {
    Loan loan = LoanBook::loan("Car", 500, true, m.cash);
    loan.setId(m.loans->add(loan));
    Transaction opening = m.transactions->get(loan.openingTransactionId);
    // Set on the transaction directly, past the loan, so an update that rebuilt the transaction
    // from the loan would lose it.
    opening.categoryId = m.addCategory("Vehicles");
    ASSERT_TRUE(m.store->updateEntry(opening));

    // A lent loan pays out instead of taking in: the 500 moves from the destination to the source
    // side, and the old side must be cleared to account 0 and amount 0, or the transaction would
    // read as a transfer.
    loan.isBorrowed = 0;
    loan.accountId = m.bank;
    ASSERT_TRUE(m.loans->update(loan));
    auto moved = m.transaction(loan.openingTransactionId);
    ASSERT_TRUE(moved);
    // The same id shows that the transaction is edited in place and not replaced.
    EXPECT_EQ(moved->id(), opening.id());
    EXPECT_EQ(moved->categoryId, opening.categoryId);
    EXPECT_EQ(moved->sourceAccountId, m.bank);
    EXPECT_EQ(moved->sourceAmount, 500.0);
    EXPECT_EQ(moved->destinationAccountId, 0);
    EXPECT_EQ(moved->destinationAmount, 0.0);

    // Taking the account away removes the opening transaction, and the link has to be cleared in
    // the caller's loan and in the stored one.
    loan.accountId = 0;
    ASSERT_TRUE(m.loans->update(loan));
    EXPECT_EQ(loan.openingTransactionId, 0);
    EXPECT_EQ(m.store->getLoan(loan.id())->openingTransactionId, 0);
    // Passes when the lookup finds nothing and also when it finds an entry whose status is no
    // longer 0. The first operand keeps a null result from being dereferenced.
    EXPECT_FALSE(m.transaction(opening.id()) && m.transaction(opening.id())->status() == 0);
    EXPECT_EQ(m.liveTransactions(), 0u);

    // A loan given an account again gets a new opening transaction.
    loan.accountId = m.cash;
    ASSERT_TRUE(m.loans->update(loan));
    EXPECT_NE(loan.openingTransactionId, 0);
    EXPECT_NE(loan.openingTransactionId, opening.id());
    EXPECT_EQ(m.liveTransactions(), 1u);
}

// The loan is added before the limited login, because that user could not add a loan with an
// account at all.
TEST_F(LoanPaymentsTest, RefusedUpdateChangesNothing) {
    Loan loan = LoanBook::loan("Car", 500, true, m.cash);
    loan.setId(m.loans->add(loan));
    const int64_t opening = loan.openingTransactionId;
    m.logInLimited(test::row(1, 0, 0, 0, 0));
    const auto before = m.trail();

    loan.title = "Renamed";
    EXPECT_FALSE(m.loans->update(loan));  // the opening transaction may not be edited
    // The caller's copy still carries the refused title here, so this second attempt asks for both
    // changes at once.
    loan.accountId = 0;
    EXPECT_FALSE(m.loans->update(loan));  // nor removed
    // A refused removal must leave the link in the caller's loan, since the transaction it names
    // still exists.
    EXPECT_EQ(loan.openingTransactionId, opening);
    EXPECT_EQ(m.trail(), before);
    EXPECT_EQ(m.store->getLoan(loan.id())->title, "Car");
}

// By default, remove leaves the opening transaction in the book; with kRemoved, loan and
// transaction go together. The first loan covers the default and stays in the counts of the second
// half.
TEST_F(LoanPaymentsTest, RemoveTakesTheOpeningTransactionAlongAsOneAction) {
    Loan kept = LoanBook::loan("Kept", 100, true, m.cash);
    kept.setId(m.loans->add(kept));
    EXPECT_TRUE(m.loans->remove(kept.id()));
    EXPECT_TRUE(m.transaction(kept.openingTransactionId));

    Loan gone = LoanBook::loan("Gone", 100, true, m.cash);
    gone.setId(m.loans->add(gone));
    // Undo takes back one action, so both removals have to fall into the one begun here for a
    // single undo to restore them.
    m.store->beginAction(kActionDelete);
    EXPECT_TRUE(m.loans->remove(gone.id(), Loans::OpeningTransaction::kRemoved));
    EXPECT_FALSE(m.store->getLoan(gone.id()) &&
                 m.store->getLoan(gone.id())->status() != Status::kRemoved);
    // The remaining live transaction is the one that "Kept" left behind.
    EXPECT_EQ(m.liveTransactions(), 1u);
    m.store->undo();
    // The loan that returns is "Gone"; "Kept" was removed before this action began and stays
    // removed. Both opening transactions are live again, hence 2.
    EXPECT_EQ(listLoans(*m.store).size(), 1u);
    EXPECT_EQ(m.liveTransactions(), 2u);
}

TEST_F(LoanPaymentsTest, PickerRowsLeaveOutPaidLoans) {
    Loan open = LoanBook::loan("Open", 100, true);
    const int64_t openId = m.loans->add(open);
    Loan paid = LoanBook::loan("Paid", 100, true);
    paid.isPaid = 1;
    m.loans->add(paid);
    auto root = m.loans->buildLoanRows();
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children.front()->kind, EntryType::kLoan);
    EXPECT_EQ(root->children.front()->id, openId);
}

// Figures of a borrowed loan are negative. Paying 250 of 1000 gives a payment of -250, a remainder
// of -750 and a repaid share of 250 / 1000 = 0.25. The loan has no account and so no opening
// transaction, which leaves the payment as its single child row.
TEST_F(LoanPaymentsTest, RepaymentOfABorrowedLoan) {
    Loan loan = LoanBook::loan("Car", 1000, true);
    loan.setId(m.loans->add(loan));
    m.pay(loan.id(), m.cash, 0, 250, LoanBook::kToday);

    const auto rows = m.loans->buildLoanNodes(Loans::PaidLoans::kHidden, 0);
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = *rows.front();
    ASSERT_EQ(row.children.size(), 1u);
    auto cells = row.children.front()->numberCells;
    EXPECT_EQ(cells[403], -250.0);
    EXPECT_EQ(cells[2056], -750.0);
    EXPECT_EQ(cells[420], 0.25);
    // The row's entry is a copy of the loan, and the build writes its working totals into that
    // copy.
    const auto& copy = static_cast<const Loan&>(*row.entry);
    EXPECT_EQ(copy.totalToDate, -1000.0);
    EXPECT_EQ(copy.repaidToDate, -250.0);
    // The stored loan and transaction keep no working values of the build.
    EXPECT_EQ(m.store->getLoan(loan.id())->repaidToDate, 0.0);
    // Different pointers: were the row to share the stored loan, a build would change an object
    // that other readers hold.
    EXPECT_NE(row.entry, m.store->getLoan(loan.id()));
}

// The first result is kept alive while the payment changes and a second build runs, and is read
// only afterwards. Its totals and cells must still say 250, so nothing in a finished result may
// point at figures that a later build rewrites.
TEST_F(LoanPaymentsTest, EachBuildKeepsItsOwnFigures) {
    Loan loan = LoanBook::loan("Car", 1000, true);
    loan.setId(m.loans->add(loan));
    const int64_t payment = m.pay(loan.id(), m.cash, 0, 250, LoanBook::kToday);
    const auto first = m.loans->buildLoanNodes(Loans::PaidLoans::kHidden, 0);
    Transaction more = m.transactions->get(payment);
    // Only the amount to pay changes, which is therefore the figure that the loan's totals follow.
    more.setAmountToPay(400);
    ASSERT_TRUE(m.transactions->update(more));
    const auto second = m.loans->buildLoanNodes(Loans::PaidLoans::kHidden, 0);
    EXPECT_EQ(static_cast<const Loan&>(*first.front()->entry).repaidToDate, -250.0);
    EXPECT_EQ(first.front()->children.front()->numberCells[403], -250.0);
    EXPECT_EQ(static_cast<const Loan&>(*second.front()->entry).repaidToDate, -400.0);
}

// Rows depend on the loan id that a transaction holds at the time of the build. The test changes
// that id, or removes the transaction, and rebuilds after every step, so a list remembered from an
// earlier build would show up as a stale row.
TEST_F(LoanPaymentsTest, ThePageFollowsWhichTransactionsNameALoan) {
    Loan loan = LoanBook::loan("Car", 1000, true);
    loan.setId(m.loans->add(loan));
    const int64_t payment = m.pay(loan.id(), m.cash, 0, 250, LoanBook::kToday);
    Transaction loose = LoanBook::movement(0, 0, 50, LoanBook::kToday);  // no account at all
    loose.setLoanId(loan.id());
    loose.setAmountToPay(50);
    const int64_t looseId = m.put(loose);
    // Sorted by id, because the order of rows is not the subject here. The expected lists stand in
    // order of creation and so rely on ids growing with each add. Reading the front row is valid
    // since the unpaid loan is listed in every build.
    auto listed = [&] {
        std::vector<int64_t> ids;
        const auto rows = m.loans->buildLoanNodes(Loans::PaidLoans::kHidden, 0);
        for (const auto& row : rows.front()->children) ids.push_back(row->id);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(listed(), (std::vector<int64_t>{payment, looseId}));

    // Taken off the loan and back by an edit and its undo, removed and brought back.
    Transaction edited = m.transactions->get(payment);
    edited.setLoanId(0);
    // Begun just before the edit, so that the undo below reverses this edit and not the adds.
    m.store->beginAction(kActionEdit);
    ASSERT_TRUE(m.transactions->update(edited));
    EXPECT_EQ(listed(), (std::vector<int64_t>{looseId}));
    m.store->undo();
    EXPECT_EQ(listed(), (std::vector<int64_t>{payment, looseId}));
    m.store->beginAction(kActionDelete);
    // Removed through the store itself, so the page must also notice changes that do not pass
    // through the transactions object.
    ASSERT_TRUE(m.store->removeEntry(EntryType::kTransaction, looseId));
    EXPECT_EQ(listed(), (std::vector<int64_t>{payment}));
    m.store->undo();
    EXPECT_EQ(listed(), (std::vector<int64_t>{payment, looseId}));
    // A transaction that comes to name the loan.
    const int64_t later = m.put(LoanBook::movement(m.cash, 0, 10, LoanBook::kToday));
    Transaction named = m.transactions->get(later);
    named.setLoanId(loan.id());
    ASSERT_TRUE(m.transactions->update(named));
    EXPECT_EQ(listed(), (std::vector<int64_t>{payment, looseId, later}));
}

// With R the principal so far and S the sum repaid so far, the running cells are the remainder R -
// S and the share S / R. After 100 repaid and 200 more lent, R = 1200 and S = 100, which gives
// 1100 and 100 / 1200. For a lent loan, money coming in repays it and money going out adds
// principal; in a transfer the negative amount to pay marks added principal.
TEST_F(LoanPaymentsTest, RolesOfTheTransactionsOfALoan) {
    // Uncleared transactions still get a row, but a marked one that leaves R and S as they were.
    m.setExcludeUncleared(true);
    Loan loan = LoanBook::loan("Lent", 1000, false, m.cash);
    loan.setId(m.loans->add(loan));
    // The payments are dated in rising order, the order in which the expected rows accumulate.
    const int32_t d = LoanBook::kToday;
    m.pay(loan.id(), 0, m.bank, 100, d - 20);                  // repayment into an account
    m.pay(loan.id(), m.cash, 0, 200, d - 10);                  // more money lent
    m.pay(loan.id(), 0, m.bank, 50, d - 5, kStatusUncleared);  // left out
    m.pay(loan.id(), m.cash, m.bank, -300, d - 2);             // more principal by transfer
    m.pay(loan.id(), 0, m.bank, 400, d + 5);                   // a later repayment

    const auto rows = m.loans->buildLoanNodes(Loans::PaidLoans::kHidden, loan.id());
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::array<double, 3>> got;
    std::vector<uint8_t> marks;
    for (const auto& child : rows.front()->children) {
        got.push_back({child->numberCells[403], child->numberCells[2056], child->numberCells[420]});
        marks.push_back(child->unchecked);
    }
    // R starts at 1000; the opening transaction changes nothing.
    const std::vector<std::array<double, 3>> expected{
        {-1000, 1000, 0},            // opening: an expense of the principal, signed -a
        {100, 900, 0.1},             // repayment: S = 100
        {-200, 1100, 100.0 / 1200},  // additional principal: R = 1200
        {50, 1100, 100.0 / 1200},    // uncleared, left out
        {-300, 1400, 100.0 / 1500},  // transfer with a negative amount to pay: R = 1500
        {400, 1000, 500.0 / 1500},   // after today: counts in the running figures
    };
    // Stops the test on a size mismatch, as the loop indexes both lists by the same i.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(got[i][0], expected[i][0]);
        EXPECT_DOUBLE_EQ(got[i][1], expected[i][1]);
        EXPECT_DOUBLE_EQ(got[i][2], expected[i][2]);
    }
    EXPECT_EQ(marks, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0}));
    const auto& copy = static_cast<const Loan&>(*rows.front()->entry);
    // Totals to date end today: R = 1000 + 200 + 300 = 1500, but S stays 100. The 400 due in five
    // days counts only in the running cells, where S reaches 500.
    EXPECT_EQ(copy.totalToDate, 1500.0);
    EXPECT_EQ(copy.repaidToDate, 100.0);
}

// Future repayments come from a monthly template and not from stored transactions, and their rows
// depend on the right to see the paying account.
TEST_F(LoanPaymentsTest, ScheduledRepaymentsCountOnlyOnAccountsTheUserMaySee) {
    Loan loan = LoanBook::loan("Car", 1000, true);
    // The pay date leaves room for three monthly repayments after today; the schedule itself is
    // given no end here.
    loan.payDate = DayTime(LoanBook::kToday + 90, 0);
    loan.setId(m.loans->add(loan));
    // A repayment out of the bank account on the first of every month, from next month on.
    TemplateTransaction plan;
    plan.transaction.sourceAccountId = m.bank;
    plan.transaction.sourceAmount = 100;
    plan.transaction.setAmountToPay(100);
    plan.transaction.setLoanId(loan.id());
    const int32_t start = DayTime::fromDate(2024, 3, 1).days;
    plan.transaction.date = DayTime(start, 0);
    plan.schedule.kind = kScheduleMonthly;
    plan.schedule.dayNumber = 1;
    plan.schedule.months = 0xFFF;
    plan.schedule.start = start;
    ASSERT_NE(m.store->addEntry(plan), 0);

    auto remainders = [&] {
        std::vector<double> out;
        const auto rows = m.loans->buildLoanNodes(Loans::PaidLoans::kHidden, 0);
        for (const auto& child : rows.front()->children) out.push_back(child->numberCells[2056]);
        return out;
    };
    // April, May and June: the running remainder falls, the repaid-to-date does not.
    EXPECT_EQ(remainders(), (std::vector<double>{-900, -800, -700}));
    const auto rows = m.loans->buildLoanNodes(Loans::PaidLoans::kHidden, 0);
    // Every occurrence lies after today, so the total to date stays 0 although the remainder falls
    // to -700.
    EXPECT_EQ(static_cast<const Loan&>(*rows.front()->entry).repaidToDate, 0.0);

    // Hidden from a user who may not see the paying account.
    Account bank = m.accounts->GetAccount(m.bank);
    // Changed before the limited login, while the account may still be edited. The login's own row
    // grants everything, so the missing repayments can come only from this row on the account. The
    // loan stays listed, or remainders() would have no front row to read.
    bank.setAccessRow(7, test::row(0, 0, 0, 0, 0));
    ASSERT_TRUE(m.accounts->update(bank));
    m.logInLimited(test::row(1, 1, 1, 1, 1));
    EXPECT_TRUE(remainders().empty());
}

// Split, the page has the lent group, the borrowed group and a net total, in that order. Lent sums
// are positive and borrowed ones negative, so the total is plain addition: 1000 - 600 = 400 of
// principal and 600 - 450 = 150 remaining.
TEST_F(LoanPaymentsTest, LoansPageGroupsAndSums) {
    Loan lent = LoanBook::loan("Lent", 1000, false);
    lent.setId(m.loans->add(lent));
    m.pay(lent.id(), 0, m.cash, 400, LoanBook::kToday - 1);
    Loan borrowed = LoanBook::loan("Borrowed", 600, true);
    borrowed.setId(m.loans->add(borrowed));
    m.pay(borrowed.id(), m.cash, 0, 150, LoanBook::kToday - 1);
    Loan paid = LoanBook::loan("Paid", 50, true);
    paid.isPaid = 1;
    m.loans->add(paid);

    auto view =
        m.loans->buildLoansView(0, 0, Loans::LentAndBorrowed::kSplit, Loans::PaidLoans::kShown);
    ASSERT_EQ(view->children.size(), 3u);
    auto lentGroup = view->children.front();
    auto takenGroup = *std::next(view->children.begin());
    auto total = view->children.back();
    EXPECT_EQ(lentGroup->kind, RowKind::kIncomeGroup);
    EXPECT_EQ(takenGroup->kind, RowKind::kExpensesGroup);
    EXPECT_EQ(total->kind, -6);
    ASSERT_EQ(takenGroup->children.size(), 2u);  // the paid loan is shown, marked
    // A paid loan carries the same mark as a transaction that is left out of the sums.
    EXPECT_EQ(takenGroup->children.back()->unchecked, 1);

    auto lentRow = lentGroup->children.front();
    EXPECT_EQ(lentRow->numberCells[403], 1000.0);
    EXPECT_EQ(lentRow->numberCells[33014], 1000.0);
    EXPECT_EQ(lentRow->numberCells[418], 400.0);
    EXPECT_EQ(lentRow->numberCells[2056], 600.0);
    EXPECT_EQ(lentRow->numberCells[420], 0.4);
    EXPECT_EQ(lentRow->numberCells[400], DayTime::toDateTime(lent.date));

    // The paid loan adds nothing to its group.
    EXPECT_EQ(takenGroup->numberCells[403], -600.0);
    // Had the paid 50 been counted, the group would show -650 and its share would no longer be 150
    // / 600 = 0.25.
    EXPECT_EQ(takenGroup->numberCells[33014], -600.0);
    EXPECT_EQ(takenGroup->numberCells[418], -150.0);
    EXPECT_EQ(takenGroup->numberCells[2056], -450.0);
    EXPECT_EQ(takenGroup->numberCells[420], 0.25);
    // The net position.
    EXPECT_EQ(total->numberCells[403], 400.0);
    EXPECT_EQ(total->numberCells[33014], 400.0);
    EXPECT_EQ(total->numberCells[2056], 150.0);
    // Asks whether the cell exists at all; comparing its value could not tell a missing cell from
    // a zero.
    EXPECT_EQ(total->numberCells.count(418), 0u);

    // Split off: one group of all loans, no total.
    auto flat =
        m.loans->buildLoansView(0, 0, Loans::LentAndBorrowed::kTogether, Loans::PaidLoans::kHidden);
    // The kind -5 sets this group apart from the total's -6. It has two children because the paid
    // loan is hidden this time.
    ASSERT_EQ(flat->children.size(), 1u);
    EXPECT_EQ(flat->children.front()->kind, -5);
    EXPECT_EQ(flat->children.front()->children.size(), 2u);
}

// The empty cases run first, before any loan is added. Split, an empty page still has its total
// row; together, it has no rows at all.
TEST_F(LoanPaymentsTest, LoansPageWithoutLoansAndByCategory) {
    auto none =
        m.loans->buildLoansView(0, 0, Loans::LentAndBorrowed::kSplit, Loans::PaidLoans::kHidden);
    ASSERT_EQ(none->children.size(), 1u);
    EXPECT_EQ(none->children.front()->kind, -6);
    EXPECT_EQ(none->children.front()->numberCells[403], 0.0);
    EXPECT_TRUE(
        m.loans->buildLoansView(0, 0, Loans::LentAndBorrowed::kTogether, Loans::PaidLoans::kHidden)
            ->children.empty());

    const int64_t parent = m.addCategory("Family");
    const int64_t child = m.addCategory("Cousins", parent);
    Loan inChild = LoanBook::loan("Cousin", 100, false);
    inChild.categoryId = child;
    m.loans->add(inChild);
    Loan without = LoanBook::loan("Stranger", 100, false);
    m.loans->add(without);

    auto view =
        m.loans->buildLoansView(CategoryDirectory::kCategories, 0,
                                Loans::LentAndBorrowed::kTogether, Loans::PaidLoans::kHidden);
    auto group = view->children.front();
    // Category rows come first, and the loan without a category follows them directly in the
    // group.
    ASSERT_EQ(group->children.size(), 2u);
    auto parentRow = group->children.front();
    EXPECT_EQ(parentRow->kind, EntryType::kCategory);
    EXPECT_EQ(parentRow->id, parent);
    ASSERT_EQ(parentRow->children.size(), 1u);
    EXPECT_EQ(parentRow->children.front()->id, child);
    EXPECT_EQ(parentRow->children.front()->children.front()->kind, EntryType::kLoan);
    // The parent sums up its subcategory's loan. The group's 200 is 100 for that branch plus 100
    // for the loose loan, so the nested loan is counted once, not once per level.
    EXPECT_EQ(parentRow->numberCells[403], 100.0);
    EXPECT_EQ(group->children.back()->kind, EntryType::kLoan);
    EXPECT_EQ(group->numberCells[403], 200.0);
}

}  // namespace
}  // namespace moxel
