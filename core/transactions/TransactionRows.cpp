// The rows that stand for transactions and split headers in the registers, and the totals of the
// group rows above them.

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "accounts/Currencies.h"
#include "base/Checksums.h"
#include "format/GiveWay.h"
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
// The most number cells addTransactionRow sets on a row, beside the marks of figures converted
// without a rate.
constexpr size_t kRowCells = 18;
// Those marks and the currencies they took.
constexpr size_t kWithoutRateCells = 4;
// Rows ahead of the one read whose cells a pass asks for.
constexpr size_t kReadAhead = 8;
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

// What a group reads of each child: the summed cells and the share, found in one walk of the
// child's cells (kept in tag order) instead of a search per tag; a register's group reads a
// hundred thousand children on every keystroke of a search.
struct ChildCells {
    double* summed[std::size(kSummed)] = {};
    double* share = nullptr;
    const double* marks = nullptr;  // WithoutRate bits, where the child has some
    const double* amountsWithoutRate = nullptr;  // and the amounts' currencies
    bool counted = false;
};

// kSummed's tags, the share's and the marks', ascending, each with its slot in kSummed (-1: the
// share, -2: the marks, -3: the amounts' currencies without a rate).
constexpr std::pair<int32_t, int> kChildTags[] = {{C::kAmountsWithoutRate, -3},
                                                  {C::kWithoutRate, -2},
                                                  {C::kQuantity, 3},
                                                  {C::kAmount, 2},
                                                  {C::kShare, -1},
                                                  {C::kSourceAmount, 1},
                                                  {C::kDestinationAmount, 0},
                                                  {C::kTax, 4},
                                                  {C::kNet, 5}};
constexpr int kAmountSlot = 2;
// kTotalled's slots in kSummed.
constexpr int kTotalledSlots[] = {2, 3, 4, 5};

// The child's cells, the missing ones added as zeros as a look-up by tag adds them: the summed
// ones only where the child counts.
ChildCells childCells(Node& child, bool counted) {
    ChildCells found;
    found.counted = counted;
    size_t w = 0;
    for (auto it = child.numberCells.begin();
         it != child.numberCells.end() && w < std::size(kChildTags); ++it) {
        const auto cell = *it;
        while (w < std::size(kChildTags) && kChildTags[w].first < cell.first) ++w;
        if (w < std::size(kChildTags) && kChildTags[w].first == cell.first) {
            const int slot = kChildTags[w].second;
            if (slot == -3)
                found.amountsWithoutRate = &cell.second;
            else if (slot == -2)
                found.marks = &cell.second;
            else
                (slot < 0 ? found.share : found.summed[slot]) = &cell.second;
            ++w;
        }
    }
    if (counted)
        for (size_t k = 0; k < std::size(kSummed); ++k)
            if (!found.summed[k])
                found.summed[k] = &child.numberCells[kSummed[k]];
    if (!found.share)
        found.share = &child.numberCells[C::kShare];
    return found;
}

// A share of a new T, made in the build's memory when it has one.
template <class T, class... Args>
std::shared_ptr<T> makeIn(const std::shared_ptr<CellMemory>& memory, Args&&... args) {
    if (memory)
        return std::allocate_shared<T>(SharedCellAllocator<T>(memory), std::forward<Args>(args)...);
    return std::make_shared<T>(std::forward<Args>(args)...);
}

TextCell textOf(std::string text) {
    TextCell cell;
    cell.text = std::move(text);
    return cell;
}

// The row's WithoutRate bits; the cell is made only for a row that has some.
uint8_t marksOf(const Node& row) {
    const auto cell = row.numberCells.find(C::kWithoutRate);
    return cell == row.numberCells.end() ? 0 : static_cast<uint8_t>(cell->second);
}
void setMarks(Node& row, uint8_t marks) {
    if (marks != 0 || row.numberCells.find(C::kWithoutRate) != row.numberCells.end())
        row.numberCells[C::kWithoutRate] = marks;
}
// Sets the currencies (Currencies::missingRateBit) one figure of the row took without a rate.
void setCurrencies(Node& row, int32_t tag, uint32_t currencies) {
    if (currencies != 0 || row.numberCells.find(tag) != row.numberCells.end())
        row.numberCells[tag] = currencies;
}

}  // namespace

std::shared_ptr<Node> Transactions::addTransactionRow(
    Node& parentRow, const TransactionRow& transaction, DescriptionRows groupByDescription,
    UnclearedRows markUncleared, int32_t& sequence,
    const std::shared_ptr<CellMemory>& cellMemory) const {
    std::shared_ptr<Node> row =
        makeTransactionRow(transaction, markUncleared, sequence++,
                           parentRow.kind == RowKind::kAwaitingApprovalGroup, cellMemory);
    placeTransactionRow(parentRow, row, groupByDescription);
    return row;
}

