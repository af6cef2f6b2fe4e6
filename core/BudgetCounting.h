#pragma once

// What the budget page and the budget history share, so that both show the same numbers for one
// budget period: which transactions a budget counts and with what value, how an amortized value
// spreads over the months, and what a period plans.

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

#include "Budget.h"
#include "Storage.h"
#include "RateMemo.h"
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
    int32_t operator()(int32_t day) const;

  private:
    int32_t kind_;
    int firstDayOfWeek_ = 0;
};

// 12 for a year, 3 for a quarter, 1 for any other period kind.
int plannedMultiplier(int32_t intervalKind);

// The planned amount of period `key` before any carried remainder: the amount typed for the
// period, else the monthly amount times the multiplier; never negative.
double plannedAmount(const Budget& budget, int32_t key, int multiplier);

// The day a transaction is placed by: its alternative date when asked for and set.
int32_t effectiveDay(const Transaction& t, bool alternativeDate);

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
        const int32_t start = DayTime::fromDate(static_cast<uint16_t>(year),
                                                static_cast<uint16_t>(month), 1)
                                  .days;
        add(start, i == months ? share - first : share);
    }
}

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
    std::unordered_map<int64_t, int64_t> accountCurrencies_;  // account id -> its currency
    bool leaveOutUncleared_ = false;
    RateMemo rates_;
};

}  // namespace budgeting
}  // namespace moxel
