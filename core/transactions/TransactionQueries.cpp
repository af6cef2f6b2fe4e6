// The read-only questions that registers, reports, budgets and exports ask of the transactions.

#include <algorithm>
#include <atomic>
#include <limits>
#include <list>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "accounts/RateMemo.h"
#include "format/GiveWay.h"
#include "format/Parallelism.h"
#include "store/FreedAfterRead.h"
#include "transactions/Scheduler.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace {

using TransactionPtr = std::shared_ptr<Transaction>;

// The day a transaction is placed by: its alternative date when asked for and set.
int32_t placedDay(const Transaction& t, Transactions::Placement placement) {
    return placement == Transactions::Placement::kByAlternativeDate && t.hasAlternativeDate()
               ? t.alternativeDate().days
               : t.date.days;
}

bool earlier(const TransactionPtr& a, const TransactionPtr& b) {
    return Transaction::before(*a, *b);
}

// Shared with the budget and loan evaluations.
using ViewRights = TransactionViewRights;

}  // namespace

std::vector<TransactionPtr> listTransactions(const Storage& store) {
    std::vector<TransactionPtr> list;
    for (const auto& entry : store.listEntries(EntryType::kTransaction, store.actingUser())) {
        if (auto transaction = std::dynamic_pointer_cast<Transaction>(entry))
            list.push_back(std::move(transaction));
    }
    return list;
}

const TransactionIndex& Transactions::accountIndex() {
    index_.ensureCurrent(*storage_);
    return index_;
}

namespace {

// The rows of an account's index placed within the days: by date, those of the days; by
// alternative date, any row can be placed within them.
std::pair<TransactionIndex::Rows::const_iterator, TransactionIndex::Rows::const_iterator> rangeOf(
    const TransactionIndex::Rows& rows, int32_t firstDay, int32_t lastDay,
    Transactions::Placement placement) {
    if (placement != Transactions::Placement::kByDate)
        return {rows.begin(), rows.end()};
    return TransactionIndex::within(rows, firstDay, lastDay);
}

// Whether a walk takes a stored transaction met under the account: a transfer between two
// selected accounts once, under the lower one, and only what is placed by the last day and the
// user may view.
bool takenUnder(const TransactionPtr& t, int64_t account, const std::map<int64_t, int64_t>& table,
                int32_t lastDay, Transactions::Placement placement, ViewRights& rights) {
    const int64_t other =
        t->sourceAccountId == account ? t->destinationAccountId : t->sourceAccountId;
    if (other < account && table.count(other) != 0)
        return false;
    return placedDay(*t, placement) <= lastDay && rights.mayView(t);
}

bool touches(const Transaction& t, const std::map<int64_t, int64_t>& table) {
    return table.count(t.sourceAccountId) != 0 || table.count(t.destinationAccountId) != 0;
}

// How many stretches of days a threaded walk makes per thread.
constexpr size_t kStretchesPerThread = 2;

// How many rows of an account ahead a walk asks for the transaction.
constexpr std::ptrdiff_t kPrefetchAhead = 4;

// Asks for the parts of the transaction that queries and reports read.
void prefetch(const Transaction& t) {
    __builtin_prefetch(&t);
    __builtin_prefetch(&t.description);
    __builtin_prefetch(&t.sourceAccountId);
    __builtin_prefetch(&t.state);
    __builtin_prefetch(t.extrasPointer());
}

// The stored transactions of the table's accounts that the user may view and the future
// occurrences touching them, placed on or before lastDay (by date, from firstDay on), handed to
// visit in transaction order: the order a stable sort of them listed account by account and then
// the occurrences would give. The accounts' index rows are in that order each, so a merge of
// them orders everything by the keys the rows carry, reading no transaction.
template <class Visit>
void walkInOrder(const TransactionIndex& index, ViewRights& rights,
                 const std::map<int64_t, int64_t>& table, const std::list<TransactionPtr>& future,
                 int32_t firstDay, int32_t lastDay, Transactions::Placement placement,
                 Visit&& visit) {
    struct Stream {
        const TransactionIndex::Row* at;
        const TransactionIndex::Row* end;
        int64_t account;  // 0 for the occurrences
    };
    std::vector<Stream> streams;
    streams.reserve(table.size() + 1);
    for (const auto& [account, currency] : table) {
        const auto [begin, end] = rangeOf(index.rowsOf(account), firstDay, lastDay, placement);
        if (begin != end)
            streams.push_back({&*begin, &*begin + (end - begin), account});
    }
    TransactionIndex::Rows occurrences;
    for (const TransactionPtr& t : future) {
        const int32_t placed = placedDay(*t, placement);
        const bool inDays = placed <= lastDay &&
                            (placement != Transactions::Placement::kByDate || placed >= firstDay);
        if (inDays && touches(*t, table))
            occurrences.push_back({t, t->date.days, t->date.ms});
    }
    std::stable_sort(occurrences.begin(), occurrences.end());
    if (!occurrences.empty())
        streams.push_back({occurrences.data(), occurrences.data() + occurrences.size(), 0});

    auto take = [&](const Stream& stream) {
        format::giveWayPoint();
        // The walk is bound by fetching the transactions from memory: ask for a later one of the
        // stream while this one is handled.
        if (stream.end - stream.at > kPrefetchAhead)
            prefetch(*stream.at[kPrefetchAhead].transaction);
        const TransactionPtr& t = stream.at->transaction;
        if (stream.account == 0 || takenUnder(t, stream.account, table, lastDay, placement, rights))
            visit(t);
    };
    if (streams.size() == 1) {
        for (; streams[0].at != streams[0].end; ++streams[0].at) take(streams[0]);
        return;
    }
    // A heap of stream numbers, the stream with the smallest next key on top; equal keys by the
    // lower number, as the stable sort keeps them.
    auto later = [&streams](uint32_t a, uint32_t b) {
        const TransactionIndex::Row& x = *streams[a].at;
        const TransactionIndex::Row& y = *streams[b].at;
        // A transfer between two of the accounts meets itself: equal without reading its id.
        if (x.transaction == y.transaction)
            return b < a;
        return y < x || (!(x < y) && b < a);
    };
    std::vector<uint32_t> heap(streams.size());
    for (uint32_t i = 0; i < heap.size(); ++i) heap[i] = i;
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        Stream& stream = streams[heap.front()];
        take(stream);
        if (++stream.at == stream.end) {
            std::pop_heap(heap.begin(), heap.end(), later);
            heap.pop_back();
            continue;
        }
        // The top moved on: sift it down to its place.
        size_t at = 0;
        while (true) {
            size_t least = at;
            for (size_t child = 2 * at + 1; child <= 2 * at + 2 && child < heap.size(); ++child) {
                if (later(heap[least], heap[child]))
                    least = child;
            }
            if (least == at)
                break;
            std::swap(heap[at], heap[least]);
            at = least;
        }
    }
}