std::shared_ptr<Node> Transactions::makeTransactionRow(
    const TransactionRow& transaction, UnclearedRows markUncleared, int32_t sequence,
    bool inAwaiting, const std::shared_ptr<CellMemory>& cellMemory) const {
    const Transaction& t = *transaction.entry;
    // The row shares the live stored transaction, as every list of the program does; nothing
    // that holds the row writes into it.
    // A long register makes a row per transaction: made in the build's memory, a row and its
    // counts cost no allocation of their own to make or to free.
    const std::shared_ptr<Storage::Entry> entry =
        std::const_pointer_cast<Transaction>(transaction.entry);
    auto row = makeIn<Node>(cellMemory, entry);
    row->unchecked =
        markUncleared == UnclearedRows::kMarked && t.state.status == kStatusUncleared ? 1 : 0;
    row->stateNoted = true;
    row->status = t.state.status;
    row->occurrence = t.templateId() != 0;

    // Gathered in ascending tag order and set at once, with room for the cells a row gets later,
    // so that the row's cells cost one block, taken from the build's memory where it has some: a
    // long register makes a hundred thousand rows.
    auto& cells = row->numberCells;
    if (cellMemory)
        cells.useMemory(cellMemory);
    std::pair<int32_t, double> made[kRowCells + kWithoutRateCells];
    size_t count = 0;
    auto put = [&made, &count](int32_t tag, double value) { made[count++] = {tag, value}; };
    const bool transfer = t.isTransfer();
    const bool income = t.sourceAccountId == 0 && t.destinationAccountId != 0;
    // Made only where some figure needs the mark: most books convert nothing without a rate.
    const uint8_t withoutRate =
        static_cast<uint8_t>(transaction.withoutRate & (inAwaiting ? WithoutRate::kAmounts : 0xff));
    if (withoutRate & WithoutRate::kRunningTotal)
        put(C::kRunningTotalWithoutRate, transaction.runningTotalWithoutRate);
    if (withoutRate & WithoutRate::kBalance)
        put(C::kBalanceWithoutRate, transaction.balanceWithoutRate);
    if (withoutRate & WithoutRate::kAmounts)
        put(C::kAmountsWithoutRate, transaction.amountsWithoutRate);
    if (withoutRate != 0)
        put(C::kWithoutRate, withoutRate);
    put(C::kSequence, sequence);
    put(C::kDate, DayTime::toDateTime(t.date));
    put(C::kQuantity, transfer ? 1.0 : t.quantity());
    put(C::kAmount, transaction.amount);
    if (!transfer) {
        const double amount = t.sourceAccountId == 0 ? t.destinationAmount : t.sourceAmount;
        put(C::kPrice, t.quantity() > 0 ? amount / t.quantity() : amount);
    }
    // Set later (the share by the group's totals, the time by the texts), but made here, in
    // order: added later, each would be put in the middle of a hundred thousand rows' cells.
    put(C::kShare, 0.0);
    if (t.sourceAccountId != 0)
        put(C::kSourceAmount, transaction.sourceAmount);
    if (t.destinationAccountId != 0)
        put(C::kDestinationAmount, transaction.destinationAmount);
    // Converted as the amounts are: a group adds them up across currencies.
    put(C::kTax, transaction.tax);
    put(C::kNet, transaction.amount + (income ? -transaction.tax : transaction.tax));
    put(C::kTime, DayTime::toDateTime(t.date));
    const auto [created, modified] = t.createdAndLastStamp();
    put(C::kCreated, stampSeconds(created));
    put(C::kModified, stampSeconds(modified));
    if (t.amortization() != 0)
        put(C::kAmortization, static_cast<double>(t.amortization()));
    if (t.hasAlternativeDate())
        put(C::kAlternativeDate, DayTime::toDateTime(t.alternativeDate()));
    if (!inAwaiting) {
        put(C::kRunningTotal, transaction.runningTotal);
        put(C::kBalance, transaction.balance);
    }
    // Room for the side a group's totals add (as 0) to a row that lacks it, and no more: a row
    // keeps its room as long as its list is shown, and most rows' flows lack one side.
    const size_t added = (t.sourceAccountId == 0 ? 1 : 0) + (t.destinationAccountId == 0 ? 1 : 0);
    cells.appendSorted(made, count, added);
    return row;
}

