// Times the row trees of the main screens over large generated books, each beside a reference
// measured in the same run: one plain pass over every stored transaction of the book, summing
// its amounts.
//   rows_bench [transactions=1000000] [accounts=50] [years=10] [repeats=5]
// Steps:
//   register:   the register of one account holding 100,000 transactions, by day, with the
//               totals and shares of every group;
//   accounts:   the accounts tree with its balances, rolled up into the default currency;
//   categories: the category rows with amounts for one year;
//   month rows: the memory of the last month's rows of a busy book (its transactions in one
//               year, each with a description of its own), filled as the overview shows them,
//               a row's share of the resident memory beside a transaction's share of the
//               book's body, and where a row's bytes go.

#include <malloc.h>
#include <unistd.h>

#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "BookGenerator.h"
#include "Formatter.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "book/DataBase.h"
#include "rows/RowCells.h"
#include "transactions/Transactions.h"

using namespace moxel;

namespace {

double milliseconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The median of `repeats` runs.
double medianMs(int repeats, const std::function<void()>& f) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) times.push_back(milliseconds(f));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One pass over the stored transactions: what any row build over the whole book costs at least.
double referenceMs(DataBase& db, int repeats) {
    double sink = 0.0;
    const double ms = medianMs(repeats, [&] {
        auto lock = db.storage->readLock();
        for (const auto& t : listTransactions(*db.storage))
            sink += t->destinationAmount - t->sourceAmount;
    });
    std::printf("  reference pass over %zu transactions: %.1f ms (%g)\n",
                db.storage->listAllEntries(EntryType::kTransaction).size(), ms, sink);
    return ms;
}

void report(const char* step, double ms, double reference) {
    std::printf("  %-44s %8.1f ms   %.2f x reference\n", step, ms, ms / reference);
}

// Rows made by a register, for the record.
size_t rowCount(const Node& row) {
    size_t n = 0;
    for (const auto& child : row.children) n += 1 + rowCount(*child);
    return n;
}

void showAll(Node& row) {
    row.visibleChildren.assign(row.children.begin(), row.children.end());
    for (const auto& child : row.children) showAll(*child);
}

// A book of one account and 100,000 transactions: its register by day, cells totalled.
void benchRegisterRows(int repeats) {
    BookSpec shape;
    shape.transactions = 100'000;
    shape.accounts = 1;
    shape.years = 10;
    auto book = makeBook(shape);
    DataBase& db = *book;
    const double reference = referenceMs(db, repeats);
    const auto listed = db.accounts->list();
    const int64_t account = listed.back()->id();
    const int64_t currency = db.accounts->currencyOf(account);
    const FilterList filter{FilterItem(account, FilterKind::kAccount)};
    const int32_t first = DayTime::fromDate(2000, 0, 1).days;
    const int32_t last = DayTime::fromDate(2026, 0, 1).days;
    db.transactions->buildViewRows(first, last, 0, currency, filter, IncomeAndExpenses::kCombined,
                                   Transactions::TransferRows::kWithOthers,
                                   Transactions::DescriptionRows::kFlat,
                                   Transactions::Placement::kByDate);

    size_t rows = 0;
    report("register rows of one account, by day",
           medianMs(repeats,
                    [&] {
                        auto root = db.transactions->buildViewRows(
                            first, last, 0, currency, filter, IncomeAndExpenses::kCombined,
                            Transactions::TransferRows::kWithOthers,
                            Transactions::DescriptionRows::kFlat, Transactions::Placement::kByDate);
                        rows = rowCount(*root);
                    }),
           reference);
    auto root = db.transactions->buildViewRows(
        first, last, 0, currency, filter, IncomeAndExpenses::kCombined,
        Transactions::TransferRows::kWithOthers, Transactions::DescriptionRows::kFlat,
        Transactions::Placement::kByDate);
    showAll(*root);
    report("  its totals and shares (fillRowCells)",
           medianMs(repeats, [&] { db.transactions->fillRowCells(root, currency); }), reference);
    std::printf("  (%zu rows)\n", rows);
}

void benchAccountRows(DataBase& db, int repeats, double reference) {
    const int32_t today = DayTime::today();
    report("accounts tree with balances",
           medianMs(repeats,
                    [&] {
                        db.accounts->BuildAccountRows(today, TotalRow::kAppended,
                                                      Accounts::Balances::kComputed);
                    }),
           reference);
}

void benchCategoryRows(DataBase& db, int repeats, double reference) {
    const int64_t currency = db.currencies->defaultCurrency();
    const int32_t first = DayTime::fromDate(2025, 0, 1).days;
    const int32_t last = DayTime::fromDate(2025, 11, 31).days;
    report("category rows with amounts, one year", medianMs(repeats, [&] {
               db.categories->BuildCategoryRows(CategoryDirectory::kCategories, currency, first,
                                                last, {});
           }),
           reference);
}