// Converts the transaction's sides in selected accounts into the row's amounts at the rates of
// its day, and hands each side's currency and unconverted effect to side, the source first.
template <class Side>
void convertSides(const Transaction& t, const std::map<int64_t, int64_t>& table, RateMemo& rate,
                  TransactionRow& row, Side&& side) {
    const int32_t day = t.date.days;
    if (auto source = table.find(t.sourceAccountId); source != table.end()) {
        const RateMemo::Rate found = rate.rateOf(source->second, day);
        const double r = found.value;
        if (!found.known && t.sourceAmount != 0.0) {
            row.withoutRate |= WithoutRate::kAmounts;
            row.amountsWithoutRate |= found.missing;
        }
        row.sourceAmount = t.sourceAmount * r;
        row.amount -= row.sourceAmount;
        if (!t.isTransfer())
            row.tax = t.tax() * r;
        side(source->second, -t.sourceAmount);
    }
    if (auto destination = table.find(t.destinationAccountId); destination != table.end()) {
        const RateMemo::Rate found = rate.rateOf(destination->second, day);
        const double r = found.value;
        if (!found.known && t.destinationAmount != 0.0) {
            row.withoutRate |= WithoutRate::kAmounts;
            row.amountsWithoutRate |= found.missing;
        }
        row.destinationAmount = t.destinationAmount * r;
        row.amount += row.destinationAmount;
        if (!t.isTransfer())
            row.tax = t.tax() * r;
        side(destination->second, t.destinationAmount);
    }
}

// The first days of stretches of firstDay..lastDay holding about `count` equal shares of the
// table's accounts' rows, ascending; fewer where one day holds more than a share. Placed by
// date only.
std::vector<int32_t> stretchStarts(const TransactionIndex& index,
                                   const std::map<int64_t, int64_t>& table, int32_t firstDay,
                                   int32_t lastDay, size_t count) {
    std::vector<
        std::pair<TransactionIndex::Rows::const_iterator, TransactionIndex::Rows::const_iterator>>
        ranges;
    size_t total = 0;
    for (const auto& [account, currency] : table) {
        ranges.push_back(
            rangeOf(index.rowsOf(account), firstDay, lastDay, Transactions::Placement::kByDate));
        total += static_cast<size_t>(ranges.back().second - ranges.back().first);
    }
    // The rows dated before the day.
    auto rowsBefore = [&ranges](int64_t day) {
        size_t n = 0;
        for (const auto& [begin, end] : ranges) {
            n += static_cast<size_t>(
                std::partition_point(
                    begin, end, [day](const TransactionIndex::Row& row) { return row.day < day; }) -
                begin);
        }
        return n;
    };
    std::vector<int32_t> starts{firstDay};
    for (size_t k = 1; k < count; ++k) {
        // The first day before which the share's rows lie.
        int64_t low = int64_t{starts.back()} + 1;
        int64_t high = int64_t{lastDay} + 1;
        const size_t wanted = total * k / count;
        while (low < high) {
            const int64_t middle = low + (high - low) / 2;
            if (rowsBefore(middle) >= wanted)
                high = middle;
            else
                low = middle + 1;
        }
        if (low <= lastDay)
            starts.push_back(static_cast<int32_t>(low));
    }
    return starts;
}

