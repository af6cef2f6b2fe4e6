// The cash-flow report and the profit-and-loss table.

#include <algorithm>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

#include "accounts/Categories.h"
#include "accounts/RateMemo.h"
#include "base/FloorDivision.h"
#include "reports/PeriodKeys.h"
#include "reports/ReportCells.h"
#include "reports/Reports.h"
#include "transactions/Transactions.h"

namespace moxel {

using namespace reportcells;

namespace {

// From the earliest transaction on, however early it is dated.
constexpr int32_t kFromTheFirst = std::numeric_limits<int32_t>::min();

// The first day of the month (year * 12 + month), quarter (year * 4 + quarter) or year of a
// profit-and-loss column key; the earliest day there is for a year no date can carry.
int32_t firstDayOfPeriod(int periodKind, int key) {
    const int divisor = periodKind == Reports::kMonth ? 12 : periodKind == Reports::kQuarter ? 4 : 1;
    const int64_t year = floorDiv(int64_t{key}, divisor);
    const int64_t part = floorMod(int64_t{key}, divisor);
    const int64_t month = periodKind == Reports::kQuarter ? part * 3 : part;
    if (year < 1 || year > 9999)
        return kFromTheFirst;
    return DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), 1).days;
}

}  // namespace

std::shared_ptr<Node> Reports::cashFlow(int64_t currency, int32_t fromDay, int32_t toDay,
                                        const FilterList& filters, int periodKind,
                                        TransactionRows withTransactionRows) {
    auto lock = storage_->readLock();
    auto balance = std::make_shared<Node>(ReportRow::kBalance, 3);
    auto income = std::make_shared<Node>(RowKind::kIncomeGroup, 1);
    auto expenses = std::make_shared<Node>(RowKind::kExpensesGroup, 2);
    auto flow = std::make_shared<Node>(ReportRow::kCashFlow, 4);
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);

    {
        const auto& transactions = collaborators_.transactions;
        const bool excludeUncleared = transactions->excludeUncleared(filters);
        TimeInterval previous = TimeInterval::fromDays(fromDay, toDay);
        previous.previous();
        const int32_t previousStart = previous.startDay();
        const int32_t previousEnd = previous.endDay();
        FilterMap exclusion;
        FilterMap inclusion;
        transactions->splitFilter(filters, exclusion, inclusion);
        FilterList accountFilter;
        for (const FilterItem& item : filters) {
            if (item.kind == FilterKind::kAccount)
                accountFilter.push_back(item);
        }
        const PeriodKeys periodOf(*storage_, periodKind);
        const OpeningBalances openings(*collaborators_.accounts, *collaborators_.loans);

        auto& balanceCells = balance->numberCells;
        // The period cells count into tallies, and the balance's current cell is kept at hand,
        // so that a transaction mostly looks up no cell.
        Tally flowTally;
        Tally incomeTally;
        Tally expensesTally;
        flowTally.row = flow;
        incomeTally.row = income;
        expensesTally.row = expenses;
        Pair* balanceCell = nullptr;
        int balanceKey = 0;

        // Nothing before the previous interval counts but the balance and the quantities it
        // leaves: those come from the kept sums where they can, and the walk starts there.
        // Periods before it then carry no cells of their own, but for the last one with a
        // transaction, whose balance the periods after it carry.
        const int32_t walkFrom = std::min(previousStart, fromDay);
        Transactions::RunningOpening opening;
        const bool opened = walkFrom != kFromTheFirst && walkFrom <= toDay &&
                            transactions->readRunningOpening(walkFrom, accountFilter, opening);
        RateMemo rate(*collaborators_.currencies, currency);
        const bool leaveOutUncleared = transactions->excludeUncleared(accountFilter);
        // The balance in the display currency on the day: each currency's amount at that day's
        // rate, the rates looked up once a day.
        ConvertedBalances balanceAt(opening.balances, rate);
        if (opened && opening.any) {
            const double before = balanceAt(opening.lastDay);
            balanceCells[ReportColumn::kAmount] = before;
            balanceCells[ReportColumn::kQuantity] = opening.quantity;
            balance->pairCells[periodOf(opening.lastDay)] = Pair{before, opening.quantity};
            balanceCells[ReportColumn::kPreviousAmount] = before;
            balanceCells[ReportColumn::kPreviousQuantity] = opening.quantity;
        }
        // The balance after the row: the walk's own, or, walked from the opening, the opening's
        // amounts moved by the row's sides in the selected accounts.
        auto balanceAfter = [&](const TransactionRow& listed) {
            if (!opened)
                return listed.balance;
            const Transaction& t = *listed.entry;
            if (t.state.status != kStatusUncleared || !leaveOutUncleared) {
                if (auto source = opening.accounts.find(t.sourceAccountId);
                    source != opening.accounts.end())
                    opening.balances[source->second] -= t.sourceAmount;
                if (auto destination = opening.accounts.find(t.destinationAccountId);
                    destination != opening.accounts.end())
                    opening.balances[destination->second] += t.destinationAmount;
            }
            return balanceAt(t.date.days);
        };

        auto take = [&](const TransactionRow& listed) {
            const Transaction& t = *listed.entry;
            const int32_t day = t.date.days;
            const double q = t.quantity();
            const double a = listed.amount;
            const int key = periodOf(day);
            const double balanceNow = balanceAfter(listed);

            balanceCells[ReportColumn::kAmount] = balanceNow;
            balanceCells[ReportColumn::kQuantity] += q;
            if (!balanceCell || key != balanceKey) {
                balanceCell = &balance->pairCells[key];
                balanceKey = key;
            }
            *balanceCell = Pair{balanceNow, balanceCells[ReportColumn::kQuantity]};
            if (day <= previousEnd) {
                balanceCells[ReportColumn::kPreviousAmount] = balanceNow;
                balanceCells[ReportColumn::kPreviousQuantity] += q;
            }
            if (openings.contains(t))
                return;
            // matchesFilter only reads the transaction.
            if (!Transactions::matchesFilter(std::const_pointer_cast<Transaction>(listed.entry),
                                             exclusion, inclusion))
                return;
            const bool isCounted = !excludeUncleared || t.state.status != kStatusUncleared;
            if (isCounted && day >= previousStart && day <= previousEnd) {
                flow->numberCells[ReportColumn::kPreviousAmount] += a;
                flow->numberCells[ReportColumn::kPreviousQuantity] += q;
                Node& side = a < 0 ? *expenses : *income;
                side.numberCells[ReportColumn::kPreviousAmount] += a < 0 ? -a : a;
                side.numberCells[ReportColumn::kPreviousQuantity] += q;
            }
            if (day < fromDay || day > toDay)
                return;
            if (withTransactionRows == TransactionRows::kListed) {
                Node::Ptr row = transactionRow(listed.entry);
                row->unchecked = t.state.status == kStatusUncleared && excludeUncleared ? 1 : 0;
                flow->children.push_back(std::move(row));
            }
            if (!isCounted)
                return;
            Pair& flowCell = flowTally.period(key);
            flowCell.first += a;
            flowCell.second += q;
            flow->numberCells[ReportColumn::kAmount] += a;
            flow->numberCells[ReportColumn::kQuantity] += q;
            if (a < 0) {
                // The expense row's period cells keep the outflow's sign in both values.
                Pair& cell = expensesTally.period(key);
                cell.first += a;
                cell.second += -q;
                expenses->numberCells[ReportColumn::kAmount] -= a;
                expenses->numberCells[ReportColumn::kQuantity] += q;
            } else {
                Pair& cell = incomeTally.period(key);
                cell.first += a;
                cell.second += q;
                income->numberCells[ReportColumn::kAmount] += a;
                income->numberCells[ReportColumn::kQuantity] += q;
            }
        };
        if (opened)
            transactions->readQueryRows(currency, walkFrom, toDay, accountFilter,
                                        Transactions::Placement::kByDate,
                                        Transactions::RowTotals::kAmounts, take);
        else
            transactions->readQueryRows(currency, kFromTheFirst, toDay, accountFilter,
                                        Transactions::Placement::kByDate,
                                        Transactions::RowTotals::kRunning, take);
        for (const Tally* tally : {&flowTally, &incomeTally, &expensesTally})
            addPeriodsInto(*tally);

        // The balance over the periods of the interval: one without transactions shows the
        // balance at the end of the period before it.
        if (fromDay <= toDay) {
            const int firstKey = periodOf(fromDay);
            auto before = balance->pairCells.lower_bound(firstKey);
            double carried =
                before == balance->pairCells.begin() ? 0 : std::prev(before)->second.first;
            const int lastKey = periodOf(toDay);
            for (int64_t k = firstKey; k <= lastKey; ++k) {
                auto [cell, fresh] =
                    balance->pairCells.try_emplace(static_cast<int>(k), carried, 0);
                if (!fresh)
                    carried = cell->second.first;
            }
        }
    }
    setPrices(*income);
    setPrices(*expenses);

    root->children = {balance, income, expenses, flow};
    return root;
}

