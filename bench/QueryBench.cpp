// Times the register query over one account of a large generated book: a year of it, with
// running totals and balances converted into another currency, under a filter list.
//   query_bench [transactions=1000000] [accounts=50] [years=10] [repeats=20] [seed=1]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "BookGenerator.h"
#include "Stopwatch.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "book/DataBase.h"
#include "transactions/Transactions.h"

using namespace moxel;

namespace {

// Rates into the target currency, one set per quarter of the book's years.
void addRates(DataBase& db, int currencies, int years) {
    const int32_t end = DayTime::fromDate(2026, 0, 1).days;
    for (int32_t day = end - 366 * years; day < end; day += 91) {
        for (int c = 1; c < currencies; ++c) {
            const double rate = 0.5 + c * 0.25 + static_cast<double>(day % 97) / 1000.0;
            db.currencies->setRate(kFirstBuiltInCurrencyId + c, kFirstBuiltInCurrencyId, rate, day);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    BookSpec shape = largeBookShape(argc, argv);
    const int repeats = std::max(1, argc > 4 ? std::atoi(argv[4]) : 20);
    shape.seed = argc > 5 ? static_cast<uint32_t>(std::atoi(argv[5])) : 1;

    auto book = makeBook(shape);
    DataBase& db = *book;
    addRates(db, shape.currencies, shape.years);

    // The second generated account: its currency is not the target, so every amount converts.
    const auto listed = db.accounts->list();
    if (listed.size() < 3) {
        std::printf("the book needs at least two generated accounts\n");
        return 1;
    }
    const int64_t account = listed[2]->id();
    const auto categories = db.categories->list();
    FilterList filter{FilterItem(account, FilterKind::kAccount)};
    if (!categories.empty())
        filter.push_back(FilterItem(categories.front()->id(), FilterKind::kCategory, 1));
    const int32_t first = DayTime::fromDate(2025, 0, 1).days;
    const int32_t last = DayTime::fromDate(2025, 11, 31).days;

    std::vector<TransactionRow> rows;
    const double firstQuery = milliseconds([&] {
        rows = db.transactions->query(kFirstBuiltInCurrencyId, first, last, filter, Transactions::Placement::kByDate);
    });
    std::printf("%lld transactions in %d accounts; account %lld, 2025: %zu rows\n",
                static_cast<long long>(shape.transactions), shape.accounts,
                static_cast<long long>(account), rows.size());
    std::printf("first query, index built: %.1f ms\n", firstQuery);

    for (uint8_t historical : {0, 1}) {
        db.currencies->useHistoricalRates = historical;
        std::vector<double> times;
        for (int i = 0; i < repeats; ++i) {
            times.push_back(milliseconds([&] {
                rows = db.transactions->query(kFirstBuiltInCurrencyId, first, last, filter, Transactions::Placement::kByDate);
            }));
        }
        std::sort(times.begin(), times.end());
        const double balance = rows.empty() ? 0.0 : rows.back().balance;
        std::printf("query, %s rates: median %.2f ms, best %.2f ms (target 20)  balance %.2f\n",
                    historical ? "historical" : "today's", times[times.size() / 2], times.front(),
                    balance);
    }
    return 0;
}
