// The read-only questions that registers, reports, budgets and exports ask of the transactions.

#include <algorithm>
#include <limits>
#include <list>
#include <utility>

#include "Accounts.h"
#include "Currencies.h"
#include "RateMemo.h"
#include "Scheduler.h"
#include "Transactions.h"
#include "VisibleTransactions.h"

namespace moxel {

namespace {

using TransactionPtr = std::shared_ptr<Transaction>;

// The day a transaction is placed by: its alternative date when asked for and set.
int32_t placedDay(const Transaction& t, Transactions::Placement placement) {
    // With date 100 and alternative date 103, the day is 103 by alternative date and 100 by date.
    // Where no alternative date is set, both placements give 100.
    return placement == Transactions::Placement::kByAlternativeDate && t.hasAlternativeDate()
               ? t.alternativeDate.days
               : t.date.days;
}

// Serves the sorts in accountTransactions and openFromCheckpoints. Both sorts are stable, so
// transactions that compare equal keep the order they were collected in, stored rows ahead of
// scheduled occurrences.
bool earlier(const TransactionPtr& a, const TransactionPtr& b) {
    return Transaction::before(*a, *b);
}

// Looks at the keys alone, so the searches below can pass probe rows whose transaction is null.
bool keyLess(const TransactionIndex::Row& a, const TransactionIndex::Row& b) {
    return a.key < b.key;
}

// Shared with the budget and loan evaluations.
using ViewRights = TransactionViewRights;

}  // namespace

// The vector belongs to the caller, who may filter or extend it, but the transactions in it are
// still shared with the store. They come in the order listEntries gives; nothing sorts them here.
std::vector<TransactionPtr> listTransactions(const Storage& store) {
    std::vector<TransactionPtr> list;
    for (const auto& entry : store.listEntries(EntryType::kTransaction, store.actingUser())) {
        // A failed cast is dropped, so the list holds no null and callers dereference without a
        // test.
        if (auto transaction = std::dynamic_pointer_cast<Transaction>(entry))
            list.push_back(std::move(transaction));
    }
    return list;
}

// The caller must hold the store's read lock for as long as it uses the reference, since a later
// change is written into this same index. The index readers below all come through here, so none
// of them reads rows left from before a load.
const TransactionIndex& Transactions::accountIndex() {
    index_.ensureCurrent(*storage_);
    return index_;
}

// Goes account by account and then through the occurrences, so the visits are not in date order
// overall. Only lastDay is a firm limit. firstDay merely narrows the search by date: under the
// alternative date, and among the occurrences, earlier transactions are visited too, and a caller
// with a lower limit must test it again. Of the table only the keys are read, not the currencies.
void Transactions::visitAccountTransactions(const std::map<int64_t, int64_t>& table,
                                            const std::list<TransactionPtr>& future,
                                            int32_t firstDay, int32_t lastDay,
                                            Placement placement,
                                            const std::function<void(const TransactionPtr&)>& visit) {
    const TransactionIndex& index = accountIndex();
    ViewRights rights(*storage_);
    // The probes carry the least and greatest time and id, so both end days are covered whole. For
    // days 100 to 102 the range runs from the first millisecond of day 100 to the last of day 102.
    // Ids are signed, hence the minimum and not 0.
    const TransactionIndex::Row first{{firstDay, 0, std::numeric_limits<int64_t>::min()},
                                      nullptr};
    const TransactionIndex::Row pastLast{
        {lastDay, std::numeric_limits<uint32_t>::max(), std::numeric_limits<int64_t>::max()},
        nullptr};
    for (const auto& [account, currency] : table) {
        const TransactionIndex::Rows& rows = index.rowsOf(account);
        // An alternative date can place an earlier or later transaction within the days.
        const bool byDate = placement == Placement::kByDate;
        const auto begin = byDate ? std::lower_bound(rows.begin(), rows.end(), first, keyLess)
                                  : rows.begin();
        // The search starts at begin, so end cannot fall before it. If lastDay lies before
        // firstDay the range is simply empty.
        const auto end =
            byDate ? std::upper_bound(begin, rows.end(), pastLast, keyLess) : rows.end();
        for (auto it = begin; it != end; ++it) {
            const TransactionPtr& t = it->transaction;
            // With accounts 3 and 7 selected, a transfer between them is in the rows of both.
            // Under 3 the other account is 7 and it is visited; under 7 the other is 3 and it is
            // skipped. With 7 alone selected, it is visited under 7.
            const int64_t other =
                t->sourceAccountId == account ? t->destinationAccountId : t->sourceAccountId;
            // A transfer between two selected accounts is taken under the lower one only.
            if (other < account && table.count(other) != 0)
                continue;
            // By date the range already ends at lastDay; the day test is there for the alternative
            // date, where all rows are walked. The rights are asked last, only for rows that pass
            // the day.
            if (placedDay(*t, placement) > lastDay || !rights.mayView(t))
                continue;
            visit(t);
        }
    }
    // Occurrences are passed in beside the index, so each is matched against the table directly.
    // One test covers both sides, so a transfer between two selected accounts is visited once here
    // as well.
    for (const TransactionPtr& t : future) {
        if (placedDay(*t, placement) > lastDay)
            continue;
        if (table.count(t->sourceAccountId) != 0 || table.count(t->destinationAccountId) != 0)
            visit(t);
    }
}

std::vector<TransactionPtr> Transactions::accountTransactions(
    const std::map<int64_t, int64_t>& table, const std::list<TransactionPtr>& future,
    int32_t lastDay, Placement placement) {
    std::vector<TransactionPtr> candidates;
    // There is no lower limit, because queryRows adds up what lies before its first day to get the
    // opening.
    visitAccountTransactions(table, future, std::numeric_limits<int32_t>::min(), lastDay,
                             placement, [&candidates](const TransactionPtr& t) { candidates.push_back(t); });
    // One account's rows come in order already; several accounts and the occurrences need the
    // sort. Ordered by the date even where the alternative date placed the transaction.
    if (!std::is_sorted(candidates.begin(), candidates.end(), earlier))
        std::stable_sort(candidates.begin(), candidates.end(), earlier);
    return candidates;
}

std::vector<TransactionRow> Transactions::query(int64_t targetCurrency, int32_t firstDay,
                                                int32_t lastDay, const FilterList& filter,
                                                Placement placement) {
    // First, so that the occurrences it stores are in the index read below.
    const std::list<TransactionPtr> future = scheduler_->generateTransactions(lastDay, Scheduler::Templates::kAll);
    // Taken only after the occurrences are generated: storing them is a write, which needs the
    // store's write lock and cannot run under a read lock held here.
    auto lock = storage_->readLock();
    return queryRows(targetCurrency, firstDay, lastDay, filter, placement, future);
}

// For a caller that already holds the read lock. It takes the occurrences from futureOccurrences,
// where query has them generated and stored first.
std::vector<TransactionRow> Transactions::readQuery(int64_t targetCurrency, int32_t firstDay,
                                                    int32_t lastDay, const FilterList& filter,
                                                    Placement placement) {
    return queryRows(targetCurrency, firstDay, lastDay, filter, placement,
                     scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll));
}

