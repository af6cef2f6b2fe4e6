// Times the row model over a register's worth of rows: the rows of 100,000 transactions of one
// account of a large generated book, every register column filled in the user interface's
// formatter, sorted by date and by amount, filtered by a search text, and one row looked up by
// id. Each step is printed in milliseconds and as a ratio to a reference measured in the same
// run (a stable sort of as many doubles), so that runs on other machines compare.
//   rows_bench [transactions=1000000] [accounts=8] [years=10] [repeats=5] [rows=100000]

#include <malloc.h>

#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "BookGenerator.h"
#include "Formatter.h"
#include "RowFilter.h"
#include "Stopwatch.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "book/DataBase.h"
#include "rows/RowCells.h"
#include "rows/RowIndex.h"
#include "transactions/Transactions.h"

using namespace moxel;

namespace {

// The fastest of the runs: what the step costs when nothing else on the machine interferes.
template <class F>
double fastest(int repeats, F&& f) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) best = std::min(best, milliseconds(f));
    return best;
}

// The register's rows as the register builds them: the entry, its date as a number with the
// row's sequence, the amounts and the stamps.
Node::Ptr registerRows(const std::vector<TransactionRow>& listed, size_t count) {
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    int32_t sequence = 0;
    for (size_t i = 0; i < listed.size() && i < count; ++i) {
        const TransactionRow& t = listed[i];
        auto row = std::make_shared<Node>(std::const_pointer_cast<Transaction>(t.entry));
        auto& n = row->numberCells;
        n[ColumnTag::kDate] = DayTime::toDateTime(t.entry->date) + sequence++ / 86'400'000.0;
        n[ColumnTag::kUpdated] = static_cast<double>(t.entry->stamp() / 1000);
        n[ColumnTag::kCreated] = static_cast<double>(t.entry->createdStamp() / 1000);
        n[ColumnTag::kAmount] = t.amount;
        n[ColumnTag::kQuantity] = t.entry->quantity();
        if (t.entry->sourceAccountId != 0)
            n[ColumnTag::kSourceAmount] = t.sourceAmount;
        if (t.entry->destinationAccountId != 0)
            n[ColumnTag::kDestinationAmount] = t.destinationAmount;
        n[ColumnTag::kBalance] = t.balance;
        n[ColumnTag::kRunningTotal] = t.runningTotal;
        root->children.push_back(std::move(row));
    }
    return root;
}

void print(const char* step, double ms, double reference) {
    std::printf("%-44s %9.2f ms  %7.2f x reference\n", step, ms, ms / reference);
}

}  // namespace

