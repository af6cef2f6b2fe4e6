#pragma once

// What the budget page and the budget history share, so that both show the same numbers for one
// budget period: which transactions a budget counts and with what value, how an amortized value
// spreads over the months, and what a period plans.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Budget.h"
#include "RateMemo.h"
#include "Storage.h"
#include "Transaction.h"
#include "Transactions.h"

namespace moxel {

class Accounts;

namespace budgeting {

// Amortization months beyond a century are taken as that many: the count may come from a
// damaged or hostile file.
constexpr uint32_t kMaxAmortizationMonths = 1200;
// The longest run of periods an evaluation walks; a date read from a file can lie ages away.
constexpr int64_t kMaxPeriods = 100'000;

// The period keys of one evaluation (Reports::periodKey), with the week's first day read once.
class PeriodKeys {
  public:
    PeriodKeys(const Storage& storage, int32_t intervalKind);
    int32_t operator()(int32_t day) const {
        // Neighbouring transactions mostly share their day.
        if (day != lastDay_) {
            lastDay_ = day;
            lastKey_ = keyOf(day);
        }
        return lastKey_;
    }

  private:
    int32_t keyOf(int32_t day) const;

    int32_t kind_;
    int firstDayOfWeek_ = 0;
    mutable int32_t lastDay_ = 0;
    mutable int32_t lastKey_;
};

// 12 for a year, 3 for a quarter, 1 for any other period kind.
int plannedMultiplier(int32_t intervalKind);

// The planned amount of period `key` before any carried remainder: the amount typed for the
// period, else the monthly amount times the multiplier; never negative.
double plannedAmount(const Budget& budget, int32_t key, int multiplier);

// The day a transaction is placed by: its alternative date when placed by it and set.
int32_t effectiveDay(const Transaction& t, Transactions::Placement placement);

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
