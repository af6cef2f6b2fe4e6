// The branches of RowCells::Fill for transaction rows and split header rows.

#include <algorithm>
#include <cmath>
#include <limits>

#include "accounts/Account.h"
#include "accounts/Category.h"
#include "cells/RowCellsBranches.h"
#include "plans/Loan.h"
#include "rows/RowCells.h"
#include "store/User.h"
#include "transactions/Split.h"
#include "transactions/Transaction.h"

namespace moxel::RowCells {

namespace {

using namespace ColumnTag;

// Which side of a transaction its row speaks for. fillTransactionRow picks the value and
// accountCells relies on it to know which account pointers it may dereference: kIncome promises a
// destination, kExpense a source, kTransfer both and kNone neither.
enum class Flow { kNone, kIncome, kExpense, kTransfer };

// Seconds held in a numeric cell as the formatter takes them: truncated toward zero and kept
// within 32 bits (NaN as 0).
int32_t secondsOf(double value) {
    // NaN has to be caught first: std::clamp would hand it back unchanged, and converting it to an
    // integer is undefined.
    if (std::isnan(value))
        return 0;
    constexpr double kLeast = std::numeric_limits<int32_t>::min();
    constexpr double kGreatest = std::numeric_limits<int32_t>::max();
    // The clamp comes before the cast because converting an out-of-range double is undefined too.
    // So 3e9 gives 2147483647, and -1.9 gives -1.
    return static_cast<int32_t>(std::trunc(std::clamp(value, kLeast, kGreatest)));
}

// The date the time column sorts by is the date column's number, so both order rows alike.
void copyDateToTime(Node& row) {
    // A row without a date number gets 0 here, so both columns end up with a number. A date
    // already present is kept.
    const double date = row.numberCells.try_emplace(kDate, 0.0).first->second;
    row.numberCells[kTime] = date;
}

// Both sides in one currency and of one amount show once, after "⇄ "; any other transfer shows
// its source amount, " → " and its destination amount.
std::string transferAmountText(const Transaction& t, const Account& source,
                               const Account& destination, CellWriter& cells) {
    const double s = t.sourceAmount;
    const double d = t.destinationAmount;
    const std::string sourceText = cells.amount(s, source.currencyId);
    // The tolerance is relative to the larger amount: for 100 it is 1e-11, which absorbs rounding
    // noise, while 100 against 100.01 still shows both sides. The product test keeps amounts of
    // opposite sign apart.
    const bool oneAmount = source.currencyId == destination.currencyId && s * d >= 0 &&
                           std::fabs(s - d) < 1e-13 * std::max(std::fabs(s), std::fabs(d));
    if (oneAmount)
        return "\u21c4 " + sourceText;
    return sourceText + " \u2192 " + cells.amount(d, destination.currencyId);
}

// Works in two passes: the switch fills the cells that depend on the flow, then each account that
// is present gets the cells of its own side, whatever the flow. The pointers must match the flow,
// since the switch dereferences them unchecked.
void accountCells(Node& row, const Transaction& t, const std::shared_ptr<Account>& source,
                  const std::shared_ptr<Account>& destination, Flow flow, CellWriter& cells) {
    switch (flow) {
        case Flow::kIncome: {
            // Price and tax are written in the same currency as the amount, that of the one
            // account the flow has.
            const auto amount = [&](double v) { return cells.amount(v, destination->currencyId); };
            cells.text(row, kSourceAmount, "");
            cells.entryText(row, kAccount, destination->id(), destination->iconValue,
                            destination->accountName);
            cells.textOf(row, kAmount, [&] { return amount(t.destinationAmount); });
            cells.textOf(row, kPrice, [&] { return amount(t.price()); });
            cells.textOf(row, kTax, [&] { return amount(t.tax()); });
            // Tax lowers what comes in: 100 received with a tax of 10 shows 90.
            cells.textOf(row, kAmountAfterTax,
                         [&] { return amount(t.destinationAmount - t.tax()); });
            break;
        }
        case Flow::kExpense: {
            const auto amount = [&](double v) { return cells.amount(v, source->currencyId); };
            cells.text(row, kDestinationAmount, "");
            cells.entryText(row, kAccount, source->id(), source->iconValue, source->accountName);
            // An expense is shown negated: a source amount of 50 reads as -50 here, while the
            // source amount column below keeps 50.
            cells.textOf(row, kAmount, [&] { return amount(-t.sourceAmount); });
            cells.textOf(row, kPrice, [&] { return amount(t.price()); });
            cells.textOf(row, kTax, [&] { return amount(t.tax()); });
            // The same sign rule applied after tax: 50 spent with a tax of 5 gives 5 - 50 = -45.
            cells.textOf(row, kAmountAfterTax, [&] { return amount(t.tax() - t.sourceAmount); });
            break;
        }
        case Flow::kTransfer:
            // One cell carries both names but only one id and icon, those of the source.
            cells.entryText(row, kAccount, source->id(), source->iconValue,
                            source->accountName + " \u2192 " + destination->accountName);
            cells.textOf(row, kAmount,
                         [&] { return transferAmountText(t, *source, *destination, cells); });
            cells.text(row, kTax, "");
            break;
        case Flow::kNone:
            break;
    }
    // Not tied to the flow: under kNone, a transfer with one side hidden still fills the columns
    // of the side that is shown.
    if (source) {
        cells.entryText(row, kSourceAccount, source->id(), source->iconValue, source->accountName);
        cells.textOf(row, kSourceAmount,
                     [&] { return cells.amount(t.sourceAmount, source->currencyId); });
        // The number goes in beside the text as it is stored, without the sign change made for the
        // amount column.
        CellWriter::addRawValue(row, kSourceAmount, t.sourceAmount);
    }
    if (destination) {
        cells.entryText(row, kDestinationAccount, destination->id(), destination->iconValue,
                        destination->accountName);
        cells.textOf(row, kDestinationAmount,
                     [&] { return cells.amount(t.destinationAmount, destination->currencyId); });
        CellWriter::addRawValue(row, kDestinationAmount, t.destinationAmount);
    }
}

void tagCell(Node& row, const Transaction& t, CellWriter& cells) {
    if (t.tags().empty())
        return;
    // A single tag keeps its id and icon in the cell; several can only be joined as plain text. A
    // single tag that is not found leaves the cell unset.
    if (t.tags().size() == 1) {
        if (auto tag = cells.storedCategory(t.tags().front()))
            cells.addEntryName(row, kTags, tag->id(), tag->iconValue, tag->categoryName);
        return;
    }
    std::string names;
    for (int64_t id : t.tags()) {
        auto tag = cells.storedCategory(id);
        if (!tag)
            continue;
        // Testing the text so far, not the position, avoids a stray separator when the first tags
        // are not found: ids of A, a missing tag and B give "A, B".
        if (!names.empty())
            names += ", ";
        names += tag->categoryName;
    }
    CellWriter::addText(row, kTags, std::move(names));
}

void userCell(Node& row, int tag, int64_t userId, CellWriter& cells) {
    if (auto user = cells.user(userId))
        cells.addEntryName(row, tag, user->id(), user->iconValue, user->userName);
}

}  // namespace

// Fills the cells of one transaction row from the transaction and from numbers already in
// row.numberCells, such as date, progress, created and updated. Those must be in place before the
// call, as a missing date counts as 0 and a missing progress gets no text.
void fillTransactionRow(Node& row, const Transaction& t, CellWriter& cells) {
    // About a text per visible column and a raw value per number: room made once.
    row.textCells.reserve(row.textCells.size() + cells.visibleTags().size() +
                          row.numberCells.size() + 2);
    cells.text(row, kName, t.description);
    cells.text(row, kComment, t.comment());
    cells.text(row, kCustomField1, t.customField1());
    cells.text(row, kCustomField2, t.customField2());
    cells.textOf(row, kLinks, [&] { return t.linksText(); });

    const std::pair<int, int64_t> classifiers[] = {{kCategory, t.categoryId},
                                                   {kPayee, t.payeeId},
                                                   {kFamilyMember, t.familyMemberId()},
                                                   {kProject, t.projectId()}};
    for (const auto& [tag, id] : classifiers) {
        // A text already in the row for this column wins over the transaction's own classifier.
        if (!cells.visible(tag) || row.textCells.count(tag))
            continue;
        if (const Category* found = cells.classifier(id))
            cells.addEntryName(row, tag, found->id(), found->iconValue, found->categoryName);
    }

    copyDateToTime(row);
    cells.textOf(row, kDate, [&] { return cells.formatDate(t.date.days); });
    cells.textOf(row, kTime, [&] { return cells.formatTime(t.date.ms); });

    // The check covers the raw value as well as the text, so a hidden quantity column gets neither
    // from here.
    if (cells.visible(kQuantity)) {
        cells.textOf(row, kQuantity, [&] { return cells.formatNumber(t.quantity(), 0, 4); });
        CellWriter::addRawValue(row, kQuantity, t.quantity());
    }
    if (auto progress = row.numberCells.find(kProgress); progress != row.numberCells.end())
        cells.textOf(row, kProgress, [&] { return cells.percent(progress->second); });
    // Day 0 stands for no alternative date, and such a row gets no cell; amortization below treats
    // 0 likewise.
    if (t.alternativeDate().days != 0)
        CellWriter::addText(row, kAlternativeDate, cells.formatDate(t.alternativeDate().days));
    if (t.amortization() != 0)
        CellWriter::addText(row, kAmortization, std::to_string(t.amortization()));

    // An account hidden from the user counts as missing: the row shows neither its name nor its
    // amounts, as it would after the account was deleted.
    const auto& source = cells.shownAccount(t.sourceAccountId);
    const auto& destination = cells.shownAccount(t.destinationAccountId);
    // The stored ids are tested, not just the pointers, so that a hidden account is not mistaken
    // for an absent one. With source id 7 hidden and the destination shown, the row is no income:
    // it stays kNone and gets no account or amount cell from the switch.
    Flow flow = Flow::kNone;
    if (t.sourceAccountId == 0 && destination)
        flow = Flow::kIncome;
    else if (t.destinationAccountId == 0 && source)
        flow = Flow::kExpense;
    else if (source && destination)
        flow = Flow::kTransfer;
    accountCells(row, t, source, destination, flow, cells);

    if (cells.visible(kLoan)) {
        if (auto loan = cells.loan(t.loanId()))
            CellWriter::addText(row, kLoan, loan->title);
    }
    if (cells.visible(kTags))
        tagCell(row, t, cells);
    for (int tag : {kCreated, kUpdated}) {
        if (!cells.visible(tag))
            continue;
        // A missing time is stored as 0, so a visible column has a number behind its text in each
        // transaction row.
        const double seconds = row.numberCells.try_emplace(tag, 0.0).first->second;
        CellWriter::addText(row, tag, cells.formatUnixTime(secondsOf(seconds)));
    }
    if (cells.visible(kUser))
        userCell(row, kUser, t.userId(), cells);
    if (cells.visible(kCreatedBy))
        userCell(row, kCreatedBy, t.createdBy(), cells);
}

// A split header takes only name, comment, date, time and account from the split; no amounts are
// written here.
void fillSplitRow(Node& row, const Split& split, CellWriter& cells) {
    cells.text(row, kName, split.description);
    cells.text(row, kComment, split.comment);
    copyDateToTime(row);
    cells.textOf(row, kDate, [&] { return cells.formatDate(split.date.days); });
    cells.textOf(row, kTime, [&] { return cells.formatTime(split.date.ms); });
    // When no account comes back, the cell is left unset.
    if (const auto& account = cells.shownAccount(split.accountId))
        cells.entryText(row, kAccount, account->id(), account->iconValue, account->accountName);
}

}  // namespace moxel::RowCells