// Works in two steps: the opening, which is what stood before firstDay, then one row for each
// matching transaction within the days. Balances are kept unconverted for each currency and
// revalued at every row, while the running total adds amounts converted at each transaction's own
// date. The caller must hold the read lock.
std::vector<TransactionRow> Transactions::queryRows(int64_t targetCurrency, int32_t firstDay,
                                                    int32_t lastDay, const FilterList& filter,
                                                    Placement placement,
                                                    const std::list<TransactionPtr>& future) {
    const bool leaveOutUncleared = excludeUncleared(filter);
    FilterMap exclusion;
    FilterMap inclusion;
    // Fills exclusion and inclusion as well, so it has to run before anything below that matches
    // against them.
    const std::map<int64_t, int64_t> table = selectAccounts(filter, exclusion, inclusion);
    RateMemo rate(*currencies_, targetCurrency);
    // Currency -> the unconverted amounts booked in the selected accounts of that currency.
    std::map<int64_t, double> balances;
    double runningTotal = 0.0;
    // False only for an uncleared transaction while the filter leaves those out.
    auto booked = [leaveOutUncleared](const Transaction& t) {
        return t.state.status != kStatusUncleared || !leaveOutUncleared;
    };
    std::vector<TransactionPtr> candidates;
    // When this returns false, candidates, balances and runningTotal are untouched, so the walk
    // below starts from empty sums and counts nothing twice.
    if (!openFromCheckpoints(table, future, firstDay, lastDay, placement, targetCurrency,
                             leaveOutUncleared, exclusion, inclusion, candidates, balances,
                             runningTotal)) {
        candidates = accountTransactions(table, future, lastDay, placement);
        // The opening: what lies before the first day moves the balances, and the matching part
        // of it the running total.
        for (const TransactionPtr& t : candidates) {
            // The list is ordered by date, so under the alternative date a transaction placed
            // before the first day can follow one placed within the days. The scan therefore skips
            // and does not stop at the first day.
            if (placedDay(*t, placement) >= firstDay || !booked(*t))
                continue;
            // A transfer between two selected accounts goes through both branches. Moving 50
            // within one currency gives -50 and +50, so the amount is 0 and the balance of that
            // currency is unchanged.
            double amount = 0.0;
            if (auto source = table.find(t->sourceAccountId); source != table.end()) {
                balances[source->second] -= t->sourceAmount;
                amount -= t->sourceAmount * rate(source->second, t->date.days);
            }
            if (auto destination = table.find(t->destinationAccountId);
                destination != table.end()) {
                balances[destination->second] += t->destinationAmount;
                amount += t->destinationAmount * rate(destination->second, t->date.days);
            }
            if (matchesFilter(t, exclusion, inclusion))
                runningTotal += amount;
        }
    }
    // The days themselves. The balances follow every transaction of the selected accounts that
    // counts under the uncleared rule; the running total the matching ones, uncleared included.
    std::vector<TransactionRow> result;
    for (const TransactionPtr& t : candidates) {
        // These are in the opening already. The last day needs no test, as both ways of filling
        // candidates have applied it.
        if (placedDay(*t, placement) < firstDay)
            continue;
        TransactionRow row{t};
        // Rates follow the transaction's date even where its alternative date placed it in the
        // period.
        const int32_t day = t->date.days;
        if (auto source = table.find(t->sourceAccountId); source != table.end()) {
            const double r = rate(source->second, day);
            row.sourceAmount = t->sourceAmount * r;
            row.amount -= row.sourceAmount;
            if (!t->isTransfer())
                row.tax = t->tax * r;
            if (booked(*t))
                balances[source->second] -= t->sourceAmount;
        }
        if (auto destination = table.find(t->destinationAccountId); destination != table.end()) {
            const double r = rate(destination->second, day);
            row.destinationAmount = t->destinationAmount * r;
            row.amount += row.destinationAmount;
            if (!t->isTransfer())
                row.tax = t->tax * r;
            if (booked(*t))
                balances[destination->second] += t->destinationAmount;
        }
        // Must stay below the balance updates: a transaction the filter hides still moved the
        // account. From an opening of 100 in both totals, a hidden expense of 30 and a shown
        // income of 50 give that row a balance of 120 and a running total of 150.
        if (!matchesFilter(t, exclusion, inclusion))
            continue;
        runningTotal += row.amount;
        row.runningTotal = runningTotal;
        // The whole holding is revalued at the row's day. A balance of 100 in a currency rated 1.1
        // shows as 110, and as 120 on a later day rated 1.2, with no booking in that currency
        // between them.
        for (const auto& [currency, amount] : balances) row.balance += rate(currency, day) * amount;
        result.push_back(std::move(row));
    }
    return result;
}