// The table's accounts' rows placed within the days (a transfer between two of them counted
// twice).
size_t rowsWithin(const TransactionIndex& index, const std::map<int64_t, int64_t>& table,
                  int32_t firstDay, int32_t lastDay, Transactions::Placement placement) {
    size_t count = 0;
    for (const auto& [account, currency] : table) {
        const auto [begin, end] = rangeOf(index.rowsOf(account), firstDay, lastDay, placement);
        count += static_cast<size_t>(end - begin);
    }
    return count;
}

// How many rows a query lists, to reserve room for them: under account conditions alone, at
// most the selected accounts' rows within the days (a transfer between two of them counted
// twice) and the occurrences; under others, which may keep few rows, none are foreseen.
size_t expectedRows(const TransactionIndex& index, const std::map<int64_t, int64_t>& table,
                    const FilterMap& exclusion, const FilterMap& inclusion, int32_t firstDay,
                    int32_t lastDay, Transactions::Placement placement, size_t occurrences) {
    if (!exclusion.empty() || inclusion.size() != 1)
        return 0;
    return occurrences + rowsWithin(index, table, firstDay, lastDay, placement);
}

}  // namespace

std::vector<TransactionRow> Transactions::query(int64_t targetCurrency, int32_t firstDay,
                                                int32_t lastDay, const FilterList& filter,
                                                Placement placement) {
    // First, so that the occurrences it stores are in the index read below.
    const std::list<TransactionPtr> future =
        scheduler_->generateTransactions(lastDay, Scheduler::Templates::kAll);
    auto lock = storage_->readLock();
    return listQuery(targetCurrency, firstDay, lastDay, filter, placement, future);
}

std::vector<TransactionRow> Transactions::readQuery(int64_t targetCurrency, int32_t firstDay,
                                                    int32_t lastDay, const FilterList& filter,
                                                    Placement placement) {
    return listQuery(targetCurrency, firstDay, lastDay, filter, placement,
                     scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll));
}

std::vector<TransactionRow> Transactions::listQuery(int64_t targetCurrency, int32_t firstDay,
                                                    int32_t lastDay, const FilterList& filter,
                                                    Placement placement,
                                                    const std::list<TransactionPtr>& future) {
    std::vector<TransactionRow> result;
    // A query that gives way lets go of the rows it took after its read, not under it.
    const FreedAfterRead leftovers(result);
    FilterMap exclusion;
    FilterMap inclusion;
    const std::map<int64_t, int64_t> table = selectAccounts(filter, exclusion, inclusion);
    result.reserve(expectedRows(accountIndex(), table, exclusion, inclusion, firstDay, lastDay,
                                placement, future.size()));
    queryRows(targetCurrency, firstDay, lastDay, filter, placement, RowTotals::kRunning, future,
              [&result](const TransactionRow& row) { result.push_back(row); });
    return result;
}

void Transactions::readQueryRows(int64_t targetCurrency, int32_t firstDay, int32_t lastDay,
                                 const FilterList& filter, Placement placement, RowTotals totals,
                                 const std::function<void(const TransactionRow&)>& visit) {
    queryRows(targetCurrency, firstDay, lastDay, filter, placement, totals,
              scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll), visit);
}