void Transactions::placeTransactionRow(Node& parentRow, std::shared_ptr<Node> row,
                                       DescriptionRows groupByDescription) const {
    Node* parent = &parentRow;
    if (groupByDescription == DescriptionRows::kGrouped &&
        parentRow.kind != RowKind::kAwaitingApprovalGroup && parentRow.kind != EntryType::kSplit) {
        const Transaction& t = static_cast<const Transaction&>(*row->entry);
        auto& siblings = parentRow.children;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            const Node& sibling = **it;
            if (sibling.kind == EntryType::kTransaction && sibling.entry &&
                static_cast<const Transaction&>(*sibling.entry).description == t.description) {
                auto group = std::make_shared<Node>(RowKind::kGroup,
                                                    static_cast<int64_t>(crc64(t.description.view())));
                group->name = t.description.str();
                group->children.push_back(*it);
                siblings.erase(it);
                siblings.push_front(group);
                parent = group.get();
                break;
            }
            if (sibling.kind == RowKind::kGroup && sibling.name == t.description) {
                parent = it->get();
                break;
            }
        }
    }
    parent->children.push_back(std::move(row));
}

Node& Transactions::splitParentRow(Node& parentRow, const TransactionRow& transaction,
                                   UnclearedRows markUncleared, SplitHeaders& headers) const {
    const Transaction& t = *transaction.entry;
    if (t.splitId() == 0)
        return parentRow;
    const SplitMember member{t.splitId(),         t.date,         stampSeconds(t.stamp()),
                             transaction.balance, t.state.status, transaction.balanceWithoutRate};
    return splitParentRow(parentRow, member, markUncleared, headers);
}

Node& Transactions::splitParentRow(Node& parentRow, const SplitMember& member,
                                   UnclearedRows markUncleared, SplitHeaders& headers) const {
    auto& siblings = parentRow.children;
    auto [kept, isNew] = headers.rows.try_emplace(ChildRowKey{&parentRow, member.splitId});
    if (isNew) {
        const std::shared_ptr<const Split> stored = splits_->find(member.splitId);
        const std::shared_ptr<Split> copy =
            stored ? makeIn<Split>(headers.memory, *stored) : makeIn<Split>(headers.memory);
        if (copy->id() == 0)
            copy->setId(member.splitId);
        copy->memberStatus = kStatusReconciled;
        auto made = makeIn<Node>(headers.memory, copy);
        made->numberCells.useMemory(headers.memory);
        made->numberCells.reserve(SplitHeaders::kNumberCells);
        made->textCells.useMemory(headers.memory);
        made->textCells.reserve(SplitHeaders::kTextCells);
        made->numberCells[C::kCreated] = stampSeconds(copy->createdStamp());
        kept->second = siblings.insert(siblings.end(), std::move(made));
    } else if (std::next(kept->second) != siblings.end()) {
        // Left where its first member came, with its newest member's date, the header would
        // break the date order of a long list, which the view then sorts anew on every showing.
        siblings.splice(siblings.end(), siblings, kept->second);
    }
    Node* header = kept->second->get();
    // The header row's own copy carries the merged status: uncleared when any member is, else
    // cleared when any is, else reconciled.
    auto& split = static_cast<Split&>(*header->entry);
    if (member.status == kStatusUncleared)
        split.memberStatus = kStatusUncleared;
    if (member.status == kStatusCleared && split.memberStatus == kStatusReconciled)
        split.memberStatus = kStatusCleared;
    header->unchecked =
        markUncleared == UnclearedRows::kMarked && split.memberStatus == kStatusUncleared ? 1 : 0;
    double& modified = header->numberCells[C::kModified];
    modified = std::max(modified, member.modified);
    if (parentRow.kind != RowKind::kAwaitingApprovalGroup) {
        header->numberCells[C::kBalance] = member.balance;
        setMarks(*header,
                 static_cast<uint8_t>((marksOf(*header) & ~WithoutRate::kBalance) |
                                      (member.balanceWithoutRate ? WithoutRate::kBalance : 0)));
        setCurrencies(*header, C::kBalanceWithoutRate, member.balanceWithoutRate);
    }
    header->numberCells[C::kDate] = DayTime::toDateTime(member.date);
    return *header;
}

void Transactions::fillRowCells(const std::shared_ptr<Node>& row, int64_t displayCurrencyId,
                                bool shareTexts) {
    auto lock = storage_->readLock();
    const Settings::IFormatter* formatter = settings_->formatter.get();
    fillCells(*row, currencies_->get(displayCurrencyId), formatter, shareTexts);
}