// Takes the opening from the sums kept in the index instead of walking the account. Each refusal
// comes before the first write to the output arguments, so queryRows can fall back to the walk,
// and both ways must lead to the same rows. On success the candidates hold the requested days
// only.
bool Transactions::openFromCheckpoints(const std::map<int64_t, int64_t>& table,
                                       const std::list<TransactionPtr>& future, int32_t firstDay,
                                       int32_t lastDay, Placement placement,
                                       int64_t targetCurrency, bool leaveOutUncleared,
                                       const FilterMap& exclusion, const FilterMap& inclusion,
                                       std::vector<TransactionPtr>& candidates,
                                       std::map<int64_t, double>& balances,
                                       double& runningTotal) {
    // The kept sums serve the common register: one account in its own currency, by date, under
    // no condition but the account, every transaction of it in the user's view, and no
    // scheduled occurrence before the days. Anything else walks the account from its start.
    if (placement != Placement::kByDate || table.size() != 1 ||
        table.begin()->second != targetCurrency || !exclusion.empty() || inclusion.size() != 1 ||
        inclusion.begin()->first != FilterKind::kAccount)
        return false;
    // The single inclusion condition allowed above is the account selection, which selectAccounts
    // puts there even for a filter that names no account.
    const int64_t account = table.begin()->first;
    const TransactionIndex& index = accountIndex();
    // The right to view loose rows is asked row by row, as in count, which a sum over the whole
    // account cannot reflect.
    if (index.hasLooseRows(account))
        return false;
    ViewRights rights(*storage_);
    // The sums cannot leave out single transactions, so one pair the user may not view rules them
    // out, even if its transactions all lie outside the days.
    for (const auto& [pair, tally] : index.pairs()) {
        if ((pair.first == account || pair.second == account) &&
            !rights.mayViewPair(pair.first, pair.second))
            return false;
    }
    std::vector<TransactionPtr> occurrences;
    for (const TransactionPtr& t : future) {
        if (t->sourceAccountId != account && t->destinationAccountId != account)
            continue;
        // The sums cover stored rows only, so the opening would lack this occurrence.
        if (t->date.days < firstDay)
            return false;
        if (t->date.days <= lastDay)
            occurrences.push_back(t);
    }

    const TransactionIndex::Rows& rows = index.rowsOf(account);
    const TransactionIndex::Row first{{firstDay, 0, std::numeric_limits<int64_t>::min()}, nullptr};
    const TransactionIndex::Row pastLast{
        {lastDay, std::numeric_limits<uint32_t>::max(), std::numeric_limits<int64_t>::max()},
        nullptr};
    const auto begin = std::lower_bound(rows.begin(), rows.end(), first, keyLess);
    const auto end = std::upper_bound(begin, rows.end(), pastLast, keyLess);
    // The distance from the start is the number of rows before firstDay. With four earlier rows
    // the opening covers those four, and the fifth row is the first candidate.
    const TransactionIndex::Opening opening =
        index.openingOf(account, static_cast<size_t>(begin - rows.begin()));
    const TransactionIndex::Sums& sums = leaveOutUncleared ? opening.booked : opening.all;
    // One entry is enough: there is one account, and its currency is the target currency.
    balances[targetCurrency] = sums.balance;
    runningTotal = sums.running;

    candidates.reserve(static_cast<size_t>(end - begin) + occurrences.size());
    for (auto it = begin; it != end; ++it) candidates.push_back(it->transaction);
    // The rows alone are in order already; only occurrences appended behind them call for a sort.
    if (!occurrences.empty()) {
        candidates.insert(candidates.end(), occurrences.begin(), occurrences.end());
        std::stable_sort(candidates.begin(), candidates.end(), earlier);
    }
    return true;
}

