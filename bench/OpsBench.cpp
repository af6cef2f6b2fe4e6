// Times single changes of a large generated book, each as the screens make them (inside an undo
// action), and the questions the screens ask right after one, beside a full scan of the store's
// transactions measured in the same run: a change or an answer that walked every transaction
// would cost about one scan. The first register query and the first description suggestions are
// timed on freshly loaded copies: the suggestions once asked at once, once after the worker that
// the window starts after a load made them ahead, with what their index costs.
//   ops_bench [transactions=1000000] [accounts=50] [years=10] [repeats=50] [seed=1]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BookGenerator.h"
#include "Stopwatch.h"
#include "accounts/Accounts.h"
#include "book/DataBase.h"
#include "rows/Node.h"
#include "transactions/Splits.h"
#include "transactions/Transactions.h"

using namespace moxel;

namespace {

struct Timing {
    double median = 0.0;
    double best = 0.0;
};

double scanMedian = 0.0;

// The process's resident memory, from /proc; 0 where it cannot be read.
size_t residentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Runs the operation `repeats` times (run i gets i) and prints its median and best time beside
// the scan's median. `prepare` runs before each timed run, outside the timing.
Timing timeOperation(const char* name, int repeats, const std::function<void(int)>& operation,
                     const std::function<void(int)>& prepare = {}) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        if (prepare)
            prepare(i);
        times.push_back(milliseconds([&] { operation(i); }));
    }
    std::sort(times.begin(), times.end());
    const Timing timing{times[times.size() / 2], times.front()};
    std::printf("%-34s median %9.3f ms  best %9.3f ms", name, timing.median, timing.best);
    if (scanMedian > 0.0)
        std::printf("  (%.4f x scan)", timing.median / scanMedian);
    std::printf("\n");
    return timing;
}

}  // namespace

