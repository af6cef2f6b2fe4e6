// The rows that stand for transactions and split headers in the registers, and the totals of the
// group rows above them.

#include <cmath>
#include <cstdlib>

#include "accounts/Currencies.h"
#include "base/Checksums.h"
#include "transactions/Split.h"
#include "transactions/Splits.h"
#include "transactions/Transactions.h"

namespace moxel {

namespace C = RegisterCell;

namespace {

// An entry stamp (100-ns ticks times 100) in seconds, truncated toward zero.
double stampSeconds(int64_t stamp) {
    return static_cast<double>(stamp / 1'000'000'000);
}

// The six cells a group row sums over its children.
constexpr int32_t kSummed[] = {C::kDestinationAmount, C::kSourceAmount, C::kAmount,
                               C::kQuantity,          C::kTax,          C::kNet};
// The most number cells addTransactionRow sets on a row.
constexpr size_t kRowCells = 16;
// The ones the total row sums over its siblings.
constexpr int32_t kTotalled[] = {C::kAmount, C::kQuantity, C::kTax, C::kNet};

// Whether a visible child counts toward the totals of its row: a marked (uncleared) transaction
// row counts only in a split header or the awaiting-approval group, a marked split header only
// in the awaiting-approval group.
bool counts(const Node& row, const Node& child) {
    if (child.unchecked == 0)
        return true;
    if (child.kind == EntryType::kTransaction)
        return row.kind == EntryType::kSplit || row.kind == RowKind::kAwaitingApprovalGroup;
    if (child.kind == EntryType::kSplit)
        return row.kind == RowKind::kAwaitingApprovalGroup;
    return true;
}

TextCell textOf(std::string text) {
    TextCell cell;
    cell.text = std::move(text);
    return cell;
}

}  // namespace

std::shared_ptr<Node> Transactions::addTransactionRow(
    std::shared_ptr<Node> parentRow, const TransactionRow& transaction,
    DescriptionRows groupByDescription, UnclearedRows markUncleared, int32_t& sequence,
    const std::shared_ptr<CellMemory>& cellMemory) const {
    const Transaction& t = *transaction.entry;
    // The row shares the live stored transaction, as every list of the program does; nothing
    // that holds the row writes into it.
    // A long register makes a row per transaction: made in the build's memory, a row and its
    // counts cost no allocation of their own to make or to free.
    const auto entry = std::const_pointer_cast<Transaction>(transaction.entry);
    auto row = cellMemory ? std::allocate_shared<Node>(SharedCellAllocator<Node>(cellMemory), entry)
                          : std::make_shared<Node>(entry);
    row->unchecked =
        markUncleared == UnclearedRows::kMarked && t.state.status == kStatusUncleared ? 1 : 0;

    // Set in ascending tag order, each at the end of the new row's map: a register makes a row
    // per transaction.
    auto& cells = row->numberCells;
    // Room for every cell a row can get, so that the row's cells cost one block, taken from
    // the build's memory where it has some: a long register makes a hundred thousand rows.
    if (cellMemory)
        cells.useMemory(cellMemory);
    cells.reserve(kRowCells);
    auto put = [&cells](int32_t tag, double value) { cells.emplace_hint(cells.end(), tag, value); };
    const bool transfer = t.isTransfer();
    const bool income = t.sourceAccountId == 0 && t.destinationAccountId != 0;
    const bool inAwaiting = parentRow->kind == RowKind::kAwaitingApprovalGroup;
    put(C::kSequence, sequence++);
    put(C::kDate, DayTime::toDateTime(t.date));
    put(C::kQuantity, transfer ? 1.0 : t.quantity());
    put(C::kAmount, transaction.amount);
    if (!transfer) {
        const double amount = t.sourceAccountId == 0 ? t.destinationAmount : t.sourceAmount;
        put(C::kPrice, t.quantity() > 0 ? amount / t.quantity() : amount);
    }
    if (t.sourceAccountId != 0)
        put(C::kSourceAmount, transaction.sourceAmount);
    if (t.destinationAccountId != 0)
        put(C::kDestinationAmount, transaction.destinationAmount);
    put(C::kTax, transfer ? 0.0 : t.tax());
    put(C::kNet, transaction.amount + (transfer ? 0.0 : income ? -t.tax() : t.tax()));
    put(C::kCreated, stampSeconds(t.createdStamp()));
    put(C::kModified, stampSeconds(t.stamp()));
    if (t.amortization() != 0)
        put(C::kAmortization, static_cast<double>(t.amortization()));
    if (t.hasAlternativeDate())
        put(C::kAlternativeDate, DayTime::toDateTime(t.alternativeDate()));
    if (!inAwaiting) {
        put(C::kRunningTotal, transaction.runningTotal);
        put(C::kBalance, transaction.balance);
    }

    if (groupByDescription == DescriptionRows::kGrouped &&
        parentRow->kind != RowKind::kAwaitingApprovalGroup &&
        parentRow->kind != EntryType::kSplit) {
        auto& siblings = parentRow->children;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            const Node& sibling = **it;
            if (sibling.kind == EntryType::kTransaction && sibling.entry &&
                static_cast<const Transaction&>(*sibling.entry).description == t.description) {
                auto group = std::make_shared<Node>(RowKind::kGroup,
                                                    static_cast<int64_t>(crc64(t.description.view())));
                group->name = t.description;
                group->children.push_back(*it);
                siblings.erase(it);
                siblings.push_front(group);
                parentRow = group;
                break;
            }
            if (sibling.kind == RowKind::kGroup && sibling.name == t.description) {
                parentRow = *it;
                break;
            }
        }
    }
    parentRow->children.push_back(row);
    return row;
}

std::shared_ptr<Node> Transactions::splitParentRow(std::shared_ptr<Node> parentRow,
                                                   const TransactionRow& transaction,
                                                   UnclearedRows markUncleared) const {
    const Transaction& t = *transaction.entry;
    if (t.splitId == 0)
        return parentRow;
    std::shared_ptr<Node> header;
    for (const auto& child : parentRow->children) {
        if (child->kind == EntryType::kSplit && child->id == t.splitId) {
            header = child;
            break;
        }
    }
    if (!header) {
        auto copy = std::make_shared<Split>(splits_->get(t.splitId));
        if (copy->id() == 0)
            copy->setId(t.splitId);
        copy->memberStatus = kStatusReconciled;
        header = std::make_shared<Node>(copy);
        header->numberCells[C::kCreated] = stampSeconds(copy->createdStamp());
        parentRow->children.push_back(header);
    }
    // The header row's own copy carries the merged status: uncleared when any member is, else
    // cleared when any is, else reconciled.
    auto& split = static_cast<Split&>(*header->entry);
    if (t.state.status == kStatusUncleared)
        split.memberStatus = kStatusUncleared;
    if (t.state.status == kStatusCleared && split.memberStatus == kStatusReconciled)
        split.memberStatus = kStatusCleared;
    header->unchecked =
        markUncleared == UnclearedRows::kMarked && split.memberStatus == kStatusUncleared ? 1 : 0;
    double& modified = header->numberCells[C::kModified];
    modified = std::max(modified, stampSeconds(t.stamp()));
    if (parentRow->kind != RowKind::kAwaitingApprovalGroup)
        header->numberCells[C::kBalance] = transaction.balance;
    header->numberCells[C::kDate] = DayTime::toDateTime(t.date);
    return header;
}

void Transactions::fillRowCells(const std::shared_ptr<Node>& row, int64_t displayCurrencyId,
                                bool shareTexts) {
    auto lock = storage_->readLock();
    const Settings::IFormatter* formatter = settings_->formatter.get();
    fillCells(*row, displayCurrencyId, formatter, shareTexts);
}

void Transactions::fillCells(Node& row, int64_t currency, const Settings::IFormatter* formatter,
                             bool shareTexts) {
    if (row.kind == EntryType::kTransaction)
        return;
    auto& cells = row.numberCells;
    for (int32_t tag : kSummed) cells[tag] = 0.0;

    auto setTexts = [&](Node& target) {
        if (formatter)
            target.textCells[C::kQuantity] =
                textOf(formatter->formatNumber(target.numberCells[C::kQuantity], 0, 4));
        for (int32_t tag : {C::kSourceAmount, C::kDestinationAmount, C::kAmount, C::kTax, C::kNet})
            target.textCells[tag] =
                textOf(currencies_->formatAmount(target.numberCells[tag], currency, Currencies::Symbol::kShown));
    };

    if (!row.visibleChildren.empty()) {
        double negative = 0.0;
        double positive = 0.0;
        Node* total = nullptr;
        for (const auto& child : row.visibleChildren) {
            fillCells(*child, currency, formatter, shareTexts);
            // A child left out of the totals is left out of its siblings' shares too.
            if (counts(row, *child)) {
                for (int32_t tag : kSummed) cells[tag] += child->numberCells[tag];
                const double amount = child->numberCells[C::kAmount];
                if (amount < 0)
                    negative -= amount;
                else if (amount > 0)
                    positive += amount;
            }
            if (child->kind == RowKind::kTotalRow)
                total = child.get();
        }
        for (const auto& child : row.visibleChildren) {
            double& share = child->numberCells[C::kShare];
            share = 0.0;
            if (!counts(row, *child))
                continue;
            const double amount = child->numberCells[C::kAmount];
            if (negative > 0 && amount < 0)
                share = amount / negative;
            if (positive > 0 && amount > 0)
                share = amount / positive;
            if (child->kind >= 1 && formatter && shareTexts)
                child->textCells[C::kShare] =
                    textOf(formatter->formatNumber(std::abs(share) * 100.0, 1, 1) + "%");
            if (total && child->kind != RowKind::kAwaitingApprovalGroup &&
                child->kind != RowKind::kTotalRow) {
                for (int32_t tag : kTotalled) total->numberCells[tag] += child->numberCells[tag];
            }
        }
        if (total)
            setTexts(*total);
    }
    setTexts(row);
}

}  // namespace moxel