void Transactions::fillCells(Node& row, const Currency& shown,
                             const Settings::IFormatter* formatter, bool shareTexts) {
    if (row.kind == EntryType::kTransaction)
        return;
    // A register totalled on the worker that built it gives way at every group and every so many
    // rows of one.
    format::giveWayPoint();
    auto& cells = row.numberCells;
    for (int32_t tag : kSummed) cells[tag] = 0.0;
    // The sums are converted without a rate where a row they count was.
    uint8_t marks = static_cast<uint8_t>(marksOf(row) & ~WithoutRate::kAmounts);
    uint8_t totalMarks = 0;
    uint32_t currencies = 0;
    uint32_t totalCurrencies = 0;

    auto setTexts = [&](Node& target) {
        if (formatter)
            target.textCells[C::kQuantity] =
                textOf(formatter->formatNumber(target.numberCells[C::kQuantity], 0, 4));
        for (int32_t tag : {C::kSourceAmount, C::kDestinationAmount, C::kAmount, C::kTax, C::kNet})
            target.textCells[tag] =
                textOf(formatter ? Currencies::formatAmount(*formatter, target.numberCells[tag],
                                                            shown, Currencies::Symbol::kShown)
                                 : std::string());
    };

    if (!row.visibleChildren.empty()) {
        double negative = 0.0;
        double positive = 0.0;
        double sums[std::size(kSummed)] = {};
        Node* total = nullptr;
        // A split header holds a few rows, and a long register thousands of headers: theirs
        // are read into room on the stack.
        constexpr size_t kFewChildren = 8;
        ChildCells few[kFewChildren];
        std::vector<ChildCells> many;
        const auto& children = row.visibleChildren;
        const bool onStack = children.size() <= kFewChildren;
        if (!onStack)
            many.reserve(children.size());
        for (size_t i = 0; i < children.size(); ++i) {
            if (i % 4096 == 4095)
                format::giveWayPoint();
            // A group of a hundred thousand rows: each row, then its cells, asked for ahead.
            if (i + 2 * kReadAhead < children.size())
                __builtin_prefetch(children[i + 2 * kReadAhead].get());
            if (i + kReadAhead < children.size())
                children[i + kReadAhead]->numberCells.prefetch();
            const auto& child = children[i];
            fillCells(*child, shown, formatter, shareTexts);
            // A child left out of the totals is left out of its siblings' shares too.
            const ChildCells found = childCells(*child, counts(row, *child));
            const ChildCells& c = onStack ? (few[i] = found) : many.emplace_back(found);
            if (c.counted) {
                if (c.marks)
                    marks |= static_cast<uint8_t>(*c.marks) & WithoutRate::kAmounts;
                if (c.amountsWithoutRate)
                    currencies |= static_cast<uint32_t>(*c.amountsWithoutRate);
                for (size_t k = 0; k < std::size(kSummed); ++k) sums[k] += *c.summed[k];
                const double amount = *c.summed[kAmountSlot];
                if (amount < 0)
                    negative -= amount;
                else if (amount > 0)
                    positive += amount;
            }
            if (child->kind == RowKind::kTotalRow)
                total = child.get();
        }
        const ChildCells* const read = onStack ? few : many.data();
        for (size_t k = 0; k < std::size(kSummed); ++k) cells[kSummed[k]] = sums[k];
        double* totalled[std::size(kTotalled)] = {};
        if (total)
            for (size_t k = 0; k < std::size(kTotalled); ++k)
                totalled[k] = &total->numberCells[kTotalled[k]];
        for (size_t i = 0; i < children.size(); ++i) {
            if (i + kReadAhead < children.size())
                __builtin_prefetch(read[i + kReadAhead].share);
            Node& child = *row.visibleChildren[i];
            const ChildCells& c = read[i];
            double& share = *c.share;
            share = 0.0;
            if (!c.counted)
                continue;
            const double amount = *c.summed[kAmountSlot];
            if (negative > 0 && amount < 0)
                share = amount / negative;
            if (positive > 0 && amount > 0)
                share = amount / positive;
            if (child.kind >= 1 && formatter && shareTexts)
                child.textCells[C::kShare] =
                    textOf(formatter->formatNumber(std::abs(share) * 100.0, 1, 1) + "%");
            if (total && child.kind != RowKind::kAwaitingApprovalGroup &&
                child.kind != RowKind::kTotalRow) {
                for (size_t k = 0; k < std::size(kTotalled); ++k)
                    *totalled[k] += *c.summed[kTotalledSlots[k]];
                if (c.marks)
                    totalMarks |= static_cast<uint8_t>(*c.marks) & WithoutRate::kAmounts;
                if (c.amountsWithoutRate)
                    totalCurrencies |= static_cast<uint32_t>(*c.amountsWithoutRate);
            }
        }
        if (total) {
            setCurrencies(*total, C::kAmountsWithoutRate, totalCurrencies);
            setMarks(*total, totalMarks);
            setTexts(*total);
        }
    }
    setCurrencies(row, C::kAmountsWithoutRate, currencies);
    setMarks(row, marks);
    setTexts(row);
}

}  // namespace moxel