void Transactions::queryRows(int64_t targetCurrency, int32_t firstDay, int32_t lastDay,
                             const FilterList& filter, Placement placement, RowTotals totals,
                             const std::list<TransactionPtr>& future,
                             const std::function<void(const TransactionRow&)>& visit) {
    const bool leaveOutUncleared = excludeUncleared(filter);
    const bool running = totals == RowTotals::kRunning;
    FilterMap exclusion;
    FilterMap inclusion;
    const std::map<int64_t, int64_t> table = selectAccounts(filter, exclusion, inclusion);
    RateMemo rate(*currencies_, targetCurrency);
    // Currency -> the unconverted amounts booked in the selected accounts of that currency.
    std::map<int64_t, double> balances;
    double runningTotal = 0.0;
    // The currencies the running total took some amount of without a rate.
    uint32_t runningWithoutRate = 0;
    auto booked = [leaveOutUncleared](const Transaction& t) {
        return t.state.status != kStatusUncleared || !leaveOutUncleared;
    };
    // The opening: what lies before the first day moves the balances, and the matching part of
    // it the running total.
    auto open = [&](const TransactionPtr& t) {
        if (!booked(*t))
            return;
        double amount = 0.0;
        uint32_t withoutRate = 0;
        auto convert = [&](int64_t currency, double value) {
            const RateMemo::Rate found = rate.rateOf(currency, t->date.days);
            if (value != 0.0)
                withoutRate |= found.missing;
            return value * found.value;
        };
        if (auto source = table.find(t->sourceAccountId); source != table.end()) {
            balances[source->second] -= t->sourceAmount;
            amount -= convert(source->second, t->sourceAmount);
        }
        if (auto destination = table.find(t->destinationAccountId); destination != table.end()) {
            balances[destination->second] += t->destinationAmount;
            amount += convert(destination->second, t->destinationAmount);
        }
        if (matchesFilter(t, exclusion, inclusion)) {
            runningTotal += amount;
            runningWithoutRate |= withoutRate;
        }
    };
    // The days themselves. The balances follow every transaction of the selected accounts that
    // counts under the uncleared rule; the running total the matching ones, uncleared included.
    ConvertedBalances balanceAt(balances, rate);
    TransactionRow row;
    auto list = [&](const TransactionPtr& t) {
        row = TransactionRow{t};
        const int32_t day = t->date.days;
        const bool moves = running && booked(*t);
        convertSides(*t, table, rate, row, [&](int64_t currency, double amount) {
            if (moves)
                balances[currency] += amount;
        });
        if (!matchesFilter(t, exclusion, inclusion))
            return;
        if (running) {
            runningTotal += row.amount;
            row.runningTotal = runningTotal;
            runningWithoutRate |= row.amountsWithoutRate;
            if (runningWithoutRate != 0) {
                row.withoutRate |= WithoutRate::kRunningTotal;
                row.runningTotalWithoutRate = runningWithoutRate;
            }
            row.balance = balanceAt(day);
            if (balanceAt.withoutRate()) {
                row.withoutRate |= WithoutRate::kBalance;
                row.balanceWithoutRate = balanceAt.missing();
            }
        }
        visit(row);
    };

    std::vector<TransactionPtr> candidates;
    if (running && openFromCheckpoints(table, future, firstDay, lastDay, placement, targetCurrency,
                                       leaveOutUncleared, exclusion, inclusion, candidates,
                                       balances, runningTotal)) {
        for (const TransactionPtr& t : candidates) {
            if (placedDay(*t, placement) >= firstDay)
                list(t);
        }
        return;
    }
    const TransactionIndex& index = accountIndex();
    ViewRights rights(*storage_);
    if (running && openFromTraitSums(table, future, firstDay, lastDay, placement, targetCurrency,
                                     leaveOutUncleared, exclusion, inclusion, balances,
                                     runningTotal, runningWithoutRate)) {
        walkInOrder(index, rights, table, future, firstDay, lastDay, placement, list);
        return;
    }
    const bool byDate = placement == Placement::kByDate;
    constexpr int32_t kAnyDay = std::numeric_limits<int32_t>::min();
    // Placed by date, everything before the first day comes first in the order, so one walk
    // makes the opening and then the days. Placed by alternative date it does not: the opening
    // is a walk of its own.
    if (running && !byDate) {
        walkInOrder(index, rights, table, future, kAnyDay, lastDay, placement,
                    [&](const TransactionPtr& t) {
                        if (placedDay(*t, placement) < firstDay)
                            open(t);
                    });
    }
    walkInOrder(index, rights, table, future, running || !byDate ? kAnyDay : firstDay, lastDay,
                placement, [&](const TransactionPtr& t) {
                    if (placedDay(*t, placement) >= firstDay)
                        list(t);
                    else if (running && byDate)
                        open(t);
                });
}

void Transactions::readQueryStretches(int64_t targetCurrency, int32_t firstDay, int32_t lastDay,
                                      const FilterList& filter, Placement placement,
                                      const std::function<void(size_t)>& stretches,
                                      const StretchPick& pick) {
    const std::list<TransactionPtr> future =
        scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll);
    FilterMap exclusion;
    FilterMap inclusion;
    const std::map<int64_t, int64_t> table = selectAccounts(filter, exclusion, inclusion);
    const TransactionIndex& index = accountIndex();
    const bool byDate = placement == Placement::kByDate;
    // Placed by alternative date a row of any day may be placed within the days: one stretch
    // takes them all.
    std::vector<int32_t> starts{byDate ? firstDay : std::numeric_limits<int32_t>::min()};
    unsigned threads = 1;
    if (byDate && firstDay <= lastDay) {
        threads = storage_->parallelism().threadsFor(
            rowsWithin(index, table, firstDay, lastDay, placement));
        // A few stretches per thread, so that a thread slowed by others still ends in time.
        if (threads > 1)
            starts = stretchStarts(index, table, firstDay, lastDay, kStretchesPerThread * threads);
        threads = static_cast<unsigned>(std::min<size_t>(threads, starts.size()));
    }
    stretches(starts.size());
    std::atomic<size_t> next{0};
    format::forRanges(threads, threads, [&](size_t, size_t) {
        ViewRights rights(*storage_);
        RateMemo rate(*currencies_, targetCurrency);
        TransactionRow row;
        for (size_t k = next++; k < starts.size(); k = next++) {
            const int32_t last = k + 1 < starts.size() ? starts[k + 1] - 1 : lastDay;
            walkInOrder(index, rights, table, future, starts[k], last, placement,
                        [&](const TransactionPtr& t) {
                            if (placedDay(*t, placement) < firstDay ||
                                !matchesFilter(t, exclusion, inclusion))
                                return;
                            row = TransactionRow{};
                            convertSides(*t, table, rate, row, [](int64_t, double) {});
                            pick(k, t, row);
                        });
        }
    });
}