// Splits the filter into its two sides and returns the accounts to read. Afterwards inclusion has
// an account entry in every case, which matchesFilter then sees.
std::map<int64_t, int64_t> Transactions::selectAccounts(const FilterList& filter,
                                                        FilterMap& exclusion,
                                                        FilterMap& inclusion) {
    splitFilter(filter, exclusion, inclusion);
    // Without an account condition every account the user sees is selected. A condition whose
    // expansion came out empty (accounts the user cannot see) selects nothing: taking it for no
    // condition would show every account instead of none. Matching keeps the selection, so a
    // transaction needs one selected account.
    const bool namesAccounts = inclusion.count(FilterKind::kAccount) != 0;
    // The subscript creates the entry when it is missing, so namesAccounts has to be worked out
    // before this line.
    std::set<int64_t>& selected = inclusion[FilterKind::kAccount];
    if (!namesAccounts)
        selected = accounts_->VisibleIds();
    // Selected account -> its currency. An exact condition can name an account the user may not
    // view; it selects nothing either.
    std::map<int64_t, int64_t> table;
    Storage::BatchRights rights(*storage_, storage_->actingUser(), kAccessView);
    for (int64_t id : selected) {
        // An id with no account behind it, or one denied to the user, stays out of the table but
        // remains in inclusion.
        auto account = accounts_->FindAccount(id);
        if (account && !rights.denied(account, Storage::OwnRows::kCounted))
            table.emplace(id, account->currencyId);
    }
    return table;
}

