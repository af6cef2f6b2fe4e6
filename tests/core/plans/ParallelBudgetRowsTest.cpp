// The budget page, a budget's history and the loans page evaluated on two worker threads, each
// under the store's read lock, while the main thread adds, edits and undoes transactions and
// budgets: the evaluations read only and write into their own rows. CI runs the suites named
// Parallel... under ThreadSanitizer, which reports any access the locks leave unordered.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BudgetBook.h"
#include "plans/Loans.h"

namespace moxel {
namespace {

using test::BudgetBook;

constexpr int32_t kRepaid = 418;  // a loan row's repaid amount up to today

class ParallelBudgetRowsTest : public ::testing::Test {
  protected:
    ParallelBudgetRowsTest() {
        loans = std::make_shared<Loans>(
            m.store, Loans::Collaborators{m.transactions, m.scheduler, m.currencies});
        m.store->registerInterface(CollectionId::kLoans, loans);
        categories = {m.addCategory("Food"), m.addCategory("Rent")};
        categories.push_back(m.addCategory("Flat", categories[1]));
        begin = kToday - 120;
        expense = m.addBudget(300, true, begin, true);
        income = m.addBudget(500, false, begin);
        Loan debt;
        debt.title = "Car";
        debt.amount = debt.amountToPay = 5000;
        debt.isBorrowed = 1;
        debt.date = DayTime(kToday - 200, 0);
        loan = loans->add(debt);
        for (int i = 0; i < 60; ++i) put(i);
        // The page's own walk runs on several threads too, even over this small book.
        format::Parallelism parallelism;
        parallelism.cores = 3;
        parallelism.minBlocks = 1;
        m.store->setParallelism(parallelism);
    }

    static inline const int32_t kToday = BudgetBook::kToday;

    // An expense, an income or a loan payment of account A, by i; some uncategorised.
    int64_t put(int i) {
        Transaction t = BudgetBook::movement(i % 3 == 1 ? 0 : m.a, i % 3 == 1 ? m.a : 0,
                                             1.0 + i % 7, kToday - i % 150);
        if (i % 3 == 2) {
            t.setLoanId(loan);
            t.setAmountToPay(t.sourceAmount);
        }
        t.categoryId = i % 4 == 0 ? 0 : categories[static_cast<size_t>(i) % 3];
        return m.put(t);
    }

    // The plain sums the rows must show: the expense budget's spending from its begin day, and
    // the repayments of the loan.
    struct Sums {
        double spent = 0.0;
        double repaid = 0.0;
    };
    Sums expected() {
        auto lock = m.store->readLock();
        Sums sums;
        for (const auto& t : listTransactions(*m.store)) {
            if (t->sourceAccountId == m.a && t->destinationAccountId == 0 &&
                t->date.days >= begin && t->date.days <= kToday)
                sums.spent += t->sourceAmount;
            if (t->loanId() == loan && t->date.days <= kToday)
                sums.repaid -= t->amountToPay();
        }
        return sums;
    }

    // The expense budget's actual amounts, summed over its periods.
    static double spentOnPage(const Node& page, int64_t budget) {
        double spent = 0.0;
        for (const auto& group : page.children) {
            for (const auto& row : group->children) {
                if (row->kind != EntryType::kBudget || row->id != budget)
                    continue;
                for (const auto& [key, cell] : row->pairCells) spent += cell.first;
            }
        }
        return spent;
    }

    static double repaidOnPage(const Node& page) {
        double repaid = 0.0;
        for (const auto& group : page.children) {
            for (const auto& row : group->children) {
                if (row->kind == EntryType::kLoan)
                    repaid += row->numberCells.at(kRepaid);
            }
        }
        return repaid;
    }

