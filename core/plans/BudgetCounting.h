#pragma once

// What the budget page and the budget history share, so that both show the same numbers for one
// budget period: which transactions a budget counts and with what value, how an amortized value
// spreads over the months, and what a period plans. The period of a transaction is the
// reports' (PeriodKeys.h).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "accounts/RateMemo.h"
#include "base/DayTime.h"
#include "plans/Budget.h"
#include "reports/PeriodKeys.h"
#include "store/Storage.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"

namespace moxel {

class Accounts;

namespace budgeting {

// Amortization months beyond a century are taken as that many: the count may come from a
// damaged or hostile file.
constexpr uint32_t kMaxAmortizationMonths = 1200;
// The longest run of periods an evaluation walks; a date read from a file can lie ages away.
constexpr int64_t kMaxPeriods = 100'000;

// 12 for a year, 3 for a quarter, 1 for any other period kind.
int plannedMultiplier(int32_t intervalKind);

// The planned amount of period `key` before any carried remainder: the amount typed for the
// period, else the monthly amount times the multiplier; never negative.
double plannedAmount(const Budget& budget, int32_t key, int multiplier);

// Spreads `value` from `day` over the following months: the day's month gets the share of its
// remaining days, each of the next `months` month starts value / months, the last less the first
// share. Calls add(day, share) for every share, the first one on `day` itself.
// REQUIRES: months >= 1.
template <class Add>
void amortize(double value, int32_t day, uint32_t months, Add&& add) {
    months = months > kMaxAmortizationMonths ? kMaxAmortizationMonths : months;
    const DayTime date(day, 0);
    int year = DayTime::year(date);
    int month = DayTime::month(date);
    const int length = DayTime::daysInMonth[DayTime::isLeapYear(year)][month];
    const double share = value / months;
    const double first = share * (length - (DayTime::day(date) - 1)) / length;
    add(day, first);
    for (uint32_t i = 1; i <= months; ++i) {
        if (++month == 12) {
            month = 0;
            ++year;
        }
        const int32_t start =
            DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), 1).days;
        add(start, i == months ? share - first : share);
    }
}

// Sums by period key over one part of a walk, in key order: parts summed on several threads and
// then merged in a fixed order give the same sums however the parts were shared out.
class KeySums {
  public:
    using Cell = std::pair<int32_t, double>;

    void add(int32_t key, double value) {
        // Rows come in date order, so a key is mostly the last one or a new last one.
        if (cells_.empty() || cells_.back().first < key) {
            if (cells_.empty())
                cells_.reserve(16);
            cells_.emplace_back(key, 0.0);
        } else if (cells_.back().first != key) {
            auto at = std::lower_bound(cells_.begin(), cells_.end(), key,
                                       [](const Cell& c, int32_t k) { return c.first < k; });
            if (at->first != key)
                at = cells_.insert(at, Cell{key, 0.0});
            at->second += value;
            return;
        }
        cells_.back().second += value;
    }
    // Adds the other's sums to these, key by key; keys new here are taken as they are.
    void merge(const KeySums& other);
    const std::vector<Cell>& cells() const { return cells_; }

  private:
    std::vector<Cell> cells_;
};

// Account id -> currency id as a sorted array: a budget names a few accounts and a book a few
// dozen, and a search of a short array beats hashing on the evaluation's hot path.
class AccountCurrencyTable {
  public:
    // Keeps the first currency given for an account.
    void add(int64_t account, int64_t currency) { rows_.emplace_back(account, currency); }
    // REQUIRES: called once, after the adds and before any find.
    void seal();
    // The account's currency; null when the table does not hold the account.
    const int64_t* find(int64_t account) const {
        auto it = std::lower_bound(rows_.begin(), rows_.end(), account,
                                   [](const auto& row, int64_t id) { return row.first < id; });
        return it != rows_.end() && it->first == account ? &it->second : nullptr;
    }
    // Account ids, ascending.
    std::vector<int64_t> accounts() const {
        std::vector<int64_t> ids;
        ids.reserve(rows_.size());
        for (const auto& row : rows_) ids.push_back(row.first);
        return ids;
    }

  private:
    std::vector<std::pair<int64_t, int64_t>> rows_;
};

// One budget made ready for counting transactions: its filter split once, the currencies of its
// accounts, its uncleared rule. Built fresh for every evaluation; the budget entry is only read.
class BudgetCounter {
  public:
    // An account condition naming no account leaves the budget every account the user may see.
    BudgetCounter(const Budget& budget, Transactions& transactions, Accounts& accounts,
                  const std::set<int64_t>& visibleAccounts, Currencies& currencies);

    const Budget& budget() const { return budget_; }
    bool leavesOutUncleared() const { return leaveOutUncleared_; }
    // Whether the day lies within the budget's begin and end days.
    bool inWindow(int32_t day) const {
        return !((budget_.hasBeginDay && day < budget_.beginDay) ||
                 (budget_.hasEndDay && day > budget_.endDay));
    }
    // Whether the transaction moves money of one of the budget's accounts; the budget counts no
    // other.
    bool touches(const Transaction& t) const {
        return accountCurrencies_.find(t.sourceAccountId) ||
               accountCurrencies_.find(t.destinationAccountId);
    }
    // The accounts whose transactions the budget counts, ascending id.
    std::vector<int64_t> accounts() const { return accountCurrencies_.accounts(); }
    bool hasAccount(int64_t account) const { return accountCurrencies_.find(account); }
    // Whether the walk of `account`'s rows leaves the transaction to the walk of its other
    // account: the lower of the budget's two accounts takes a transfer between them.
    bool leftToOtherAccount(const Transaction& t, int64_t account) const {
        const int64_t other =
            t.sourceAccountId == account ? t.destinationAccountId : t.sourceAccountId;
        return other < account && other != 0 && hasAccount(other);
    }
    // The net flow of the transaction into the budget's accounts, in its currency.
    double flow(const Transaction& t);
    // Whether the budget counts a transaction of that flow by its direction and filter: an
    // expense budget expenses and transfers out of its accounts, an income budget incomes and
    // transfers into them.
    bool counts(const std::shared_ptr<Transaction>& t, double flow) const;
    // The value counted for a flow: positive in the usual case for either kind of budget.
    double value(double flow) const { return budget_.isExpense ? -flow : flow; }

  private:
    const Budget& budget_;
    FilterMap exclusion_;
    FilterMap inclusion_;
    AccountCurrencyTable accountCurrencies_;
    bool leaveOutUncleared_ = false;
    RateMemo rates_;
};

}  // namespace budgeting
}  // namespace moxel
