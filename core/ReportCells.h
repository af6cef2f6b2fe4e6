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

// A row that shares the transaction; nothing writes through it.
inline Node::Ptr transactionRow(const std::shared_ptr<const Transaction>& t) {
    return std::make_shared<Node>(std::const_pointer_cast<Transaction>(t));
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

}  // namespace moxel::reportcells
