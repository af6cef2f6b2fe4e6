#pragma once

// What the report computations share: the previous interval, period cells, the carry of running
// totals over periods, the total row. Internal to the reports.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "accounts/Accounts.h"
#include "base/TimeInterval.h"
#include "reports/OpeningTransactionSource.h"
#include "reports/Reports.h"
#include "rows/Node.h"
#include "transactions/Transaction.h"

namespace moxel::reportcells {

using Pair = std::pair<double, double>;

// The first day of the interval of the same shape before startDay..endDay.
inline int32_t previousStart(int32_t startDay, int32_t endDay) {
    TimeInterval previous = TimeInterval::fromDays(startDay, endDay);
    previous.previous();
    return previous.startDay();
}

// Whether a report counts uncleared transactions (its filters may leave them out).
enum class Uncleared { kLeftOut, kCounted };

inline Uncleared unclearedRule(bool leftOut) {
    return leftOut ? Uncleared::kLeftOut : Uncleared::kCounted;
}

// Whether the transaction counts under the uncleared rule.
inline bool counted(const Transaction& t, Uncleared uncleared) {
    return uncleared == Uncleared::kCounted || t.state.status != kStatusUncleared;
}

// The opening balances of the accounts and the loans' opening transactions, which bring equity
// into the books or take it out: balances count them, income, expense, cash flow and profit
// never do.
class OpeningBalances {
  public:
    OpeningBalances(const Accounts& accounts, const OpeningTransactionSource& loans)
        : ids_(accounts.openingTransactionIds()) {
        ids_.merge(loans.openingTransactionIds());
    }
    bool contains(const Transaction& t) const { return ids_.count(t.id()) != 0; }

  private:
    std::unordered_set<int64_t> ids_;
};

// Adds to the period cell of the key, made as (0, 0) when missing.
inline void addToPeriod(Node& row, int key, double amount, double quantity) {
    Pair& cell = row.pairCells[key];
    cell.first += amount;
    cell.second += quantity;
}

// Running totals over the periods firstKey to lastKey (consecutive keys of one kind): a period
// with a cell of its own passes it on, one without takes the pair carried from before it.
inline void carryForward(Node& row, int firstKey, int lastKey, Pair carried) {
    auto hint = row.pairCells.lower_bound(firstKey);
    for (int64_t k = firstKey; k <= lastKey; ++k) {
        const int key = static_cast<int>(k);
        if (hint != row.pairCells.end() && hint->first == key) {
            carried = hint->second;
        } else {
            hint = row.pairCells.emplace_hint(hint, key, carried);
        }
        ++hint;
    }
}

// The total row (kind -6, id 0) with the root's numeric cells, as the root's last child; none
// when the root has no child.
inline void appendTotalRow(Node& root) {
    if (root.children.empty())
        return;
    auto total = std::make_shared<Node>(ReportRow::kTotal, 0);
    total->numberCells = root.numberCells;
    root.children.push_back(std::move(total));
}

// The price cells from the totals: amount over quantity when the quantity is above 0, else 0;
// the same for the previous interval.
inline void setPrices(Node& row) {
    auto& cells = row.numberCells;
    const double quantity = cells[ReportColumn::kQuantity];
    cells[ReportColumn::kPrice] = quantity > 0 ? cells[ReportColumn::kAmount] / quantity : 0;
    const double previousQuantity = cells[ReportColumn::kPreviousQuantity];
    cells[ReportColumn::kPreviousPrice] =
        previousQuantity > 0 ? cells[ReportColumn::kPreviousAmount] / previousQuantity : 0;
}

// The days and mode of a grouped report.
struct Span {
    Span(int32_t startDay, int32_t endDay, int reportType)
        : previousStart(reportcells::previousStart(startDay, endDay)),
          startDay(startDay),
          endDay(endDay),
          balanceMode(reportType == Reports::kBalance) {}