bool Transactions::openFromCheckpoints(const std::map<int64_t, int64_t>& table,
                                       const std::list<TransactionPtr>& future, int32_t firstDay,
                                       int32_t lastDay, Placement placement, int64_t targetCurrency,
                                       bool leaveOutUncleared, const FilterMap& exclusion,
                                       const FilterMap& inclusion,
                                       std::vector<TransactionPtr>& candidates,
                                       std::map<int64_t, double>& balances, double& runningTotal) {
    // The kept sums serve the common register: one account in its own currency, by date, under
    // no condition but the account, every transaction of it in the user's view, and no
    // scheduled occurrence before the days. Anything else walks the account from its start.
    if (placement != Placement::kByDate || table.size() != 1 ||
        table.begin()->second != targetCurrency || !exclusion.empty() || inclusion.size() != 1 ||
        inclusion.begin()->first != FilterKind::kAccount)
        return false;
    const int64_t account = table.begin()->first;
    const TransactionIndex& index = accountIndex();
    if (index.hasLooseRows(account))
        return false;
    ViewRights rights(*storage_);
    for (const auto& [pair, tally] : index.pairs()) {
        if ((pair.first == account || pair.second == account) &&
            !rights.mayViewPair(pair.first, pair.second))
            return false;
    }
    std::vector<TransactionPtr> occurrences;
    for (const TransactionPtr& t : future) {
        if (t->sourceAccountId != account && t->destinationAccountId != account)
            continue;
        if (t->date.days < firstDay)
            return false;
        if (t->date.days <= lastDay)
            occurrences.push_back(t);
    }

    const TransactionIndex::Rows& rows = index.rowsOf(account);
    const auto [begin, end] = rangeOf(rows, firstDay, lastDay, placement);
    const TransactionIndex::Opening opening =
        index.openingOf(account, static_cast<size_t>(begin - rows.begin()));
    const TransactionIndex::Sums& sums = leaveOutUncleared ? opening.booked : opening.all;
    balances[targetCurrency] = sums.balance;
    runningTotal = sums.running;

    candidates.reserve(static_cast<size_t>(end - begin) + occurrences.size());
    for (auto it = begin; it != end; ++it) candidates.push_back(it->transaction);
    if (!occurrences.empty()) {
        candidates.insert(candidates.end(), occurrences.begin(), occurrences.end());
        std::stable_sort(candidates.begin(), candidates.end(), earlier);
    }
    return true;
}