    BudgetBook m;
    std::shared_ptr<Loans> loans;
    std::vector<int64_t> categories;
    int32_t begin = 0;
    int64_t expense = 0, income = 0, loan = 0;
};

TEST_F(ParallelBudgetRowsTest, PagesOnWorkersWhileTheMainThreadChangesTheBooks) {
    std::atomic<bool> stop{false};
    std::atomic<int> evaluations{0};
    auto worker = [&](int which) {
        while (!stop) {
            auto lock = m.store->readLock();
            if (which == 0) {
                auto page = m.budgets->readBudgetRows(0, 2, kToday, 6, RowsShown::kAll,
                                                      Favourites::kAll, Amortization::kIgnored,
                                                      Transactions::Placement::kByDate);
                auto history = m.budgets->readHistory(expense, 2, kToday, Amortization::kIgnored,
                                                      Transactions::Placement::kByDate);
                // Both read one state of the books: they agree.
                EXPECT_NEAR(spentOnPage(*page, expense), history->numberCells.at(403), 1e-6);
            } else {
                auto page = m.budgets->readBudgetRows(0, 3, kToday, 4, RowsShown::kRelevant,
                                                      Favourites::kAll, Amortization::kSpread,
                                                      Transactions::Placement::kByAlternativeDate);
                auto view =
                    loans->readLoansView(CategoryDirectory::kCategories, 0,
                                         Loans::LentAndBorrowed::kSplit, Loans::PaidLoans::kShown);
                EXPECT_FALSE(page->children.empty());
                EXPECT_FALSE(view->children.empty());
            }
            ++evaluations;
            // The store's lock lets readers in ahead of a waiting writer: two readers that always
            // overlap would keep the main thread out, so each leaves a gap between its reads.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);
    // The workers are under way before the first change.
    while (evaluations < 2) std::this_thread::yield();

    for (int i = 0; i < 40; ++i) {
        m.store->beginAction(kActionAdd);
        const int64_t id = put(1000 + i);
        m.store->beginAction(kActionEdit);
        Transaction edited = m.transactions->get(id);
        edited.sourceAmount += 1.0;
        edited.destinationAmount += 1.0;
        edited.setAmountToPay(edited.amountToPay() + (edited.loanId() != 0 ? 1.0 : 0.0));
        EXPECT_TRUE(m.transactions->update(edited));
        if (i % 3 == 0) {
            EXPECT_EQ(m.store->undo(), 1);
        }
        if (i % 5 == 0) {
            m.store->beginAction(kActionEdit);
            Budget changed = m.budgets->getBudget(expense);
            changed.amount += 10;
            changed.periodAmounts[BudgetBook::monthKey(2024, 1 + i % 3)] = 50.0 + i;
            EXPECT_TRUE(m.budgets->updateBudget(changed));
        }
        if (i % 7 == 0) {
            m.store->beginAction(kActionAdd);
            const int64_t added = m.addBudget(100 + i, i % 2 == 0, kToday - 30);
            EXPECT_NE(added, 0);
            if (i % 14 == 0) {
                EXPECT_EQ(m.store->undo(), 1);
            }
        }
    }
    // Let the workers see the last state too.
    const int seen = evaluations;
    while (evaluations < seen + 4) std::this_thread::yield();
    stop = true;
    first.join();
    second.join();

    const Sums sums = expected();
    auto page =
        m.budgets->buildBudgetRows(0, 2, kToday, 6, RowsShown::kAll, Favourites::kAll,
                                   Amortization::kIgnored, Transactions::Placement::kByDate);
    EXPECT_NEAR(spentOnPage(*page, expense), sums.spent, 1e-6);
    EXPECT_NEAR(m.budgets
                    ->buildHistory(expense, 2, kToday, Amortization::kIgnored,
                                   Transactions::Placement::kByDate)
                    ->numberCells.at(403),
                sums.spent, 1e-6);
    EXPECT_NEAR(repaidOnPage(*loans->buildLoansView(0, 0, Loans::LentAndBorrowed::kTogether,
                                                    Loans::PaidLoans::kShown)),
                sums.repaid, 1e-6);
    // The read counterparts show what the builds show.
    auto lock = m.store->readLock();
    EXPECT_NEAR(spentOnPage(*m.budgets->readBudgetRows(0, 2, kToday, 6, RowsShown::kAll,
                                                       Favourites::kAll, Amortization::kIgnored,
                                                       Transactions::Placement::kByDate),
                            expense),
                sums.spent, 1e-6);
}

}  // namespace
}  // namespace moxel
