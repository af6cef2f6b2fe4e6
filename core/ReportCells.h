#pragma once

// What the report computations share: the previous interval, period cells, the carry of running
// totals over periods, the total row. Internal to the reports.

#include <cstdint>
#include <memory>
#include <utility>

#include "Node.h"
#include "Reports.h"
#include "TimeInterval.h"
#include "Transaction.h"

namespace moxel::reportcells {

using Pair = std::pair<double, double>;

// The first day of the interval of the same shape before startDay..endDay.
inline int32_t previousStart(int32_t startDay, int32_t endDay) {
    TimeInterval previous = TimeInterval::fromDays(startDay, endDay);
    previous.previous();
    return previous.startDay();
}

// Whether the transaction counts under the uncleared rule.
inline bool counted(const Transaction& t, bool countUncleared) {
    return countUncleared || t.state.status != kStatusUncleared;
}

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

// Counts an amount and its quantity, dated `day` in period `key`, into the row. The previous
// interval's cells take what lies before the start day (in the sum modes from the previous
// start); in balance mode cells 403 and 402 run on over every day up to the end day and the
// period cell takes them, in the sum modes they and the period cell sum the interval's days.
inline void countInto(Node& row, double amount, double quantity, int32_t day, int key,
                      const Span& span) {
    auto& cells = row.numberCells;
    if (day < span.startDay && (span.balanceMode || day >= span.previousStart)) {
        cells[ReportColumn::kPreviousAmount] += amount;
        cells[ReportColumn::kPreviousQuantity] += quantity;
    }
    if (day > span.endDay || (!span.balanceMode && day < span.startDay))
        return;
    double& total = cells[ReportColumn::kAmount];
    double& totalQuantity = cells[ReportColumn::kQuantity];
    total += amount;
    totalQuantity += quantity;
    if (!span.balanceMode)
        addToPeriod(row, key, amount, quantity);
    else if (span.periodsBeforeStart || day >= span.startDay)
        row.pairCells[key] = Pair{total, totalQuantity};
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