bool Transactions::openFromTraitSums(const std::map<int64_t, int64_t>& table,
                                     const std::list<TransactionPtr>& future, int32_t firstDay,
                                     int32_t lastDay, Placement placement, int64_t targetCurrency,
                                     bool leaveOutUncleared, const FilterMap& exclusion,
                                     const FilterMap& inclusion,
                                     std::map<int64_t, double>& balances, double& runningTotal,
                                     uint32_t& runningWithoutRate) {
    // The kept trait sums serve a register by date whose chips test only what they are kept by
    // (type, status, favourite, loan; codes of no kind match as matching does), or whose only
    // chips name categories, family members, payees or projects of one of those kinds (the
    // classifier sums kept beside them), with no selected
    // account among the excluded ones (whether such an account's transaction is dropped depends
    // on its other account), every transaction of the selected accounts in the user's view, no
    // scheduled occurrence before the days, and rates that do not change by day for the
    // accounts in another currency than the target.
    constexpr int32_t kAnyDay = std::numeric_limits<int32_t>::min();
    if (placement != Placement::kByDate || firstDay == kAnyDay || firstDay > lastDay)
        return false;
    FilterMap excluding = exclusion;
    FilterMap including = inclusion;
    for (const auto& [kind, set] : exclusion) {
        if (kind >= FilterKind::kCategory && kind <= FilterKind::kProject)
            return false;
    }
    // The one classifier kind the chips name (0: none), and its values.
    int32_t classifier = 0;
    const std::set<int64_t>* classifierIds = nullptr;
    for (const auto& [kind, set] : inclusion) {
        if (kind < FilterKind::kCategory || kind > FilterKind::kProject)
            continue;
        // Tags are many to a transaction; the sums by id leave out transactions without one.
        if (kind == FilterKind::kTag || classifier != 0 || set.count(0) != 0)
            return false;
        classifier = kind;
        classifierIds = &set;
    }
    if (classifier != 0) {
        // Kept apart from the traits: no other condition but the accounts.
        for (const FilterMap* map : {&exclusion, &inclusion}) {
            for (const auto& [kind, set] : *map) {
                if (kind != FilterKind::kAccount && kind != classifier)
                    return false;
            }
        }
    }
    if (auto excluded = exclusion.find(FilterKind::kAccount); excluded != exclusion.end()) {
        for (const auto& [account, currency] : table) {
            if (excluded->second.count(account) != 0)
                return false;
        }
    }
    // The selected accounts are matched by the sides the sums are kept for.
    excluding.erase(FilterKind::kAccount);
    including.erase(FilterKind::kAccount);
    const TransactionIndex& index = accountIndex();
    struct Part {
        int64_t account;
        int64_t currency;
        size_t end;
    };
    std::vector<Part> parts;
    size_t rowsBefore = 0;
    for (const auto& [account, currency] : table) {
        const size_t end = index.span(account, kAnyDay, firstDay - 1).second;
        if (end == 0)
            continue;
        if (currencies_->useHistoricalRates != 0 && currency != targetCurrency)
            return false;
        parts.push_back({account, currency, end});
        rowsBefore += end;
    }
    // Finding the accounts partly hidden reads every pair of accounts: where fewer rows lie
    // before the days, the walk reads less.
    if (rowsBefore < index.pairs().size())
        return false;
    ViewRights rights(*storage_);
    const std::set<int64_t> hidden = index.partlyHidden(rights);
    for (const auto& [account, currency] : table) {
        if (hidden.count(account) != 0)
            return false;
    }
    for (const TransactionPtr& t : future) {
        if (t->date.days < firstDay && touches(*t, table))
            return false;
    }

    // Whether transactions of the traits count (the uncleared rule) and match the chips, asked
    // of matching itself with a transaction of those traits.
    struct Verdict {
        bool known = false;
        bool booked = false;
        bool matches = false;
    };
    // Indexed by the traits, which take 12 bits.
    std::vector<Verdict> verdicts(size_t{1} << 12);
    auto verdictOf = [&](uint32_t traits) -> const Verdict& {
        Verdict& verdict = verdicts[traits & 0xfffU];
        if (!verdict.known) {
            verdict.known = true;
            auto t = std::make_shared<Transaction>();
            const int64_t type = TransactionIndex::typeOfTraits(traits);
            t->sourceAccountId = type == 1 ? 0 : 1;
            t->destinationAccountId = type == 0 ? 0 : 1;
            t->state.status = TransactionIndex::statusOfTraits(traits);
            t->state.favorite = TransactionIndex::favouriteOfTraits(traits) ? 1 : 0;
            t->setLoanId(TransactionIndex::loanOfTraits(traits) ? 1 : 0);
            verdict.booked = t->state.status != kStatusUncleared || !leaveOutUncleared;
            verdict.matches = matchesFilter(t, excluding, including);
        }
        return verdict;
    };

    RateMemo rate(*currencies_, targetCurrency);
    for (const Part& part : parts) {
        double balance = 0.0;
        double running = 0.0;
        auto add = [&](uint32_t traits, double amount) {
            const Verdict& verdict = verdictOf(traits);
            if (!verdict.booked)
                return;
            balance += amount;
            if (verdict.matches)
                running += amount;
        };
        const size_t kept = index.visitTraitSums(
            part.account, part.end,
            [&](const TransactionIndex::TraitSum* first, const TransactionIndex::TraitSum* last) {
                for (; first != last; ++first) add(first->traits, first->amount);
            });
        const TransactionIndex::Rows& rows = index.rowsOf(part.account);
        for (size_t i = kept; i < part.end; ++i) {
            if (i + kPrefetchAhead < part.end)
                prefetch(*rows[i + kPrefetchAhead].transaction);
            const Transaction& t = *rows[i].transaction;
            add(TransactionIndex::traitsOf(t), t.effectOn(part.account));
        }
        if (classifier != 0) {
            // The trait sums gave the balance; the running total takes the chips' values only.
            running = 0.0;
            auto keep = [&](double all, double booked) {
                running += leaveOutUncleared ? booked : all;
            };
            const size_t fromSums = index.visitClassifierStretches(
                part.account, part.end,
                [&](const TransactionIndex::ClassifierSum* first,
                    const TransactionIndex::ClassifierSum* last) {
                    // The chips name a few values; a stretch holds many, in id order.
                    for (int64_t id : *classifierIds) {
                        first = std::partition_point(
                            first, last, [id](const TransactionIndex::ClassifierSum& sum) {
                                return sum.id < id;
                            });
                        if (first == last)
                            break;
                        if (first->id == id)
                            keep(first->all, first->booked);
                    }
                });
            for (size_t i = fromSums; i < part.end; ++i) {
                if (i + kPrefetchAhead < part.end)
                    prefetch(*rows[i + kPrefetchAhead].transaction);
                const std::shared_ptr<Transaction>& t = rows[i].transaction;
                if (!matchesFilter(t, excluding, including))
                    continue;
                const double amount = t->effectOn(part.account);
                keep(amount, t->state.status != kStatusUncleared ? amount : 0.0);
            }
        }
        balances[part.currency] += balance;
        // Rates that do not change by day: converting the sum converts each amount.
        const RateMemo::Rate found = rate.rateOf(part.currency, firstDay);
        runningTotal += running * found.value;
        if (running != 0.0)
            runningWithoutRate |= found.missing;
    }
    ++openingsFromKeptSums;
    return true;
}

