// Times single changes of a large generated book, each as the screens make them (inside an undo
// action), beside a full scan of the store's transactions measured in the same run: a change
// that walked every transaction would cost about one scan.
//   ops_bench [transactions=1000000] [accounts=50] [years=10] [repeats=50] [seed=1]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BookGenerator.h"
#include "DataBase.h"
#include "Splits.h"
#include "Transactions.h"

using namespace moxel;

namespace {

struct Timing {
    double median = 0.0;
    double best = 0.0;
};

// Runs the operation `repeats` times (run i gets i) and prints its median and best time.
Timing timeOperation(const char* name, int repeats, const std::function<void(int)>& operation) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        operation(i);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    const Timing timing{times[times.size() / 2], times.front()};
    std::printf("%-28s median %9.3f ms  best %9.3f ms\n", name, timing.median, timing.best);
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

    const auto splits = store.listEntries(EntryType::kSplit, store.actingUser());
    if (splits.empty()) {
        std::printf("the book has no split\n");
        return 1;
    }
    const int64_t splitId = splits[splits.size() / 2]->id;
    const auto members = db.splits->listTransactions(splitId);
    if (members.empty()) {
        std::printf("split %lld has no member\n", static_cast<long long>(splitId));
        return 1;
    }
    const int64_t memberId = members.front().id;
    const int32_t day = members.front().date.days;
    std::printf("%lld transactions, %zu splits; editing a member of split %lld (%zu members)\n",
                static_cast<long long>(shape.transactions), splits.size(),
                static_cast<long long>(splitId), members.size());

    // Moves the member, and so its whole group, between two days.
    auto editMember = [&](int i) {
        store.beginAction(kActionEdit);
        Transaction member = db.transactions->get(memberId);
        member.date.days = day + (i + 1) % 2;
        member.comment = "edit " + std::to_string(i);
        if (!db.transactions->update(member))
            std::printf("edit %d refused\n", i);
    };
    editMember(-1);  // outside the timing: the first use after a load builds what it needs

    size_t seen = 0;
    const Timing scan = timeOperation("full scan of the store", std::min(repeats, 10), [&](int) {
        seen = 0;
        for (const auto& t : listTransactions(store)) seen += t->splitId == splitId ? 1 : 0;
    });
    const Timing edit = timeOperation("edit a split member", repeats, editMember);
    std::printf("edit a split member / full scan: %.5f (target: under 1 ms)  [%zu members]\n",
                edit.median / scan.median, seen);
    return 0;
}
