#include "reports/Reports.h"

#include <list>
#include <stdexcept>
#include <vector>

#include "accounts/Category.h"
#include "base/FloorDivision.h"
#include "reports/ReportCells.h"
#include "store/DBSettings.h"

namespace moxel {

Reports::Reports(std::shared_ptr<Storage> storage, Collaborators collaborators)
    : Interface(std::move(storage)), collaborators_(std::move(collaborators)) {
    if (!collaborators_.transactions || !collaborators_.categories || !collaborators_.accounts ||
        !collaborators_.currencies || !collaborators_.loans)
        throw std::logic_error("Reports built without one of its collections");
}

int Reports::firstDayOfWeekOf(const Storage& storage) {
    // Read straight from the entry: the settings collection's cache is not safe to fill from a
    // worker thread that only holds the read lock.
    auto settings = std::dynamic_pointer_cast<const DBSettings>(
        storage.getEntry(EntryType::kDatabaseSettings, FixedId::kDatabaseSettings));
    return settings ? settings->firstDayOfWeek : 0;
}

int Reports::periodKey(int periodKind, DayTime date) const {
    return periodKeyOf(periodKind, date.days, periodKind == kWeek ? firstDayOfWeek() : 0);
}

int Reports::periodKeyOf(int periodKind, int32_t days, int firstDayOfWeek) {
    const DayTime date(days, 0);
    switch (periodKind) {
        case kWeek: {
            // Days back to the week's first day: always 0 to 6 steps, whatever was stored.
            const int64_t back =
                floorMod(int64_t{DayTime::weekday(date)} - floorMod(firstDayOfWeek, 7), 7);
            // Rounded down, so that the weeks on both sides of day 0 keep distinct keys.
            return static_cast<int>(floorDiv(int64_t{days} - back, 7));
        }
        case kMonth:
            return DayTime::year(date) * 12 + DayTime::month(date);
        case kQuarter:
            return DayTime::year(date) * 4 + DayTime::quarter(date);
        case kYear:
            return DayTime::year(date);
        default:
            return days;
    }
}


void Reports::flipSigns(const std::shared_ptr<Node>& row) {
    auto flip = [](Node& r) {
        for (auto&& [tag, value] : r.numberCells) {
            if (tag != ReportColumn::kPreviousQuantity && tag != ReportColumn::kQuantity &&
                value != 0)
                value = -value;
        }
        for (auto&& [key, cell] : r.pairCells) {
            if (cell.first != 0)
                cell.first = -cell.first;
        }
    };
    // A report flips each of its many leaf rows: those need no list of rows to come.
    if (row->children.empty()) {
        flip(*row);
        return;
    }
    std::vector<Node*> pending{row.get()};
    while (!pending.empty()) {
        Node* r = pending.back();
        pending.pop_back();
        flip(*r);
        for (const auto& child : r->children) pending.push_back(child.get());
    }
}

namespace {

// One row on the walk of completeTree: its children are taken in one by one as they finish.
struct CompletionFrame {
    Node* row;
    Node::Children::iterator next;
    Node::Ptr own;  // the own-amounts row, when the row has children and period cells
    double negative = 0;
    double positive = 0;
};

CompletionFrame enterRow(Node* row) {
    CompletionFrame frame{row, row->children.begin(), nullptr};
    if (!row->children.empty() && !row->pairCells.empty()) {
        frame.own = std::make_shared<Node>(std::make_shared<Category>());
        frame.own->numberCells = row->numberCells;
        frame.own->pairCells = row->pairCells;
    }
    const double amount = row->numberCells[ReportColumn::kAmount];
    if (amount < 0)
        frame.negative = -amount;
    if (amount > 0)
        frame.positive = amount;
    return frame;
}

void finishRow(CompletionFrame& frame) {
    Node& row = *frame.row;
    if (!row.children.empty() && frame.own && !frame.own->pairCells.empty())
        row.children.push_back(frame.own);
    for (const auto& child : row.children) {
        double& share = child->numberCells[ReportColumn::kShare];
        share = 0;
        const double amount = child->numberCells[ReportColumn::kAmount];
        if (frame.negative > 0 && amount < 0)
            share = amount / frame.negative;
        if (frame.positive > 0 && amount > 0)
            share = amount / frame.positive;
    }
    reportcells::setPrices(row);
    row.unchecked = row.pairCells.empty() ? 1 : 0;
}

}  // namespace

void Reports::completeTree(const std::shared_ptr<Node>& root, RowsShown shown) {
    std::vector<CompletionFrame> stack;
    stack.push_back(enterRow(root.get()));
    while (true) {
        if (stack.back().next != stack.back().row->children.end()) {
            Node* child = stack.back().next->get();
            stack.push_back(enterRow(child));
            continue;
        }
        finishRow(stack.back());
        stack.pop_back();
        if (stack.empty())
            return;

        // Take the finished child into its parent.
        CompletionFrame& parent = stack.back();
        const Node& child = **parent.next;
        if (shown == RowsShown::kRelevant && child.pairCells.empty() &&
            child.numberCells.count(ReportColumn::kPreviousAmount) == 0) {
            parent.next = parent.row->children.erase(parent.next);
            continue;
        }
        for (const auto& [key, cell] : child.pairCells)
            reportcells::addToPeriod(*parent.row, key, cell.first, cell.second);
        for (const auto& [tag, value] : child.numberCells) parent.row->numberCells[tag] += value;
        const double amount = child.numberCells.at(ReportColumn::kAmount);
        if (amount < 0)
            parent.negative -= amount;
        if (amount > 0)
            parent.positive += amount;
        ++parent.next;
    }
}

}  // namespace moxel