std::shared_ptr<Node> Reports::profitAndLoss(
    int64_t /*rowId*/, int64_t dimension, int32_t endDay, int64_t currency,
    const FilterList& filters, int periodKind, int historyDepth, PeriodColumns& columns,
    IncomeAndExpenses splitIncomeAndExpenses, PreviousYear compareWithPreviousYear,
    Amortization amortize, Transactions::Placement placement) {
    auto lock = storage_->readLock();
    if (periodKind != kMonth && periodKind != kQuarter)
        periodKind = kYear;
    const bool compare = compareWithPreviousYear == PreviousYear::kCompared && periodKind != kYear;

    // The columns, newest first; in compare mode each followed by the same period a year before.
    columns.clear();
    std::set<int> keys;
    const DayTime end(endDay, 0);
    int y = DayTime::year(end);
    int q = DayTime::quarter(end);
    int m = DayTime::month(end);
    auto keyOf = [&](int year) {
        return periodKind == kMonth ? 12 * year + m : periodKind == kQuarter ? 4 * year + q : year;
    };
    for (int i = 0; i < historyDepth; ++i) {
        const int key = keyOf(y);
        columns.emplace_back(key, columns.empty() || compare ? 0 : columns.back().first);
        keys.insert(key);
        if (compare) {
            columns.emplace_back(keyOf(y - 1), key);
            keys.insert(keyOf(y - 1));
        }
        if (periodKind == kMonth) {
            m = m == 0 ? 11 : m - 1;
            y -= m == 11 ? 1 : 0;
        } else if (periodKind == kQuarter) {
            q = q == 0 ? 3 : q - 1;
            y -= q == 3 ? 1 : 0;
        } else {
            --y;
        }
    }

    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    auto incomeGroup = std::make_shared<Node>(RowKind::kIncomeGroup, 0);
    auto secondGroup = std::make_shared<Node>(splitIncomeAndExpenses == IncomeAndExpenses::kSplit
                                                  ? RowKind::kExpensesGroup
                                                  : ReportRow::kIncomeAndExpenses,
                                              0);
    auto total = std::make_shared<Node>(ReportRow::kTotal, 0);
    const auto& transactions = collaborators_.transactions;
    const auto& categories = collaborators_.categories;
    if (!keys.empty()) {
        const Uncleared uncleared = unclearedRule(transactions->excludeUncleared(filters));
        std::map<int64_t, Node::Ptr> incomeRows = categories->nodeMap();
        std::map<int64_t, Node::Ptr> expenseRows = categories->nodeMap();
        const int newestKey = *keys.rbegin();
        const PeriodKeys periodOf(*storage_, periodKind);
        const OpeningBalances openings(*collaborators_.accounts, *collaborators_.loans);

        // Which keys are columns, by their offset from the oldest; the cells count into tallies
        // and reach the rows once at the end.
        const int oldestKey = *keys.begin();
        std::vector<char> isColumn(static_cast<size_t>(newestKey - oldestKey) + 1, 0);
        for (int key : keys) isColumn[static_cast<size_t>(key - oldestKey)] = 1;
        Tallies incomeTallies(incomeRows, incomeGroup);
        Tallies expenseTallies(expenseRows, secondGroup);
        Tally totalTally;
        totalTally.row = total;

        // The walking threads keep what each transaction brings; the amounts are spread and
        // counted in the walk's order.
        struct Flow {
            double amount;
            int32_t day;
            uint32_t months;
            int64_t id;
            bool incomeSide;
        };
        struct FlowStretch {
            std::vector<Flow> flows;
        };
        auto pick = [&](FlowStretch& stretch, const std::shared_ptr<Transaction>& entry,
                        const TransactionRow& listed) {
            const Transaction& t = *entry;
            if (!counted(t, uncleared) || openings.contains(t))
                return;
            const double flow = listed.amount;
            const bool incomeSide = splitIncomeAndExpenses == IncomeAndExpenses::kSplit &&
                                    t.destinationAccountId != 0 && (!t.isTransfer() || flow >= 0);
            stretch.flows.push_back({flow, effectiveDay(t, placement),
                                     amortize == Amortization::kSpread ? t.amortization() : 0,
                                     t.dimensionId(dimension), incomeSide});
        };
        auto take = [&](const Flow& each) {
            const int32_t day = each.day;
            const double flow = each.amount;
            Tally* target = nullptr;  // found at the first amount that meets a column
            auto add = [&](double x, int key) {
                if (key < oldestKey || key > newestKey ||
                    isColumn[static_cast<size_t>(key - oldestKey)] == 0)
                    return;
                if (!target)
                    target = (each.incomeSide ? incomeTallies : expenseTallies).of(each.id);
                target->period(key).first += x;
                totalTally.period(key).first += x;
            };

            const uint32_t months = each.months;
            if (months == 0) {
                add(flow, periodOf(day));
                return;
            }
            // The first month takes the part of a monthly share that its days from the
            // transaction's on make up; the months after it a share each, and the month after
            // the last the rest. Months past the newest column take nothing that shows, so the
            // spread stops there, however large the stored count.
            const DayTime date(day, 0);
            int year = DayTime::year(date);
            int month = DayTime::month(date);
            const int daysInMonth = DayTime::daysInMonth[DayTime::isLeapYear(year) ? 1 : 0][month];
            const double share = flow / months;
            const double first = share * (daysInMonth - (DayTime::day(date) - 1)) / daysInMonth;
            add(first, periodOf(day));
            for (uint32_t i = 0; i < months; ++i) {
                month = month == 11 ? 0 : month + 1;
                year += month == 0 ? 1 : 0;
                const int32_t next =
                    DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), 1)
                        .days;
                const int key = periodOf(next);
                if (key > newestKey)
                    break;
                add(share - (i == months - 1 ? first : 0), key);
            }
        };
        // A transaction placed by its own date before the oldest column reaches a column only
        // through amortized shares: without them the walk starts at that column's first day.
        const int32_t walkFrom =
            amortize == Amortization::kIgnored && placement == Transactions::Placement::kByDate
                ? firstDayOfPeriod(periodKind, oldestKey)
                : kFromTheFirst;
        walkStretches(
            *transactions, currency, walkFrom, endDay, filters, placement,
            [] { return std::make_unique<FlowStretch>(); }, pick,
            [&](const FlowStretch& stretch) {
                for (const Flow& each : stretch.flows) take(each);
            });
        incomeTallies.addPeriodsAll();
        expenseTallies.addPeriodsAll();
        addPeriodsInto(totalTally);

        incomeGroup->children = categories->buildTree(dimension, incomeRows)->children;
        secondGroup->children = categories->buildTree(dimension, expenseRows)->children;
        completeTree(incomeGroup, RowsShown::kRelevant);
        completeTree(secondGroup, RowsShown::kRelevant);
    }
    if (!incomeGroup->children.empty())
        root->children.push_back(incomeGroup);
    if (!secondGroup->children.empty())
        root->children.push_back(secondGroup);
    root->children.push_back(total);
    return root;
}

}  // namespace moxel