int main(int argc, char** argv) {
    // Memory a freed tree gave back is kept for the next one: on a virtual machine the first
    // touch of a page costs more than the row model's work on it, and what is timed here is that
    // work. The first fill, on fresh memory, is printed too.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
    BookSpec shape = largeBookShape(argc, argv);
    if (argc <= 2)
        shape.accounts = 8;  // so that one account holds a register's worth
    const int repeats = std::max(1, argc > 4 ? std::atoi(argv[4]) : 5);
    const size_t wanted = argc > 5 ? static_cast<size_t>(std::atoll(argv[5])) : 100'000;

    auto book = makeBook(shape);
    DataBase& db = *book;
    db.settings->formatter = std::make_shared<Utils::Formatter>(QLocale(QLocale::English));

    // The account with the most transactions.
    const int64_t currency = kFirstBuiltInCurrencyId;
    std::vector<TransactionRow> listed;
    for (const auto& account : db.accounts->list()) {
        FilterList filter{FilterItem(account->id(), FilterKind::kAccount)};
        auto rows = db.transactions->query(currency, -1'000'000, 1'000'000, filter, Transactions::Placement::kByDate);
        if (rows.size() > listed.size())
            listed = std::move(rows);
    }
    std::printf("%lld transactions in %d accounts; register of %zu transactions, %zu shown\n",
                static_cast<long long>(shape.transactions), shape.accounts, listed.size(),
                std::min(listed.size(), wanted));
    if (listed.empty())
        return 1;

    const std::set<int> visible = {ColumnTag::kName,
                                   ColumnTag::kEditLock,
                                   ColumnTag::kUser,
                                   ColumnTag::kFavourite,
                                   ColumnTag::kDate,
                                   ColumnTag::kQuantity,
                                   ColumnTag::kAmount,
                                   ColumnTag::kPrice,
                                   ColumnTag::kComment,
                                   ColumnTag::kCategory,
                                   ColumnTag::kFamilyMember,
                                   ColumnTag::kTags,
                                   ColumnTag::kAccount,
                                   ColumnTag::kLoan,
                                   ColumnTag::kPayee,
                                   ColumnTag::kSourceAmount,
                                   ColumnTag::kDestinationAmount,
                                   ColumnTag::kSourceAccount,
                                   ColumnTag::kDestinationAccount,
                                   ColumnTag::kTax,
                                   ColumnTag::kAmountAfterTax,
                                   ColumnTag::kProject,
                                   ColumnTag::kTime,
                                   ColumnTag::kCreated,
                                   ColumnTag::kUpdated,
                                   ColumnTag::kCreatedBy,
                                   ColumnTag::kLinks,
                                   ColumnTag::kCustomField1,
                                   ColumnTag::kCustomField2,
                                   ColumnTag::kRunningTotal,
                                   ColumnTag::kBalance};
    auto compare = [](std::string_view a, std::string_view b) { return a.compare(b); };

    // Reference: a stable sort of as many doubles.
    std::mt19937 random(1);
    std::uniform_real_distribution<double> any(-1000, 1000);
    std::vector<double> numbers(std::min(listed.size(), wanted));
    const double reference = fastest(repeats, [&] {
        for (double& x : numbers) x = any(random);
        std::stable_sort(numbers.begin(), numbers.end());
    });
    std::printf("%-44s %9.2f ms\n", "reference: stable sort of the doubles", reference);

    const auto lock = db.storage->readLock();  // as a build on a worker thread holds it
    const RowCells::Collections collections{db.settings, db.currencies, db.accounts,
                                            db.categories};
    Node::Ptr root = registerRows(listed, wanted);
    print("fill every visible column, first time",
          milliseconds([&] { RowCells::Fill(*root, visible, db.storage, collections, currency); }), reference);
    double fill = 1e300;
    for (int i = 0; i < repeats; ++i) {
        root.reset();
        root = registerRows(listed, wanted);
        fill = std::min(
            fill, milliseconds([&] { RowCells::Fill(*root, visible, db.storage, collections, currency); }));
    }
    print("fill every visible column", fill, reference);
    // A reference bound by the allocator as the fill is: making the same rows with their
    // numeric cells.
    const double making = fastest(repeats, [&] { registerRows(listed, wanted); });
    std::printf("%-44s %9.2f ms; the fill costs %.2f times as much\n", "reference: making the rows",
                making, fill / making);

    RowCells::ApplyFilter(*root, 0, Favourites::kAll, "", nullptr);
    // Each sort starts from the rows in a random order.
    auto sortTime = [&](int tag, SortOrder order) {
        double best = 1e300;
        for (int i = 0; i < repeats; ++i) {
            std::shuffle(root->visibleChildren.begin(), root->visibleChildren.end(), random);
            best = std::min(best, milliseconds([&] {
                                RowCells::SortByColumn(root->visibleChildren, tag, order, compare);
                            }));
        }
        return best;
    };
    print("sort by date", sortTime(ColumnTag::kDate, SortOrder::kAscending), reference);
    print("sort by amount", sortTime(ColumnTag::kAmount, SortOrder::kDescending), reference);
    print("sort by description (byte order)", sortTime(ColumnTag::kName, SortOrder::kAscending),
          reference);

    const QString search = QStringLiteral("payment 12");
    const double filter = fastest(repeats, [&] {
        Utils::FilterRowsByText(*root, search, EntryType::kTransaction, Favourites::kAll);
    });
    print("filter by a search text (locale upper case)", filter, reference);
    std::printf("  %zu rows match\n", root->visibleChildren.size());

    const int64_t wantedId = root->children.back()->id;
    print("look one up by id, walking the rows",
          fastest(repeats, [&] { RowCells::FindById(*root, wantedId); }), reference);
    RowIndex index;
    print("look one up by id, first (index built)", milliseconds([&] {
              index = RowIndex(*root);
              index.find(wantedId);
          }),
          reference);
    print("look one up by id, again", fastest(repeats, [&] { index.find(wantedId); }), reference);
    return 0;
}
