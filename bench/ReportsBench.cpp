// Times each report over ten years by month on a large generated book (categories in a tree,
// payees, two currencies), beside the transaction query that the reports read, as reference.
//   reports_bench [transactions=1000000] [accounts=50] [years=10] [repeats=5] [only]
// With `only`, the reports whose names contain it run alone (to profile one of them).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BookGenerator.h"
#include "accounts/Currencies.h"
#include "book/DataBase.h"
#include "reports/Reports.h"
#include "transactions/Transactions.h"

using namespace moxel;

namespace {

// Each run is timed by itself on the monotonic clock and the middle time is kept, so a single slow
// run does not shift the result. `repeats` must be at least 1, because with no runs there is no
// element to return; main clamps it.
double medianMilliseconds(int repeats, const std::function<void()>& f) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    // With 5 runs this is the third fastest; with an even count, such as 4, it is the slower of
    // the two middle ones.
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    BookSpec shape = largeBookShape(argc, argv);
    shape.currencies = 2;
    shape.payees = 200;
    // atoi gives 0 for text that is not a number, and the max turns that, or a negative count,
    // into one run.
    const int repeats = std::max(1, argc > 4 ? std::atoi(argv[4]) : 5);
    auto book = makeBook(shape);
    DataBase& db = *book;
    const int32_t end = DayTime::fromDate(2025, 11, 31).days;
    // Months count from 0 here, so `end` is 31 December 2025. With 10 years, 2026 - 10 gives 1
    // January 2016, which makes ten whole calendar years.
    const int32_t start = DayTime::fromDate(static_cast<uint16_t>(2026 - shape.years), 0, 1).days;
    // One rate every 91 days, starting 366 days ahead of the interval. As 91 % 89 is 2,
    // neighbouring rates differ by 0.002 until the remainder wraps, so conversions meet changing
    // rates.
    for (int32_t day = start - 366; day <= end; day += 91)
        db.currencies->setRate(kFirstBuiltInCurrencyId + 1, kFirstBuiltInCurrencyId,
                               0.8 + static_cast<double>(day % 89) / 1000.0, day);
    const int64_t currency = kFirstBuiltInCurrencyId;
    Reports& reports = *db.reports;
    const FilterList none;

    // The reference: the query the grouped reports ask, over the interval and the one before.
    size_t listed = 0;
    // Both ends are inclusive, hence the + 1: for days 100 to 109 the length is 10 and the
    // interval before starts at day 90.
    const int32_t previous = start - (end - start + 1);
    db.transactions->query(currency, previous, end, none,
                           Transactions::Placement::kByDate);  // builds the index
    const double query = medianMilliseconds(repeats, [&] {
        listed =
            db.transactions->query(currency, previous, end, none, Transactions::Placement::kByDate)
                .size();
    });
    std::printf("%lld transactions, %d years by month; query of %zu rows: %.1f ms\n",
                static_cast<long long>(shape.transactions), shape.years, listed, query);

    Reports::PeriodColumns columns;
    constexpr RowsShown relevant = RowsShown::kRelevant;
    constexpr TotalRow total = TotalRow::kAppended;
    // The lambdas capture by reference, so they must run while main's locals live. `columns` is
    // shared by all runs of the profit and loss case, which takes a count of months back from
    // `end` (120 for ten years) instead of a start day.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"categories, cash flow",
         [&] { reports.byClassifier(4, currency, start, end, none, 2, -8, relevant, total); }},
        {"categories, balance",
         [&] { reports.byClassifier(4, currency, start, end, none, 2, -6, relevant, total); }},
        {"payees, expenses",
         [&] { reports.byClassifier(7, currency, start, end, none, 2, -3, relevant, total); }},
        {"accounts, cash flow",
         [&] { reports.byAccount(currency, start, end, none, 2, -8, relevant, total); }},
        {"accounts, balance",
         [&] { reports.byAccount(currency, start, end, none, 2, -6, relevant, total); }},
        {"descriptions, cash flow",
         [&] { reports.byDescription(currency, start, end, none, 2, -8, relevant, total); }},
        {"descriptions, balance",
         [&] { reports.byDescription(currency, start, end, none, 2, -6, relevant, total); }},
        {"cash flow",
         [&] {
             reports.cashFlow(currency, start, end, none, 2, Reports::TransactionRows::kLeftOut);
         }},
        {"profit and loss",
         [&] {
             reports.profitAndLoss(0, 4, end, currency, none, 2, 12 * shape.years, columns,
                                   IncomeAndExpenses::kSplit, Reports::PreviousYear::kCompared,
                                   Amortization::kSpread, Transactions::Placement::kByDate);
         }},
    };
    const std::string only = argc > 5 ? argv[5] : "";
    for (const auto& [name, run] : cases) {
        // An empty `only` is found at position 0 of every name, so all reports run. The match is
        // case-sensitive: "payees" runs one report, "balance" three.
        if (std::string(name).find(only) == std::string::npos)
            continue;
        const double ms = medianMilliseconds(repeats, run);
        std::printf("%-24s %8.1f ms  %5.2f x query  (target 300 ms)\n", name, ms, ms / query);
    }
    return 0;
}