int main(int argc, char** argv) {
    BookSpec shape = largeBookShape(argc, argv);
    const int repeats = std::max(1, argc > 4 ? std::atoi(argv[4]) : 50);
    shape.seed = argc > 5 ? static_cast<uint32_t>(std::atoi(argv[5])) : 1;
    // One transaction in a hundred heads a group of three.
    shape.splits = std::max<int64_t>(1, shape.transactions / 100);

    auto book = makeBook(shape);
    DataBase& db = *book;
    Storage& store = *db.storage;
    Transactions& transactions = *db.transactions;

    const auto splits = store.listEntries(EntryType::kSplit, store.actingUser());
    if (splits.empty()) {
        std::printf("the book has no split\n");
        return 1;
    }
    const int64_t splitId = splits[splits.size() / 2]->id();
    const auto members = db.splits->listTransactions(splitId);
    if (members.empty()) {
        std::printf("split %lld has no member\n", static_cast<long long>(splitId));
        return 1;
    }
    const int64_t memberId = members.front().id();
    const int32_t day = members.front().date.days;
    // A transaction of no split, halfway through the book, and its account's register.
    const auto all = listTransactions(store);
    std::shared_ptr<Transaction> plain;
    for (size_t i = all.size() / 2; i < all.size() && !plain; ++i) {
        if (all[i]->splitId() == 0 && all[i]->sourceAccountId != 0)
            plain = all[i];
    }
    if (!plain) {
        std::printf("the book has no plain transaction\n");
        return 1;
    }
    const int64_t plainId = plain->id();
    const int64_t account = plain->sourceAccountId;
    const int64_t accountCurrency = db.accounts->currencyOf(account);
    const int32_t plainDay = plain->date.days;
    const FilterList registerFilter{FilterItem(account, FilterKind::kAccount)};
    const int32_t yearFirst = DayTime::fromDate(2025, 0, 1).days;
    const int32_t yearLast = DayTime::fromDate(2025, 11, 31).days;
    std::printf("%lld transactions, %zu splits; editing a member of split %lld (%zu members) and "
                "transaction %lld of account %lld\n",
                static_cast<long long>(shape.transactions), splits.size(),
                static_cast<long long>(splitId), members.size(), static_cast<long long>(plainId),
                static_cast<long long>(account));

    // Questions asked first of a freshly loaded copy, logged in as the book's user: nothing is
    // built yet.
    std::string file;
    {
        std::ostringstream out;
        db.save(out);
        file = out.str();
    }
    const int64_t userId = store.currentUser()->id();
    auto loadCopy = [&](DataBase& copy) {
        std::istringstream in(file);
        return copy.load(in) == DbResult::Ok && copy.setCurrentUser(userId);
    };
    {
        DataBase loaded(nullptr);
        if (!loadCopy(loaded)) {
            std::printf("the saved book does not load\n");
            return 1;
        }
        size_t rows = 0;
        const double first = milliseconds([&] {
            rows = loaded.transactions
                       ->query(accountCurrency, yearFirst, yearLast, registerFilter,
                               Transactions::Placement::kByDate)
                       .size();
        });
        std::printf("%-34s %9.3f ms (%zu rows; target 250 ms)\n",
                    "first register query after a load", first, rows);
        // Asked before anything was made ahead: the user who types at once waits this long.
        size_t suggestions = 0;
        const double cold = milliseconds([&] {
            auto lock = loaded.storage->readLock();
            suggestions = loaded.transactions->buildDescriptionSuggestions()->size();
        });
        std::printf("%-34s %9.3f ms (%zu rows; nothing made ahead)\n",
                    "first suggestions after a load", cold, suggestions);
    }
    {
        DataBase loaded(nullptr);
        if (!loadCopy(loaded)) {
            std::printf("the saved book does not load\n");
            return 1;
        }
        // As the window does after a load: the suggestions made ahead on a worker.
        const size_t before = residentBytes();
        double ahead = 0.0;
        std::thread worker([&] {
            ahead = milliseconds([&] { loaded.transactions->prepareDescriptionSuggestions(); });
        });
        worker.join();
        const size_t after = residentBytes();
        size_t suggestions = 0;
        const double first = milliseconds([&] {
            auto lock = loaded.storage->readLock();
            suggestions = loaded.transactions->buildDescriptionSuggestions()->size();
        });
        const auto footprint = loaded.transactions->descriptionSuggestionsFootprint();
        std::printf("%-34s %9.3f ms (on a worker, after the load)\n", "suggestions made ahead",
                    ahead);
        std::printf("%-34s %9.3f ms (%zu rows; target 50 ms)\n", "first suggestions, made ahead",
                    first, suggestions);
        std::printf(
            "suggestion index: %zu bytes for %zu distinct descriptions (%zu transactions),"
            " %.1f bytes each (target under 50); resident memory grew %.1f MB with the "
            "index and its answer\n",
            footprint.bytes, footprint.descriptions, footprint.candidates,
            footprint.descriptions
                ? static_cast<double>(footprint.bytes) / static_cast<double>(footprint.descriptions)
                : 0.0,
            static_cast<double>(after > before ? after - before : 0) / 1e6);
    }

    // Moves the member, and so its whole group, between two days.
    auto editMember = [&](int i) {
        store.beginAction(kActionEdit);
        Transaction member = transactions.get(memberId);
        member.date.days = day + (i + 1) % 2;
        member.setComment("edit " + std::to_string(i));
        if (!transactions.update(member))
            std::printf("edit %d refused\n", i);
    };
    // Changes the plain transaction's amount, status and day.
    auto edit = [&](int i) {
        store.beginAction(kActionEdit);
        Transaction t = transactions.get(plainId);
        t.sourceAmount = t.destinationAmount = 10.0 + i % 7;
        t.state.status = i % 2 == 0 ? kStatusUncleared : kStatusCleared;
        t.date.days = plainDay + i % 3;
        if (!transactions.update(t))
            std::printf("edit %d refused\n", i);
    };
    // Outside the timing: the first use after a load builds what it needs.
    editMember(-1);
    edit(-1);
    transactions.query(accountCurrency, yearFirst, yearLast, registerFilter,
                       Transactions::Placement::kByDate);
    transactions.count();
    transactions.earliestDate();
    transactions.listUnclearedUntilToday();
    transactions.buildDescriptionSuggestions();

    size_t seen = 0;
    const Timing scan = timeOperation("full scan of the store", std::min(repeats, 10), [&](int) {
        seen = 0;
        for (const auto& t : listTransactions(store)) seen += t->splitId() == splitId ? 1 : 0;
    });
    scanMedian = scan.median;

    timeOperation("edit", repeats, edit);
    timeOperation("undo", repeats, [&](int) { store.undo(); }, edit);
    timeOperation("redo", repeats, [&](int) { store.redo(); }, [&](int i) {
        edit(i);
        store.undo();
    });
    std::vector<int64_t> added;
    timeOperation("add", repeats, [&](int i) {
        store.beginAction(kActionAdd);
        Transaction t = transactions.get(plainId);
        t.setId(0);
        t.description = "Added " + std::to_string(i);
        added.push_back(transactions.add(t));
    });
    timeOperation("remove", repeats, [&](int i) {
        store.beginAction(kActionDelete);
        transactions.remove(added[static_cast<size_t>(i) % added.size()]);
    });
    timeOperation("edit a split member", repeats, editMember);
    size_t rows = 0;
    timeOperation("register (a year) after an edit", repeats, [&](int) {
        rows = transactions
                   .query(accountCurrency, yearFirst, yearLast, registerFilter,
                          Transactions::Placement::kByDate)
                   .size();
    }, edit);
    uint64_t count = 0;
    int32_t earliest = 0;
    timeOperation("count and earliest date after edit", repeats, [&](int) {
        count = transactions.count();
        earliest = transactions.earliestDate();
    }, edit);
    size_t uncleared = 0;
    timeOperation("uncleared list after an edit", repeats,
                  [&](int) { uncleared = transactions.listUnclearedUntilToday().size(); }, edit);
    size_t suggestions = 0;
    timeOperation(
        "description suggestions after edit", repeats,
        [&](int) { suggestions = transactions.buildDescriptionSuggestions()->size(); }, edit);
    // Saved as the program saves: to a file, replaced whole.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("moxel-ops-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    timeOperation("edit-then-save", std::min(repeats, 5), [&](int i) {
        edit(i);
        if (db.save(folder / "book.mfd") != DbResult::Ok)
            std::printf("save %d failed\n", i);
    });
    std::filesystem::remove_all(folder);
    std::printf("[%zu members, %zu register rows, count %llu, earliest %d, %zu uncleared, "
                "%zu suggestions]\n",
                seen, rows, static_cast<unsigned long long>(count), earliest, uncleared,
                suggestions);
    return 0;
}
