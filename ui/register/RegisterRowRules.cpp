/*
 * Turns a register row's kind, entry and tagged number cells into the answers that sorting,
 * totals, colours and images are built on. The kind is tested before the entry is cast, so a row
 * whose kind and entry disagree yields null instead of a wrong type. Sorting sends both its
 * comparison and its deciding number through SortTag, and the two must keep agreeing. Nothing is
 * remembered between calls.
 */
#include "ui/register/RegisterRowRules.h"

#include <typeinfo>
#include <unordered_set>

#include "accounts/Categories.h"
#include "base/DayTime.h"
#include "rows/ColumnTag.h"
#include "rows/RowCells.h"
#include "transactions/TransactionRow.h"
#include "ui/pickers/PickerRows.h"

namespace RegisterRows {

bool IsTransaction(const moxel::Node& row) {
    return row.kind == moxel::EntryType::kTransaction;
}
bool IsSplit(const moxel::Node& row) {
    return row.kind == moxel::EntryType::kSplit;
}
bool IsClassifier(const moxel::Node& row) {
    return row.kind == moxel::EntryType::kCategory;
}

std::shared_ptr<moxel::Transaction> TransactionOf(const moxel::Node& row) {
    return IsTransaction(row) ? std::dynamic_pointer_cast<moxel::Transaction>(row.entry) : nullptr;
}
// Matches the exact class, so an entry of a class derived from Transaction gives null here
// although TransactionOf would return it. The pointer is borrowed from row.entry and must not
// outlive it.
const moxel::Transaction* TransactionEntry(const moxel::Node& row) {
    const moxel::Storage::Entry* entry = row.entry.get();
    return IsTransaction(row) && entry && typeid(*entry) == typeid(moxel::Transaction)
               ? static_cast<const moxel::Transaction*>(entry)
               : nullptr;
}
std::shared_ptr<moxel::Split> SplitOf(const moxel::Node& row) {
    return IsSplit(row) ? std::dynamic_pointer_cast<moxel::Split>(row.entry) : nullptr;
}

// A row of another kind, or one without a split entry, counts as cleared.
uint8_t SplitStatus(const moxel::Node& row) {
    auto split = SplitOf(row);
    return split ? split->memberStatus : uint8_t(moxel::kStatusCleared);
}

bool IsOccurrence(const moxel::Node& row) {
    auto t = TransactionOf(row);
    return t && t->templateId() != 0;
}

int64_t StoredIdOf(const moxel::Node& row) {
    auto t = TransactionOf(row);
    return t && t->templateId() != 0 ? t->templateId() : row.id;
}

// Counts whole days from 1 January 1970 and drops the time of day: a day part of 31 gives 1
// February 1970.
QDate DateOf(double dateTime) {
    return QDate(1970, 1, 1).addDays(moxel::DayTime::fromDateTime(dateTime).days);
}

// A missing cell and a stored zero look the same here; code that must tell them apart uses
// numberCells.get, which gives null for a missing one.
double NumberCell(const moxel::Node& row, int tag) {
    auto it = row.numberCells.find(tag);
    return it == row.numberCells.end() ? 0 : it->second;
}

int64_t ClassifierKind(moxel::Categories& categories, int64_t id) {
    const std::vector<int64_t> chain = categories.ancestorChain(id);
    return chain.empty() ? 0 : chain.back();
}

int CompareRowTexts(std::string_view a, std::string_view b) {
    return PickerRows::CompareNames(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                    QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
}

namespace {
// The balance and running total columns sort exactly as the date column does.
int SortTag(int tag) {
    return tag == moxel::ColumnTag::kBalance || tag == moxel::ColumnTag::kRunningTotal
               ? moxel::ColumnTag::kDate
               : tag;
}
}  // namespace

kit::RowOrder RegisterRowOrder() {
    kit::RowOrder order;
    order.compare = [](const moxel::Node& a, const moxel::Node& b, int tag) {
        return moxel::RowCells::Compare(a, b, SortTag(tag), CompareRowTexts);
    };
    // Kinds numbered below kDateGroup are pinned under every column. A date group is pinned too,
    // unless the effective sort column is the date, which through SortTag includes the balance and
    // the running total.
    order.pinned = [](const moxel::Node& row, int tag) {
        return row.kind < moxel::RowKind::kDateGroup ||
               (row.kind == moxel::RowKind::kDateGroup && SortTag(tag) != moxel::ColumnTag::kDate);
    };
    return order;
}

// Rows that are not pinned are no rows Compare holds equal to every row: two with numbers
// compare by them.
kit::RowNumber RegisterRowNumber() {
    // Must use the same SortTag as the comparison, or the number would order rows differently from
    // Compare.
    return [](const moxel::Node& row, int tag) { return row.numberCells.get(SortTag(tag)); };
}

SelectionTotals CountSelection(const std::vector<moxel::Node*>& rows) {
    auto counts = [](const moxel::Node& row) {
        return row.kind == moxel::EntryType::kCategory || row.kind == moxel::EntryType::kSplit ||
               row.kind == moxel::EntryType::kTransaction;
    };
    // Only a row with rows below it can hold another: a selection of plain transaction rows
    // looks nothing up.
    std::unordered_set<const moxel::Node*> counted;
    // First pass: collect the selected rows that could contain others, so that the result does not
    // depend on the order of the selection.
    for (const moxel::Node* row : rows)
        if (counts(*row) && (!row->children.empty() || !row->visibleChildren.empty()))
            counted.insert(row);
    SelectionTotals totals;
    for (const moxel::Node* row : rows) {
        if (!counts(*row))
            continue;
        // Any counted ancestor rules the row out, not just its direct parent. With a split of 100
        // and its members of 60 and 40 all selected, the total is 100, not 200.
        bool above = false;
        // A parent chain is as deep as the groups; a loop stops at the row itself.
        for (const moxel::Node* up = row->parent; up && up != row && !above && !counted.empty();
             up = up->parent)
            above = counted.count(up) != 0;
        if (above)
            continue;
        totals.amount += NumberCell(*row, moxel::ColumnTag::kAmount);
        totals.quantity += NumberCell(*row, moxel::ColumnTag::kQuantity);
    }
    return totals;
}

bool ConvertedWithoutRate(const moxel::Node& row, int tag) {
    namespace Tag = moxel::ColumnTag;
    // The marks are a bit set kept in a number cell; a row without the cell has no marks.
    const double* cell = row.numberCells.get(moxel::RegisterCell::kWithoutRate);
    const auto marks = cell ? static_cast<uint8_t>(*cell) : uint8_t{0};
    switch (tag) {
        case Tag::kBalance:
            return (marks & moxel::WithoutRate::kBalance) != 0;
        case Tag::kRunningTotal:
            return (marks & moxel::WithoutRate::kRunningTotal) != 0;
        case Tag::kAmount:
        case Tag::kSourceAmount:
        case Tag::kDestinationAmount:
        case Tag::kTax:
        case Tag::kAmountAfterTax:
            return !IsTransaction(row) && (marks & moxel::WithoutRate::kAmounts) != 0;
        default:
            return false;
    }
}

uint32_t CurrenciesWithoutRate(const moxel::Node& row, int tag) {
    namespace Tag = moxel::ColumnTag;
    if (!ConvertedWithoutRate(row, tag))
        return 0;
    const int32_t cellTag = tag == Tag::kBalance ? moxel::RegisterCell::kBalanceWithoutRate
                            : tag == Tag::kRunningTotal
                                ? moxel::RegisterCell::kRunningTotalWithoutRate
                                : moxel::RegisterCell::kAmountsWithoutRate;
    const double* cell = row.numberCells.get(cellTag);
    // A double holds any 32-bit mask exactly, so the cast back loses no bit.
    return cell ? static_cast<uint32_t>(*cell) : 0;
}

// The order of the tests decides: an unchecked row is faint whatever its figures. The share column
// takes the sign of the amount, not its own, and a zero keeps the plain text colour.
CellColor ColorOf(const moxel::Node& row, int tag) {
    if (row.unchecked)
        return CellColor::kFaint;
    if ((tag == moxel::ColumnTag::kAmount || tag == moxel::ColumnTag::kShare) &&
        NumberCell(row, moxel::ColumnTag::kAmount) > 0)
        return CellColor::kPositive;
    if ((tag == moxel::ColumnTag::kBalance || tag == moxel::ColumnTag::kRunningTotal) &&
        NumberCell(row, tag) < 0)
        return CellColor::kNegative;
    return CellColor::kText;
}

// The clock is tested first, so an occurrence shows it even when its status is reconciled. The
// result is a string literal and never null.
const char* DescriptionImage(const moxel::Node& row) {
    if (auto t = TransactionOf(row)) {
        if (t->templateId() != 0)
            return "clock";
        // Inside a split the header shows the mark; elsewhere, at the top too, the row does.
        const bool member = row.parent && IsSplit(*row.parent);
        return !member && t->state.status == moxel::kStatusReconciled ? "reconciled" : "";
    }
    if (IsSplit(row) && SplitStatus(row) == moxel::kStatusReconciled)
        return "reconciled";
    return "";
}

}  // namespace RegisterRows