// Resident bytes of the process once the allocator gave back what it could.
double residentBytes() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Where a row's bytes go, on average over the rows below the root: the row itself, its number
// cells' values, its text cells' values, and the heap its longer texts take beside them (a
// text past the cell's own room of 15 bytes, or an entry's name, in a block of its own, each
// block counted once and rounded as the heap hands out; a text that shares its entry's, or a
// block another row's cell made first, costs the row nothing). Keys are left out: a long list's
// rows share them.
void printRowCost(const Node& root) {
    struct Sums {
        size_t rows = 0, numbers = 0, texts = 0, raw = 0, empty = 0, longTexts = 0, heap = 0,
               sharedTexts = 0;
    } sum;
    std::unordered_set<const char*> blocks;
    std::function<void(const Node&)> walk = [&](const Node& row) {
        for (const auto& child : row.children) {
            ++sum.rows;
            sum.numbers += child->numberCells.size();
            sum.texts += child->textCells.size();
            for (const auto cell : child->textCells) {
                sum.raw += cell.first < 0 ? 1 : 0;
                sum.empty += cell.second.text.empty() ? 1 : 0;
                const CompactText& text = cell.second.text;
                if (text.held() == CompactText::Held::kOwned ||
                    text.held() == CompactText::Held::kNamed) {
                    if (blocks.insert(text.view().data()).second) {
                        ++sum.longTexts;
                        sum.heap += std::max<size_t>(32, (text.blockBytes() + 8 + 15) / 16 * 16);
                    } else {
                        ++sum.sharedTexts;
                    }
                } else if (text.held() == CompactText::Held::kShared) {
                    ++sum.sharedTexts;
                }
            }
            walk(*child);
        }
    };
    walk(root);
    const double rows = static_cast<double>(std::max<size_t>(1, sum.rows));
    const double numbers = static_cast<double>(sum.numbers) / rows;
    const double texts = static_cast<double>(sum.texts) / rows;
    std::printf(
        "  a row: itself %zu bytes; %.1f numbers, %.0f bytes; %.1f texts (%.1f raw values, %.1f "
        "empty), %.0f bytes, %.1f longer ones sharing a text held already (their entry's or "
        "another row's), and %.1f longer ones' heap, %.0f bytes\n",
        sizeof(Node), numbers, numbers * sizeof(double), texts, static_cast<double>(sum.raw) / rows,
        static_cast<double>(sum.empty) / rows, texts * static_cast<double>(sizeof(TextCell)),
        static_cast<double>(sum.sharedTexts) / rows, static_cast<double>(sum.longTexts) / rows,
        static_cast<double>(sum.heap) / rows);
}

// The last month of a book whose transactions fall in one year, built and filled as the
// overview builds its register (by day, every account, the register's own columns), twice, as
// the overview and the transactions page hold theirs.
void benchMonthRowsMemory(int64_t transactions) {
    BookSpec shape;
    shape.transactions = transactions;
    shape.accounts = 50;
    shape.years = 1;
    shape.descriptions = 0;
    shape.payees = 20'000;
    shape.categories = 1000;
    shape.currencies = 10;
    auto book = makeBook(shape);
    DataBase& db = *book;
    // Texts as the window formats them.
    db.settings->formatter = std::make_shared<Utils::Formatter>(QLocale(QLocale::English));
    std::string body;
    db.storage->save(body);
    const double perTransaction =
        static_cast<double>(body.size()) / static_cast<double>(transactions);
    body = std::string();
    FilterList filters;
    for (int64_t account : db.accounts->VisibleIds())
        filters.push_back(FilterItem(account, FilterKind::kAccount));
    const int64_t currency = db.currencies->defaultCurrency();
    const int32_t today = DayTime::today();
    const RowCells::FillOptions fill{{ColumnTag::kName, ColumnTag::kCategory, ColumnTag::kDate,
                                      ColumnTag::kAmount, ColumnTag::kBalance},
                                     db.storage,
                                     {db.settings, db.currencies, db.accounts, db.categories},
                                     currency};
    // -2: by day, the transactions awaiting approval apart, as the overview groups them.
    auto build = [&] {
        return db.transactions->buildViewRows(
            today - 30, today, -2, currency, filters, IncomeAndExpenses::kSplit,
            Transactions::TransferRows::kWithOthers, Transactions::DescriptionRows::kFlat,
            Transactions::Placement::kByDate, &fill);
    };
    // The first build makes the indexes the next ones read; they are the book's, not the rows'.
    build();
    const double before = residentBytes();
    std::shared_ptr<Node> pages[2];
    size_t rows = 0;
    for (auto& page : pages) {
        page = build();
        showAll(*page);
        db.transactions->fillRowCells(page, currency);
        rows = rowCount(*page);
    }
    const double perRow = (residentBytes() - before) / 2 / static_cast<double>(rows);
    std::printf(
        "  %zu rows of the last month, held twice: %.0f bytes a row, %.1f x a "
        "transaction's share of the body (%.0f bytes)\n",
        rows, perRow, perRow / perTransaction, perTransaction);
    printRowCost(*pages[0]);
}

}  // namespace

int main(int argc, char** argv) {
    const BookSpec shape = largeBookShape(argc, argv);
    const int repeats = std::max(1, argc > 4 ? std::atoi(argv[4]) : 5);

    std::printf("register: 100000 transactions in one account\n");
    benchRegisterRows(repeats);

    std::printf("month rows: %lld transactions in one year\n",
                static_cast<long long>(shape.transactions));
    benchMonthRowsMemory(shape.transactions);

    auto book = makeBook(shape);
    DataBase& db = *book;
    std::printf("book: %lld transactions in %d accounts, %d currencies\n",
                static_cast<long long>(shape.transactions), shape.accounts, shape.currencies);
    const double reference = referenceMs(db, repeats);
    // The first build makes the account index; it is not what a screen waits for afterwards.
    db.accounts->BuildAccountRows(DayTime::today(), TotalRow::kAppended,
                                  Accounts::Balances::kComputed);
    benchAccountRows(db, repeats, reference);
    benchCategoryRows(db, repeats, reference);
    return 0;
}