    int32_t previousStart;
    int32_t startDay;
    int32_t endDay;
    bool balanceMode;
    // Balance mode: whether amounts dated before the start day set period cells too.
    bool periodsBeforeStart = true;
};

// What a grouped report counts for one row while the transactions stream by, written into the
// row's cells once at the end (writeInto), so that no transaction looks up cells.
struct Tally {
    Node::Ptr row;
    double previousAmount = 0.0;
    double previousQuantity = 0.0;
    bool hasPrevious = false;
    double amount = 0.0;
    double quantity = 0.0;
    bool hasTotals = false;
    // The period cells in ascending keys: those before the current one, then the current one,
    // kept beside them while its transactions come (they come by date), so that counting reads
    // no cell elsewhere.
    std::vector<std::pair<int, Pair>> periods;
    bool hasCurrent = false;
    int currentKey = 0;
    Pair current{0, 0};

    // The period's pair, made as (0, 0) when missing.
    Pair& period(int key) {
        if (hasCurrent && key == currentKey)
            return current;
        if (hasCurrent && key > currentKey) {
            periods.emplace_back(currentKey, current);
        } else if (hasCurrent || (!periods.empty() && periods.back().first >= key)) {
            // Out of order: every cell goes into the list.
            if (hasCurrent)
                periods.emplace_back(currentKey, current);
            hasCurrent = false;
            auto at = std::lower_bound(periods.begin(), periods.end(), key,
                                       [](const auto& cell, int k) { return cell.first < k; });
            if (at == periods.end() || at->first != key)
                at = periods.emplace(at, key, Pair{0, 0});
            return at->second;
        }
        hasCurrent = true;
        currentKey = key;
        current = Pair{0, 0};
        return current;
    }
    template <class Visit>
    void forEachPeriod(Visit&& visit) const {
        for (const auto& [key, pair] : periods) visit(key, pair);
        if (hasCurrent)
            visit(currentKey, current);
    }
};

// Counts an amount and its quantity, dated `day` in period `key`, into the tally. The previous
// interval's cells take what lies before the start day (in the sum modes from the previous
// start); in balance mode cells 403 and 402 run on over every day up to the end day and the
// period cell takes them, in the sum modes they and the period cell sum the interval's days.
inline void countInto(Tally& tally, double amount, double quantity, int32_t day, int key,
                      const Span& span) {
    if (day < span.startDay && (span.balanceMode || day >= span.previousStart)) {
        tally.previousAmount += amount;
        tally.previousQuantity += quantity;
        tally.hasPrevious = true;
    }
    if (day > span.endDay || (!span.balanceMode && day < span.startDay))
        return;
    tally.amount += amount;
    tally.quantity += quantity;
    tally.hasTotals = true;
    if (!span.balanceMode) {
        Pair& cell = tally.period(key);
        cell.first += amount;
        cell.second += quantity;
    } else if (span.periodsBeforeStart || day >= span.startDay) {
        tally.period(key) = Pair{tally.amount, tally.quantity};
    }
}

// How a tally's period cells reach its row: added to what the row holds, or set over it (a
// balance is a state, not a sum).
enum class PeriodCells { kAdded, kSet };

// Adds the tally's period cells into its row (or sets them). The keys come in ascending order,
// so each is placed after the last one without a search when the row holds no later cell.
inline void addPeriodsInto(const Tally& tally, PeriodCells mode = PeriodCells::kAdded) {
    auto& cells = tally.row->pairCells;
    tally.forEachPeriod([&](int key, const Pair& pair) {
        Pair& cell = cells.emplace_hint(cells.end(), key, Pair{0, 0})->second;
        if (mode == PeriodCells::kSet) {
            cell = pair;
        } else {
            cell.first += pair.first;
            cell.second += pair.second;
        }
    });
}

// Writes the tally into its row, whose report cells are still empty, as countInto would have
// counted into them.
inline void writeInto(const Tally& tally, const Span& span) {
    auto& cells = tally.row->numberCells;
    if (tally.hasPrevious) {
        cells[ReportColumn::kPreviousAmount] += tally.previousAmount;
        cells[ReportColumn::kPreviousQuantity] += tally.previousQuantity;
    }
    if (tally.hasTotals) {
        cells[ReportColumn::kAmount] += tally.amount;
        cells[ReportColumn::kQuantity] += tally.quantity;
    }
    addPeriodsInto(tally, span.balanceMode ? PeriodCells::kSet : PeriodCells::kAdded);
}

// The tallies of a report's rows by the id that transactions name: the row of that id, or the
// fallback row for an id of none (no tally when the fallback is null). Rows are kept apart: each
// has one tally, whatever number of ids leads to it.
class Tallies {
  public:
    Tallies(const std::map<int64_t, Node::Ptr>& rows, Node::Ptr fallback)
        : rows_(rows), fallback_(std::move(fallback)) {}

