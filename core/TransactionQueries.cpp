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
    return placement == Transactions::Placement::kByAlternativeDate && t.hasAlternativeDate()
               ? t.alternativeDate.days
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

void Transactions::visitAccountTransactions(const std::map<int64_t, int64_t>& table,
                                            const std::list<TransactionPtr>& future,
                                            int32_t lastDay, Placement placement,
                                            const std::function<void(const TransactionPtr&)>& visit) {
    const TransactionIndex& index = accountIndex();
    ViewRights rights(*storage_);
    const TransactionIndex::Key pastLast{lastDay, std::numeric_limits<uint32_t>::max(),
                                         std::numeric_limits<int64_t>::max()};
    for (const auto& [account, currency] : table) {
        const TransactionIndex::Rows& rows = index.rowsOf(account);
        // An alternative date can place a later transaction within the days.
        const auto end = placement == Placement::kByAlternativeDate ? rows.end() : rows.upper_bound(pastLast);
        for (auto it = rows.begin(); it != end; ++it) {
            const TransactionPtr& t = it->second;
            const int64_t other =
                t->sourceAccountId == account ? t->destinationAccountId : t->sourceAccountId;
            // A transfer between two selected accounts is taken under the lower one only.
            if (other < account && table.count(other) != 0)
                continue;
            if (placedDay(*t, placement) > lastDay || !rights.mayView(t))
                continue;
            visit(t);
        }
    }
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
    visitAccountTransactions(table, future, lastDay, placement,
                             [&candidates](const TransactionPtr& t) { candidates.push_back(t); });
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
    auto lock = storage_->readLock();
    return queryRows(targetCurrency, firstDay, lastDay, filter, placement, future);
}

std::vector<TransactionRow> Transactions::readQuery(int64_t targetCurrency, int32_t firstDay,
                                                    int32_t lastDay, const FilterList& filter,
                                                    Placement placement) {
    return queryRows(targetCurrency, firstDay, lastDay, filter, placement,
                     scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll));
}

std::vector<TransactionRow> Transactions::queryRows(int64_t targetCurrency, int32_t firstDay,
                                                    int32_t lastDay, const FilterList& filter,
                                                    Placement placement,
                                                    const std::list<TransactionPtr>& future) {
    const bool leaveOutUncleared = excludeUncleared(filter);
    FilterMap exclusion;
    FilterMap inclusion;
    const std::map<int64_t, int64_t> table = selectAccounts(filter, exclusion, inclusion);
    const std::vector<TransactionPtr> candidates =
        accountTransactions(table, future, lastDay, placement);

    RateMemo rate(*currencies_, targetCurrency);
    // Currency -> the unconverted amounts booked in the selected accounts of that currency.
    std::map<int64_t, double> balances;
    double runningTotal = 0.0;
    auto booked = [leaveOutUncleared](const Transaction& t) {
        return t.state.status != kStatusUncleared || !leaveOutUncleared;
    };

    // The opening: what lies before the first day moves the balances, and the matching part of
    // it the running total.
    for (const TransactionPtr& t : candidates) {
        if (placedDay(*t, placement) >= firstDay || !booked(*t))
            continue;
        double amount = 0.0;
        if (auto source = table.find(t->sourceAccountId); source != table.end()) {
            balances[source->second] -= t->sourceAmount;
            amount -= t->sourceAmount * rate(source->second, t->date.days);
        }
        if (auto destination = table.find(t->destinationAccountId); destination != table.end()) {
            balances[destination->second] += t->destinationAmount;
            amount += t->destinationAmount * rate(destination->second, t->date.days);
        }
        if (matchesFilter(t, exclusion, inclusion))
            runningTotal += amount;
    }

    // The days themselves. The balances follow every transaction of the selected accounts that
    // counts under the uncleared rule; the running total the matching ones, uncleared included.
    std::vector<TransactionRow> result;
    for (const TransactionPtr& t : candidates) {
        if (placedDay(*t, placement) < firstDay)
            continue;
        TransactionRow row{t};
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
        if (!matchesFilter(t, exclusion, inclusion))
            continue;
        runningTotal += row.amount;
        row.runningTotal = runningTotal;
        for (const auto& [currency, amount] : balances) row.balance += rate(currency, day) * amount;
        result.push_back(std::move(row));
    }
    return result;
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

void Transactions::readAmounts(int64_t targetCurrency, int32_t firstDay, int32_t lastDay,
                               const FilterList& filter,
                               const std::function<void(const Transaction&, double)>& visit) {
    FilterMap exclusion;
    FilterMap inclusion;
    const std::map<int64_t, int64_t> table = selectAccounts(filter, exclusion, inclusion);
    RateMemo rate(*currencies_, targetCurrency);
    visitAccountTransactions(
        table, scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll), lastDay,
        Placement::kByDate,
        [&](const TransactionPtr& t) {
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
    for (int64_t id : accounts) table.emplace_hint(table.end(), id, 0);
    visitAccountTransactions(table, scheduler_->futureOccurrences(lastDay, Scheduler::Templates::kAll), lastDay,
        Placement::kByDate,
                             [&visit](const TransactionPtr& t) { visit(*t); });
}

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

std::vector<TransactionPtr> Transactions::periodRows(int32_t firstDay, int32_t lastDay,
                                                     Placement placement,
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

std::vector<TransactionPtr> Transactions::unclearedUntil(int32_t today) const {
    std::vector<TransactionPtr> list = listTransactions(*storage_);
    std::erase_if(list, [today](const TransactionPtr& t) {
        return t->date.days > today || t->state.status != kStatusUncleared;
    });
    return list;
}

void Transactions::checkCaches() {
    if (storage_->currentUser() == cacheUser_ && storage_->contentGeneration() == cacheGeneration_)
        return;
    countCache = kCountUnknown;
    earliestDateCache = 0;
    cacheUser_ = storage_->currentUser();
    cacheGeneration_ = storage_->contentGeneration();
}

uint64_t Transactions::count() {
    checkCaches();
    if (countCache == kCountUnknown)
        countCache = listTransactions(*storage_).size();
    return countCache;
}

int32_t Transactions::earliestDate() {
    checkCaches();
    if (earliestDateCache == 0) {
        int32_t earliest = DayTime::today();
        for (const TransactionPtr& t : listTransactions(*storage_))
            earliest = std::min(earliest, t->date.days);
        earliestDateCache = earliest;
    }
    return earliestDateCache;
}

}  // namespace moxel