// Hands each matching transaction to visit with its net amount in the target currency, signed as
// in TransactionRow::amount. There is no opening and no sorting, so it suits sums that do not
// depend on order. The caller holds the read lock.
void Transactions::readAmounts(int64_t targetCurrency, int32_t firstDay, int32_t lastDay,
                               const FilterList& filter,
                               const std::function<void(const Transaction&, double)>& visit) {
    FilterMap exclusion;
    FilterMap inclusion;
    const std::map<int64_t, int64_t> table = selectAccounts(filter, exclusion, inclusion);
    RateMemo rate(*currencies_, targetCurrency);
    visitAccountTransactions(
        table, scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll), firstDay,
        lastDay, Placement::kByDate,
        [&](const TransactionPtr& t) {
            // The lower limit is tested here because occurrences before firstDay are visited too.
            if (t->date.days < firstDay || !matchesFilter(t, exclusion, inclusion))
                return;
            double amount = 0.0;
            if (auto source = table.find(t->sourceAccountId); source != table.end())
                amount -= t->sourceAmount * rate(source->second, t->date.days);
            if (auto destination = table.find(t->destinationAccountId);
                destination != table.end())
                amount += t->destinationAmount * rate(destination->second, t->date.days);
            visit(*t, amount);
        });
}

void Transactions::readAccountTransactions(const std::set<int64_t>& accounts, int32_t lastDay,
                                           const std::function<void(const Transaction&)>& visit) {
    std::map<int64_t, int64_t> table;
    // The currency is set to 0 since the visit reads only the keys. The set is in ascending order,
    // so each id belongs at the end and the hint fits.
    for (int64_t id : accounts) table.emplace_hint(table.end(), id, 0);
    visitAccountTransactions(table,
                             scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll),
                             std::numeric_limits<int32_t>::min(), lastDay, Placement::kByDate,
                             [&visit](const TransactionPtr& t) { visit(*t); });
}

// Generates the occurrences first and then takes the read lock itself; readPeriod is for callers
// that already hold it.
std::vector<TransactionPtr> Transactions::listInPeriod(int32_t firstDay, int32_t lastDay,
                                                       Placement placement) {
    const std::list<TransactionPtr> future = scheduler_->generateTransactions(lastDay, Scheduler::Templates::kAll);
    auto lock = storage_->readLock();
    return periodRows(firstDay, lastDay, placement, future);
}

std::vector<TransactionPtr> Transactions::readPeriod(int32_t firstDay, int32_t lastDay,
                                                     Placement placement) {
    return periodRows(firstDay, lastDay, placement,
                      scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll));
}

// Goes through the whole store and not the account index. The result keeps the store's order with
// the occurrences at the end, so a caller that needs date order must sort.
std::vector<TransactionPtr> Transactions::periodRows(int32_t firstDay, int32_t lastDay,
                                                     Placement placement,
                                                     const std::list<TransactionPtr>& future) const {
    std::vector<TransactionPtr> list = listTransactions(*storage_);
    list.insert(list.end(), future.begin(), future.end());
    // Both limits are inclusive: a period of 100 to 102 keeps days 100, 101 and 102.
    std::erase_if(list, [&](const TransactionPtr& t) {
        const int32_t day = placedDay(*t, placement);
        return day < firstDay || day > lastDay;
    });
    return list;
}

std::vector<TransactionPtr> Transactions::listUnclearedUntilToday() {
    const int32_t today = DayTime::today();
    // The returned list is not used. The call is made for the occurrences it stores, which the
    // index then includes when it is read below.
    scheduler_->generateTransactions(today, Scheduler::Templates::kAll);
    auto lock = storage_->readLock();
    return unclearedUntil(today);
}

// Goes by the date, not the alternative date, and includes today itself. The caller holds the read
// lock.
std::vector<TransactionPtr> Transactions::unclearedUntil(int32_t today) {
    std::vector<TransactionPtr> list;
    ViewRights rights(*storage_);
    for (const auto& [id, t] : accountIndex().uncleared()) {
        if (t->date.days <= today && rights.mayView(t))
            list.push_back(t);
    }
    return list;
}

// Asks the rights once for each pair of accounts and adds that pair's kept count, so 300
// transactions between the same two accounts cost one question. Loose transactions are asked about
// singly.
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
    // Today is the upper limit of the answer: an empty book, or one with later transactions only,
    // gives today.
    int32_t earliest = DayTime::today();
    for (const auto& [pair, tally] : index.pairs()) {
        // The date is compared first, so rights are asked only about a pair that would lower the
        // result.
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
