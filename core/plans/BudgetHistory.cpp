// One budget's periods with their planned and actual amounts and the transactions behind them.

#include <algorithm>
#include <limits>
#include <map>

#include "accounts/Accounts.h"
#include "base/FloorDivision.h"
#include "format/GiveWay.h"
#include "plans/BudgetCounting.h"
#include "plans/Budgets.h"
#include "transactions/Scheduler.h"
#include "transactions/TransactionIndex.h"
#include "transactions/Transactions.h"
#include "transactions/VisibleTransactions.h"

namespace moxel {

namespace {

// Row kind of a period of the history; its id is the period key.
constexpr int64_t kPeriodRow = 9;

// Numeric cells of the history's rows.
namespace HistoryColumn {
constexpr int32_t kScale = 1;       // root: the largest amount listed
constexpr int32_t kFirstDay = 400;  // period: its first day; transaction: its date
constexpr int32_t kLastDay = 417;
// period: its plan plus the remainder carried in from the period before
constexpr int32_t kPlanned = 1081;
constexpr int32_t kActual = 403;  // root: the total; transaction: its flow
// period: planned minus actual, negative once more is spent than planned
constexpr int32_t kRemainder = 2056;
// period: actual divided by planned, 0 when the plan is not positive
constexpr int32_t kRatio = 420;
// transaction: its price, left unset on transfers
constexpr int32_t kPrice = 404;
}  // namespace HistoryColumn

// The first and the last day of period `key` of the kind, as TDateTime values.
std::pair<double, double> periodBounds(int32_t kind, int32_t key) {
    // Year keys are the year itself, quarter keys are year * 4 + quarter and month keys year * 12
    // + month, with quarters and months counted from 0. Quarter key 8097 gives 2024 and quarter 1,
    // so months 3 to 5, April to June; month key 24290 gives 2024 and month 2, March.
    int64_t year = key;
    int firstMonth = 0;
    int lastMonth = 11;
    if (kind == 3) {
        year = floorDiv(key, 4);
        firstMonth = static_cast<int>(3 * floorMod(key, 4));
        lastMonth = firstMonth + 2;
    } else if (kind != 4) {
        year = floorDiv(key, 12);
        firstMonth = lastMonth = static_cast<int>(floorMod(key, 12));
    }
    const auto y = static_cast<uint16_t>(year);
    // The leap year test picks the table row, so a period that ends in February closes on the 28th
    // or the 29th.
    const int lastDay = DayTime::daysInMonth[DayTime::isLeapYear(y)][lastMonth];
    return {DayTime::toDateTime(DayTime::fromDate(y, static_cast<uint16_t>(firstMonth), 1)),
            DayTime::toDateTime(DayTime::fromDate(y, static_cast<uint16_t>(lastMonth),
                                                  static_cast<uint16_t>(lastDay)))};
}

}  // namespace

std::shared_ptr<Node> Budgets::buildHistory(int64_t budgetId, int32_t intervalKind, int32_t endDay,
                                            Amortization amortization,
                                            Transactions::Placement alternativeDate) {
    // This copy only supplies the end day for the scheduler; readHistory fetches the budget again
    // under the lock.
    const Budget budget = getBudget(budgetId);
    // A change: the due occurrences are stored before the read.
    collaborators_.scheduler->generateTransactions(budget.hasEndDay ? budget.endDay : endDay,
                                                   Scheduler::Templates::kAll);
    // Taken only once the scheduler has finished storing, and held until readHistory returns,
    // since that method relies on its caller's lock.
    const auto lock = storage_->readLock();
    return readHistory(budgetId, intervalKind, endDay, amortization, alternativeDate);
}

std::shared_ptr<Node> Budgets::readHistory(int64_t budgetId, int32_t intervalKind, int32_t endDay,
                                           Amortization amortization,
                                           Transactions::Placement alternativeDate) {
    Transactions& transactions = *collaborators_.transactions;
    Accounts& accounts = *collaborators_.accounts;
    auto budget = std::make_shared<Budget>(getBudget(budgetId));
    // A budget without a first day has no lower bound, so every earlier transaction qualifies by
    // date.
    const int32_t from =
        budget->hasBeginDay ? budget->beginDay : std::numeric_limits<int32_t>::min();
    // The budget's own last day wins even when it is later than endDay; the listing further down
    // stops at the earlier of the two.
    const int32_t to = budget->hasEndDay ? budget->endDay : endDay;
    const auto future = collaborators_.scheduler->futureOccurrences(to, Scheduler::Templates::kAll);

    const PeriodKeys key(*storage_, intervalKind);
    const int multiplier = budgeting::plannedMultiplier(intervalKind);
    budgeting::BudgetCounter counter(*budget, transactions, accounts, accounts.VisibleIds(),
                                     *collaborators_.currencies);
    auto root = std::make_shared<Node>(budget);
    double& total = root->numberCells[HistoryColumn::kActual];

    // The budget's accounts' rows within its days, each transaction once: a transfer between
    // two of them under the lower one. An alternative date can place any row within the days.
    struct Listed {
        std::shared_ptr<Transaction> transaction;
        double flow;
    };
    std::vector<Listed> list;
    TransactionViewRights rights(*storage_);
    // Stored rows and future occurrences pass through the same tests here: day within the budget,
    // right to view, then the counter's rules. The flow is worked out before counts() because that
    // decision depends on it, and is kept so the filing loop need not compute it again.
    auto take = [&](const std::shared_ptr<Transaction>& t) {
        const int32_t day = effectiveDay(*t, alternativeDate);
        if (day < from || day > to || !rights.mayView(t))
            return;
        const double flow = counter.flow(*t);
        if (!counter.counts(t, flow))
            return;
        list.push_back({t, flow});
    };
    const TransactionIndex& index = transactions.accountIndex();
    for (int64_t account : counter.accounts()) {
        const TransactionIndex::Rows& rows = index.rowsOf(account);
        const auto [begin, end] = alternativeDate == Transactions::Placement::kByDate
                                      ? TransactionIndex::within(rows, from, to)
                                      : std::pair(rows.cbegin(), rows.cend());
        for (auto row = begin; row != end; ++row) {
            format::giveWayStep();
            // Without this test a transfer between two counted accounts would be met once under
            // each and summed twice.
            if (!counter.leftToOtherAccount(*row->transaction, account))
                take(row->transaction);
        }
    }
    // These occurrences come as one list rather than per account, so each is met once and only
    // needs to touch one of the budget's accounts.
    for (const auto& t : future) {
        if (counter.touches(*t))
            take(t);
    }

    // Ordered by key, so that begin() is the earliest period with a row when the first listed
    // period is chosen. Rows are made on first use, with id 0 until the last loop sets it.
    std::map<int32_t, std::shared_ptr<Node>> periods;
    auto periodRow = [&](int32_t k) -> Node& {
        auto& row = periods[k];
        if (!row)
            row = std::make_shared<Node>(kPeriodRow, 0);
        return *row;
    };
    // Rows join their periods in this order, so sorting the whole list once also sorts the
    // children of each period. Ties keep the order in which they were gathered.
    std::stable_sort(list.begin(), list.end(), [](const Listed& a, const Listed& b) {
        format::giveWayStep();
        return Transaction::before(*a.transaction, *b.transaction);
    });
    for (const auto& [t, flow] : list) {
        auto row = std::make_shared<Node>(t);
        // An uncleared transaction that the budget leaves out is still listed under its period,
        // but gets no flow cell and adds nothing to the sums.
        row->unchecked = t->state.status == kStatusUncleared && counter.leavesOutUncleared();
        row->numberCells[HistoryColumn::kFirstDay] = DayTime::toDateTime(t->date);
        if (!t->isTransfer())
            row->numberCells[HistoryColumn::kPrice] = t->price();
        const int32_t day = effectiveDay(*t, alternativeDate);
        if (!row->unchecked) {
            row->numberCells[HistoryColumn::kActual] = flow;
            // Receives either the whole value once or, through amortize, one share at a time with
            // the day it belongs to. A share may open a period that has no transaction of its own.
            auto file = [&](int32_t d, double share) {
                periodRow(key(d)).numberCells[HistoryColumn::kActual] += share;
                total += share;
            };
            const double value = counter.value(flow);
            if (amortization == Amortization::kSpread && t->amortization() != 0)
                budgeting::amortize(value, day, t->amortization(), file);
            else
                file(day, value);
        }
        // The row hangs under the period of its effective day alone, even when its amount is
        // spread over several.
        periodRow(key(day)).children.push_back(std::move(row));
    }

    const int32_t last =
        key(budget->hasEndDay && budget->endDay < endDay ? budget->endDay : endDay);
    // Without a first day the listing starts at endDay's period and is pulled back to the earliest
    // period that holds a transaction or a share.
    int32_t first = key(budget->hasBeginDay ? budget->beginDay : endDay);
    if (!periods.empty())
        first = std::min(first, periods.begin()->first);
    // Caps the listing at kMaxPeriods + 1 rows, both ends included; the subtraction is done in 64
    // bits so that a very low key cannot overflow. If first still lies after last, no period is
    // listed.
    first = static_cast<int32_t>(std::max<int64_t>(first, int64_t{last} - budgeting::kMaxPeriods));
    double carry = 0.0;
    double& scale = root->numberCells[HistoryColumn::kScale];
    for (int32_t k = first; k <= last; ++k) {
        Node& period = periodRow(k);
        period.id = k;
        auto& cells = period.numberCells;
        // std::tie holds references to both cells at once, so the cell container must keep
        // references valid while it inserts.
        std::tie(cells[HistoryColumn::kFirstDay], cells[HistoryColumn::kLastDay]) =
            periodBounds(intervalKind, k);
        // The carry starts at 0 in the first listed period. With carrying on, a plan of 100 and 70
        // spent leaves 30, so the next plan of 100 shows 130; spending 120 instead carries -20 and
        // shows 80.
        const double planned = budgeting::plannedAmount(*budget, k, multiplier) + carry;
        const double actual = cells[HistoryColumn::kActual];
        cells[HistoryColumn::kPlanned] = planned;
        cells[HistoryColumn::kRemainder] = planned - actual;
        // The test keeps a zero or negative plan, which a carried overspend can produce, out of
        // the division.
        cells[HistoryColumn::kRatio] = planned > 0 ? actual / planned : 0.0;
        scale = std::max({scale, planned, actual});
        if (budget->carryRemainder)
            carry = planned - actual;
        root->children.push_back(periods[k]);
    }
    return root;
}

}  // namespace moxel
