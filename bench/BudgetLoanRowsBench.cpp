// Times the row builds of the budget and loans pages on a large generated book: the budget page
// of 20 budgets over 12 months, the history of one budget over the book's years, the loans page
// of 50 loans. Each is printed beside a reference measured in the same run: one plain pass over
// the book's transactions the user may view, summing their amounts: the least any of them does.
//   budget_rows_bench [transactions=1000000] [accounts=50] [years=10] [repeats=10]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BookGenerator.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/CurrencyTable.h"
#include "book/DataBase.h"
#include "plans/Budgets.h"
#include "plans/Loans.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

using namespace moxel;

namespace {

double median(int repeats, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const BookSpec shape = largeBookShape(argc, argv);
    const int repeats = std::max(1, argc > 4 ? std::atoi(argv[4]) : 10);
    auto book = makeBook(shape);
    DataBase& db = *book;
    const int64_t currency = kFirstBuiltInCurrencyId;
    const int32_t endDay = DayTime::fromDate(2025, 11, 31).days;
    const auto accounts = db.accounts->list();
    const auto categories = db.categories->list();

    // The history is timed on the busiest account, so that it walks ten years of a full register.
    size_t busiest = 0;
    size_t busiestRows = 0;
    for (size_t i = 0; i < accounts.size(); ++i) {
        const size_t rows = db.transactions->accountIndex().rowsOf(accounts[i]->id()).size();
        if (rows > busiestRows) {
            busiest = i;
            busiestRows = rows;
        }
    }

    // 20 budgets over the last year, over one to three accounts each, some by category; the
    // first one reaches back over the whole book for the history, over the busiest account alone.
    std::vector<int64_t> budgetIds;
    for (int i = 0; i < 20; ++i) {
        Budget b;
        b.title = "Budget " + std::to_string(i + 1);
        b.currencyId = currency;
        b.amount = 1000 + 100 * i;
        b.isExpense = i % 4 == 3 ? 0 : 1;
        b.carryRemainder = i % 2;
        b.beginDay = i == 0 ? endDay - 366 * shape.years : endDay - 365;
        if (i == 0)
            b.filters.push_back(FilterItem(accounts[busiest]->id(), FilterKind::kAccount));
        for (int k = 0; i != 0 && k <= i % 3; ++k)
            b.filters.push_back(
                FilterItem(accounts[(i * 3 + k) % accounts.size()]->id(), FilterKind::kAccount));
        if (i % 5 == 1 && !categories.empty())
            b.filters.push_back(
                FilterItem(categories[i % categories.size()]->id(), FilterKind::kCategory));
        budgetIds.push_back(db.budgets->addBudget(b));
    }

    // 50 loans with 24 monthly repayments each.
    for (int i = 0; i < 50; ++i) {
        Loan loan;
        loan.title = "Loan " + std::to_string(i + 1);
        loan.currencyId = currency + i % 3;
        loan.amount = loan.amountToPay = 10'000 + 500 * i;
        loan.isBorrowed = i % 2;
        loan.accountId = accounts[i % accounts.size()]->id();
        loan.date = DayTime(endDay - 800, 0);
        loan.categoryId = categories.empty() ? 0 : categories[i % categories.size()]->id();
        const int64_t id = db.loans->add(loan);
        for (int p = 0; p < 24; ++p) {
            Transaction t;
            t.setLoanId(id);
            t.date = DayTime(endDay - 750 + 30 * p, 0);
            t.sourceAmount = t.destinationAmount = 400;
            t.setAmountToPay(400);
            (loan.isBorrowed ? t.sourceAccountId : t.destinationAccountId) = loan.accountId;
            db.storage->addEntry(t);
        }
    }

    double sink = 0;
    const std::list<std::shared_ptr<Transaction>> none;
    const double reference = median(repeats, [&] {
        ForEachVisibleTransaction(
            *db.storage, none, [](const Transaction&) { return true; },
            [&](const std::shared_ptr<Transaction>& t) { sink += t->sourceAmount; });
    });
    std::printf("%lld transactions in %d accounts over %d years\n",
                static_cast<long long>(shape.transactions), shape.accounts, shape.years);
    std::printf("reference, one pass over the transactions: %.1f ms\n", reference);

    auto report = [&](const char* what, double ms) {
        std::printf("%-44s median %7.1f ms  %5.2f x reference  (target 100 ms)\n", what, ms,
                    ms / reference);
    };
    std::shared_ptr<Node> root;
    report("budget page, 20 budgets, 12 months", median(repeats, [&] {
               root = db.budgets->buildBudgetRows(currency, 2, endDay, 12, RowsShown::kRelevant,
                                                  Favourites::kAll, Amortization::kIgnored,
                                                  Transactions::Placement::kByDate);
           }));
    report("budget page, amortization and alt. dates", median(repeats, [&] {
               root = db.budgets->buildBudgetRows(currency, 2, endDay, 12, RowsShown::kRelevant,
                                                  Favourites::kAll, Amortization::kSpread,
                                                  Transactions::Placement::kByAlternativeDate);
           }));
    report("budget history, one budget, by month", median(repeats, [&] {
               root = db.budgets->buildHistory(budgetIds.front(), 2, endDay, Amortization::kIgnored,
                                               Transactions::Placement::kByDate);
           }));
    std::printf("  history periods: %zu, over an account of %zu transactions\n",
                root->children.size(), busiestRows);
    report("loans page, 50 loans, by category", median(repeats, [&] {
               root = db.loans->buildLoansView(4, currency, Loans::LentAndBorrowed::kSplit,
                                               Loans::PaidLoans::kShown);
           }));
    std::printf("(%g)\n", sink > 0 ? 1.0 : 0.0);
    return 0;
}