bool Transactions::readRunningOpening(int32_t firstDay, const FilterList& filter,
                                      RunningOpening& opening) {
    opening = RunningOpening{};
    FilterMap exclusion;
    FilterMap inclusion;
    std::map<int64_t, int64_t> table = selectAccounts(filter, exclusion, inclusion);
    const TransactionIndex& index = accountIndex();
    ViewRights rights(*storage_);
    const std::set<int64_t> hidden = index.partlyHidden(rights);
    for (const auto& [account, currency] : table) {
        if (hidden.count(account) != 0)
            return false;
    }
    if (firstDay != std::numeric_limits<int32_t>::min()) {
        for (const TransactionPtr& t :
             scheduler_->futureOccurrences(firstDay - 1, Scheduler::Templates::kAll)) {
            if (t->date.days < firstDay && touches(*t, table))
                return false;
        }
    }
    const bool leaveOutUncleared = excludeUncleared(filter);

    // The quantities need every transaction before the day read; the accounts share the reading
    // out among threads, each account's sum kept apart so that the total does not depend on
    // their number.
    struct Part {
        int64_t account;
        size_t end;
        double quantity = 0.0;
    };
    std::vector<Part> parts;
    size_t rowsBefore = 0;
    for (const auto& [account, currency] : table) {
        const size_t end =
            index.span(account, std::numeric_limits<int32_t>::min(), firstDay - 1).second;
        if (end == 0)
            continue;
        parts.push_back({account, end});
        rowsBefore += end;
        const TransactionIndex::Opening sums = index.openingOf(account, end);
        opening.balances[currency] += (leaveOutUncleared ? sums.booked : sums.all).balance;
        const int32_t last = index.rowsOf(account)[end - 1].day;
        opening.lastDay = opening.any ? std::max(opening.lastDay, last) : last;
        opening.any = true;
    }
    const unsigned threads = static_cast<unsigned>(
        std::min<size_t>(storage_->parallelism().threadsFor(rowsBefore), parts.size()));
    format::forRanges(parts.size(), threads, [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            Part& part = parts[k];
            const TransactionIndex::Rows& rows = index.rowsOf(part.account);
            double quantity = 0.0;
            for (size_t i = 0; i < part.end; ++i) {
                format::giveWayStep();
                if (i + kPrefetchAhead < part.end)
                    prefetch(*rows[i + kPrefetchAhead].transaction);
                const Transaction& t = *rows[i].transaction;
                // A transfer between two selected accounts counts once, as the walk takes it.
                const int64_t other =
                    t.sourceAccountId == part.account ? t.destinationAccountId : t.sourceAccountId;
                if (other < part.account && table.count(other) != 0)
                    continue;
                quantity += t.quantity();
            }
            part.quantity = quantity;
        }
    });
    for (const Part& part : parts) opening.quantity += part.quantity;
    opening.accounts = std::move(table);
    return true;
}

std::map<int64_t, int64_t> Transactions::selectAccounts(const FilterList& filter,
                                                        FilterMap& exclusion,
                                                        FilterMap& inclusion) {
    splitFilter(filter, exclusion, inclusion);
    // Without an account condition every account the user sees is selected. A condition whose
    // expansion came out empty (accounts the user cannot see) selects nothing: taking it for no
    // condition would show every account instead of none. Matching keeps the selection, so a
    // transaction needs one selected account.
    const bool namesAccounts = inclusion.count(FilterKind::kAccount) != 0;
    std::set<int64_t>& selected = inclusion[FilterKind::kAccount];
    if (!namesAccounts)
        selected = accounts_->VisibleIds();
    // Selected account -> its currency. An exact condition can name an account the user may not
    // view; it selects nothing either.
    std::map<int64_t, int64_t> table;
    Storage::BatchRights rights(*storage_, storage_->actingUser(), kAccessView);
    for (int64_t id : selected) {
        auto account = accounts_->FindAccount(id);
        if (account && !rights.denied(account, Storage::OwnRows::kCounted))
            table.emplace(id, account->currencyId);
    }
    return table;
}

std::vector<TransactionPtr> Transactions::listInPeriod(int32_t firstDay, int32_t lastDay,
                                                       Placement placement) {
    const std::list<TransactionPtr> future =
        scheduler_->generateTransactions(lastDay, Scheduler::Templates::kAll);
    auto lock = storage_->readLock();
    return periodRows(firstDay, lastDay, placement, future);
}

std::vector<TransactionPtr> Transactions::readPeriod(int32_t firstDay, int32_t lastDay,
                                                     Placement placement) {
    return periodRows(firstDay, lastDay, placement,
                      scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll));
}