    Tally* of(int64_t id) {
        auto [it, fresh] = byId_.try_emplace(id, nullptr);
        if (fresh) {
            auto row = rows_.find(id);
            const Node::Ptr& target = row != rows_.end() ? row->second : fallback_;
            if (target) {
                Tally& tally = byRow_[target.get()];
                tally.row = target;
                it->second = &tally;
            }
        }
        return it->second;
    }
    void writeAll(const Span& span) const {
        for (const auto& [row, tally] : byRow_) writeInto(tally, span);
    }
    // Adds each tally's period cells into its row, for tallies that count period cells alone.
    void addPeriodsAll() const {
        for (const auto& [row, tally] : byRow_) addPeriodsInto(tally);
    }

  private:
    const std::map<int64_t, Node::Ptr>& rows_;
    Node::Ptr fallback_;
    std::unordered_map<int64_t, Tally*> byId_;
    std::unordered_map<const Node*, Tally> byRow_;
};

// An amount counted for a row (by the id transactions name it by), in the order of the walk.
struct Counted {
    double amount;
    double quantity;
    int32_t day;
    int64_t id;
};

// What the threads of walkStretches keep of a stretch of days for most reports.
struct Stretch {
    std::vector<Counted> amounts;
};

// A report's walk over its query rows on several threads (Transactions::readQueryStretches).
// Each stretch of days gets a state of its own from make() (on this thread); the thread that
// walks the stretch hands it each of its rows, take(stretch, entry, row), which may only read
// the transaction and what every thread shares. Then finish(stretch) takes the stretches in the
// order of their days, on this thread: what it adds up is added in readQueryRows' order, however
// many threads walked.
template <class Make, class Take, class Finish>
void walkStretches(Transactions& transactions, int64_t currency, int32_t firstDay, int32_t lastDay,
                   const FilterList& filters, Transactions::Placement placement, Make&& make,
                   Take&& take, Finish&& finish) {
    using State = typename std::invoke_result_t<Make&>::element_type;
    std::vector<std::unique_ptr<State>> stretches;
    transactions.readQueryStretches(
        currency, firstDay, lastDay, filters, placement,
        [&](size_t count) {
            for (size_t k = 0; k < count; ++k) stretches.push_back(make());
        },
        [&](size_t k, const std::shared_ptr<Transaction>& entry, const TransactionRow& row) {
            take(*stretches[k], entry, row);
        });
    for (auto& stretch : stretches) {
        finish(*stretch);
        stretch.reset();
    }
}

// The end of the reports by classifier and by account: the expense report's signs flipped,
// the tree completed and the total row appended when asked for.
inline void finishTree(const Node::Ptr& root, int reportType, RowsShown showAll,
                       TotalRow withTotalRow) {
    if (reportType == Reports::kExpenses)
        Reports::flipSigns(root);
    Reports::completeTree(root, showAll);
    if (withTotalRow == TotalRow::kAppended)
        appendTotalRow(*root);
}

// A row that shares the transaction; nothing writes through it.
inline Node::Ptr transactionRow(const std::shared_ptr<const Transaction>& t) {
    return std::make_shared<Node>(std::const_pointer_cast<Transaction>(t));
}

}  // namespace moxel::reportcells
