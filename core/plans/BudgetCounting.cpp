/*
 * Works out what a transaction is worth to one budget and whether it counts. The counter's
 * constructor splits the filter and seals a table of account currencies; flow converts the sides
 * found in that table, and counts then judges the sign of that flow and the split filter. Planned
 * amounts and the merging of period sums need no counter.
 */
#include "plans/BudgetCounting.h"

#include <cmath>

#include "accounts/Accounts.h"
#include "plans/Budgets.h"

namespace moxel::budgeting {

void AccountCurrencyTable::seal() {
    // Stable, so that unique, which keeps the first of equal accounts, keeps the currency added
    // first.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    rows_.erase(std::unique(rows_.begin(), rows_.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                rows_.end());
}

void KeySums::merge(const KeySums& other) {
    // Both sides ascend by key, so the search only moves forward; insert renews the iterator it
    // invalidates. Merging {2:4, 3:1} into {1:5, 3:2} gives {1:5, 2:4, 3:3}.
    auto at = cells_.begin();
    for (const Cell& cell : other.cells_) {
        at = std::lower_bound(at, cells_.end(), cell.first,
                              [](const Cell& c, int32_t k) { return c.first < k; });
        if (at != cells_.end() && at->first == cell.first)
            at->second += cell.second;
        else
            at = cells_.insert(at, cell);
        ++at;
    }
}

int plannedMultiplier(int32_t intervalKind) {
    switch (intervalKind) {
        case 4:
            return 12;
        case 3:
            return 3;
        default:
            return 1;
    }
}

double plannedAmount(const Budget& budget, int32_t key, int multiplier) {
    auto typed = budget.periodAmounts.find(key);
    // A typed amount covers the whole period unmultiplied: 250 typed for a quarter beats 100 * 3,
    // and a typed 0 plans nothing.
    if (typed != budget.periodAmounts.end())
        return std::abs(typed->second);
    return std::abs(budget.amount * multiplier);
}

BudgetCounter::BudgetCounter(const Budget& budget, Transactions& transactions, Accounts& accounts,
                             const std::set<int64_t>& visibleAccounts, Currencies& currencies)
    : budget_(budget),
      leaveOutUncleared_(transactions.excludeUncleared(budget.filters)),
      rates_(currencies, budget.currencyId) {
    transactions.splitFilter(budget.filters, exclusion_, inclusion_);
    auto [accountsOf, none] = inclusion_.try_emplace(FilterKind::kAccount);
    // The visible accounts also become part of the inclusion filter that counts matches against.
    if (none)
        accountsOf->second = visibleAccounts;
    for (int64_t id : accountsOf->second) {
        // Only accounts the user may see bring their amounts.
        if (visibleAccounts.count(id) == 0)
            continue;
        if (auto account = accounts.FindAccount(id))
            accountCurrencies_.add(id, account->currencyId);
    }
    accountCurrencies_.seal();
}

double BudgetCounter::flow(const Transaction& t) {
    double result = 0.0;
    if (const int64_t* source = accountCurrencies_.find(t.sourceAccountId))
        result -= t.sourceAmount * rates_(*source, t.date.days);
    if (const int64_t* destination = accountCurrencies_.find(t.destinationAccountId))
        result += t.destinationAmount * rates_(*destination, t.date.days);
    // A transfer of 100 between two of the budget's accounts in one currency nets to 0.
    return result;
}

bool BudgetCounter::counts(const std::shared_ptr<Transaction>& t, double flow) const {
    if (budget_.isExpense) {
        // A transfer with zero flow passes here and in the income branch; only the opposite sign
        // is refused.
        if (t->sourceAccountId == 0 || (t->isTransfer() && flow > 0))
            return false;
    } else {
        if (t->destinationAccountId == 0 || (t->isTransfer() && flow < 0))
            return false;
    }
    return Transactions::matchesFilter(t, exclusion_, inclusion_);
}

}  // namespace moxel::budgeting