bool Transactions::readOnDays(const std::vector<DayAndAccounts>& wanted, OnDays& found,
                              const std::atomic<bool>* stop) {
    found = {};
    found.starts.reserve(wanted.size() + 1);
    found.starts.push_back(0);
    if (wanted.empty())
        return true;
    std::unordered_map<DayAndAccounts, size_t, DayAndAccounts::Hash> numbers;
    numbers.reserve(wanted.size());
    int32_t lastDay = wanted.front().day;
    for (size_t k = 0; k < wanted.size(); ++k) {
        numbers.emplace(wanted[k], k);
        lastDay = std::max(lastDay, wanted[k].day);
    }
    const auto keyOf = [](const Transaction& t) {
        return DayAndAccounts{t.date.days, t.sourceAccountId, t.destinationAccountId};
    };
    // The occurrences not yet stored, and the stored transactions without an account (which the
    // index does not file), by key, in the order readPeriod meets them.
    std::unordered_map<size_t, std::vector<TransactionPtr>> future, unfiled;
    for (const TransactionPtr& t :
         scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll)) {
        if (const auto it = numbers.find(keyOf(*t)); it != numbers.end())
            future[it->second].push_back(t);
    }
    const TransactionIndex& index = accountIndex();
    ViewRights rights(*storage_);
    if (std::any_of(wanted.begin(), wanted.end(),
                    [](const DayAndAccounts& k) { return k.source == 0 && k.destination == 0; })) {
        for (const auto& [id, t] : index.loose()) {
            if (t->sourceAccountId != 0 || t->destinationAccountId != 0)
                continue;
            if (const auto it = numbers.find(keyOf(*t)); it != numbers.end() && rights.mayView(t))
                unfiled[it->second].push_back(t);
        }
    }
    for (size_t k = 0; k < wanted.size(); ++k) {
        if (stop && k % 256 == 0 && stop->load(std::memory_order_relaxed))
            return false;
        const DayAndAccounts& key = wanted[k];
        const size_t begin = found.transactions.size();
        if (key.source != 0 || key.destination != 0) {
            const auto [first, last] = TransactionIndex::within(
                index.rowsOf(key.source != 0 ? key.source : key.destination), key.day, key.day);
            for (auto row = first; row != last; ++row) {
                const TransactionPtr& t = row->transaction;
                if (t && keyOf(*t) == key && rights.mayView(t))
                    found.transactions.push_back(t);
            }
            // The index holds a day's rows by time of day; readPeriod lists by id.
            std::sort(
                found.transactions.begin() + static_cast<std::ptrdiff_t>(begin),
                found.transactions.end(),
                [](const TransactionPtr& a, const TransactionPtr& b) { return a->id() < b->id(); });
        } else if (const auto it = unfiled.find(k); it != unfiled.end()) {
            found.transactions.insert(found.transactions.end(), it->second.begin(),
                                      it->second.end());
        }
        if (const auto it = future.find(k); it != future.end())
            found.transactions.insert(found.transactions.end(), it->second.begin(),
                                      it->second.end());
        found.starts.push_back(found.transactions.size());
    }
    return true;
}

std::vector<TransactionPtr> Transactions::periodRows(
    int32_t firstDay, int32_t lastDay, Placement placement,
    const std::list<TransactionPtr>& future) const {
    std::vector<TransactionPtr> list = listTransactions(*storage_);
    list.insert(list.end(), future.begin(), future.end());
    std::erase_if(list, [&](const TransactionPtr& t) {
        const int32_t day = placedDay(*t, placement);
        return day < firstDay || day > lastDay;
    });
    return list;
}

std::vector<TransactionPtr> Transactions::listUnclearedUntilToday() {
    const int32_t today = DayTime::today();
    scheduler_->generateTransactions(today, Scheduler::Templates::kAll);
    auto lock = storage_->readLock();
    return unclearedUntil(today);
}

std::vector<TransactionPtr> Transactions::unclearedUntil(int32_t today) {
    std::vector<TransactionPtr> list;
    ViewRights rights(*storage_);
    for (const auto& [id, t] : accountIndex().uncleared()) {
        format::giveWayStep();
        if (t->date.days <= today && rights.mayView(t))
            list.push_back(t);
    }
    return list;
}

uint64_t Transactions::count() {
    const TransactionIndex& index = accountIndex();
    ViewRights rights(*storage_);
    uint64_t count = 0;
    for (const auto& [pair, tally] : index.pairs()) {
        if (rights.mayViewPair(pair.first, pair.second))
            count += tally.count;
    }
    for (const auto& [id, t] : index.loose()) count += rights.mayView(t) ? 1 : 0;
    return count;
}

int32_t Transactions::earliestDate() {
    const TransactionIndex& index = accountIndex();
    ViewRights rights(*storage_);
    int32_t earliest = DayTime::today();
    for (const auto& [pair, tally] : index.pairs()) {
        if (tally.earliest < earliest && rights.mayViewPair(pair.first, pair.second))
            earliest = tally.earliest;
    }
    for (const auto& [id, t] : index.loose()) {
        if (t->date.days < earliest && rights.mayView(t))
            earliest = t->date.days;
    }
    return earliest;
}

}  // namespace moxel
