// Writing a committed cell back to its entry: a copy of the entry by id is changed and stored
// through its collection, inside one edit action.

#include <algorithm>
#include <cmath>

#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "accounts/FiltersSet.h"
#include "book/Users.h"
#include "kit/TNotificationCenter.h"
#include "plans/Budgets.h"
#include "plans/Loan.h"
#include "plans/Loans.h"
#include "services/Document.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "store/WriteBatch.h"
#include "transactions/Split.h"
#include "transactions/Splits.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/treeview/TreeViewHelper.h"

namespace {

using moxel::DayTime;
using moxel::Node;

constexpr uint32_t kMsPerDay = 86'400'000;

// The parts of a row's cells a write reads; reading creates a missing cell, as empty or 0.
struct Cells {
    // A reference: copies of Cells share one row, which must outlive them.
    Node& row;
    int tag;
    std::string text() { return row.textCells[tag].text.str(); }
    int64_t id() { return row.textCells[tag].entryId(); }
    double number() { return row.numberCells[tag]; }
    // The presence of the cell is the value, as OnSwitchEdited leaves it. Looks at tag 98 whatever
    // tag is being written.
    bool marked() const { return row.textCells.count(98) != 0; }
    DayTime day() { return DayTime::fromDateTime(number()); }
};

// The pattern of the writers for single entries: get returns a copy by id, id 0 in it means that
// no entry was found, the field of the edited column changes, and the result of the update tells
// whether it was stored.
bool writeUser(TDocument& doc, Cells c) {
    moxel::User user = doc.users->get(c.row.id);
    if (user.id() == 0)
        return false;
    if (c.tag == 46)
        user.userName = c.text();
    if (c.tag == 405)
        user.comment = c.text();
    if (c.tag == 98)
        user.favorite = c.marked() ? 1 : 0;
    return doc.users->update(user);
}

bool writeFiltersSet(TDocument& doc, Cells c) {
    moxel::FiltersSet set = doc.budgets->getFiltersSet(c.row.id);
    if (set.id() == 0)
        return false;
    if (c.tag == 9)
        set.title = c.text();
    if (c.tag == 405)
        set.comment = c.text();
    // The mark is one byte of the flags; the others stay as they were.
    if (c.tag == 98)
        set.flags[moxel::FiltersSet::kFavouriteByte] = c.marked() ? 1 : 0;
    return doc.budgets->updateFiltersSet(set);
}

bool writeCategory(TDocument& doc, Cells c) {
    moxel::Category category = doc.categories->get(c.row.id);
    if (category.id() == 0)
        return false;
    if (c.tag == 9)
        category.categoryName = c.text();
    if (c.tag == 405)
        category.comment = c.text();
    if (c.tag == 98)
        category.favorite = c.marked() ? 1 : 0;
    return doc.categories->update(category);
}

bool writeCurrency(TDocument& doc, Cells c) {
    moxel::Currency currency = doc.currencies->get(c.row.id);
    if (currency.id() == 0)
        return false;
    if (c.tag == 9)
        currency.displayName = c.text();
    if (c.tag == 4006)
        currency.code = c.text();
    if (c.tag == 4001)
        currency.symbol = c.text();
    return doc.currencies->update(currency);
}

bool writeLoan(TDocument& doc, Cells c) {
    moxel::Loan loan = doc.loans->get(c.row.id);
    if (loan.id() == 0)
        return false;
    switch (c.tag) {
        case 9:
            loan.title = c.text();
            break;
        case 405:
            loan.comment = c.text();
            break;
        case 406:
            loan.categoryId = c.id();
            break;
        case 419:
            loan.payeeId = c.id();
            break;
        case 407:
            loan.familyMemberId = c.id();
            break;
        case 427:
            loan.projectId = c.id();
            break;
        case 400:
            loan.date = c.day();
            break;
        case 417:
            loan.payDate = c.day();
            break;
        case 403:
            // The cell has the loan's own sign here, since OnAmountEdited has turned it back.
            loan.amount = c.number();
            break;
        case 33014:
            loan.amountToPay = c.number();
            break;
        case 98:
            loan.isFavourite = c.marked() ? 1 : 0;
            break;
        // Unlike in the writers above, a tag without a field refuses the edit and nothing is
        // stored.
        default:
            return false;
    }
    return doc.storage->updateEntry(loan);
}

// The amount rules of the amount, price and net columns: the side that holds an account.
void setMainAmount(moxel::Transaction& t, double amount) {
    // With one account set, the amount goes to that side: 50 with only a source account sets
    // sourceAmount to 50. With both set nothing changes, and with neither both amounts are set.
    if (t.sourceAccountId == 0)
        t.destinationAmount = amount;
    if (t.destinationAccountId == 0)
        t.sourceAmount = amount;
}

// Changes t in memory only; writeTransaction decides where it is stored. False means an unknown
// tag, so an edit that leaves the value equal still returns true and is stored.
bool changeTransaction(moxel::Transaction& t, Cells c) {
    switch (c.tag) {
        case 9:
            t.description = c.text();
            break;
        case 405:
            t.setComment(c.text());
            break;
        case 16007:
            t.setCustomField1(c.text());
            break;
        case 16009:
            t.setCustomField2(c.text());
            break;
        case 406:
            t.categoryId = c.id();
            break;
        case 419:
            t.payeeId = c.id();
            break;
        case 407:
            t.setFamilyMemberId(c.id());
            break;
        case 427:
            t.setProjectId(c.id());
            break;
        case 423:
            t.sourceAccountId = c.id();
            break;
        case 424:
            t.destinationAccountId = c.id();
            break;
        case 409:
            // The source is replaced when it alone is set, the destination when there is no
            // source. With both set neither changes.
            if (t.sourceAccountId != 0 && t.destinationAccountId == 0)
                t.sourceAccountId = c.id();
            else if (t.sourceAccountId == 0)
                t.destinationAccountId = c.id();
            break;
        case 400:
            // Only the day is replaced and the time of day stays; tag 429 does the reverse.
            t.date.days = c.day().days;
            break;
        case 429:
            t.date.ms = DayTime::msFromFraction(c.number());
            break;
        case 629: {
            // The transaction's own day is stored as 0, no alternative date: with a date on day
            // 45000, choosing 45000 stores 0 and choosing 45010 stores 45010. The ms part is kept.
            const int32_t day = c.day().days;
            t.setAlternativeDate(DayTime(day == t.date.days ? 0 : day, t.alternativeDate().ms));
            break;
        }
        case 402:
            t.assignQuantity(c.number());
            break;
        case 421:
            t.sourceAmount = c.number();
            break;
        case 422:
            t.destinationAmount = c.number();
            break;
        case 425:
            t.setTax(c.number());
            break;
        case 403:
            setMainAmount(t, c.number());
            break;
        case 404:
            // The column holds a price, so a quantity of 3 and a price of 4 store an amount of 12.
            setMainAmount(t, t.quantity() * c.number());
            break;
        case 426:
            setMainAmount(t, t.tax() + c.number());
            break;
        case 625: {
            // Whole months from 0 to 240: 12.9 gives 12, -3 gives 0 and 500 gives 240. NaN is
            // replaced first, because clamp would let it through and converting it to an integer
            // is undefined.
            const double months = std::trunc(c.number());
            t.setAmortization(
                static_cast<uint32_t>(std::clamp(std::isnan(months) ? 0.0 : months, 0.0, 240.0)));
            break;
        }
        case 98:
            t.state.favorite = c.marked() ? 1 : 0;
            break;
        default:
            return false;
    }
    return true;
}

bool writeTransaction(TDocument& doc, Cells c) {
    moxel::Transaction t = doc.transactions->get(c.row.id);
    auto shown = std::dynamic_pointer_cast<moxel::Transaction>(c.row.entry);
    moxel::TemplateTransaction scheduled =
        doc.transactions->getTemplate(shown ? shown->templateId() : 0);
    // The template comes first, so an occurrence needs no stored transaction under its row's id;
    // the test for id 0 counts only when there is no template.
    if (scheduled.id() != 0)
        t = scheduled.transaction;  // the edit goes to the template, every occurrence
    else if (t.id() == 0)
        return false;
    if (!changeTransaction(t, c))
        return false;
    if (scheduled.id() != 0) {
        scheduled.transaction = t;
        return doc.transactions->storeTemplate(scheduled);
    }
    return doc.transactions->update(t);
}

// A split's member as the split's edit changes it; false when it stays as it was.
bool changeMember(moxel::Transaction& m, Cells c, uint32_t ms) {
    const int64_t id = c.id();
    switch (c.tag) {
        case 406:
            // exchange assigns the new id and returns the old one, so the result tells whether the
            // member must be stored: 7 to 9 gives true, 9 to 9 false.
            return std::exchange(m.categoryId, id) != id;
        case 419:
            return std::exchange(m.payeeId, id) != id;
        case 407:
            if (m.familyMemberId() == id)
                return false;
            m.setFamilyMemberId(id);
            return true;
        case 427:
            if (m.projectId() == id)
                return false;
            m.setProjectId(id);
            return true;
        case 408:
            // Added to the member's tags without a comparison, so the member counts as changed
            // even if it had the tag.
            if (id == 0)
                return false;
            m.addTag(id);
            return true;
        case 423:
            // A side without an account stays empty, since filling it could make the member a
            // transfer; id 0 would take the account away and is ignored.
            if (m.sourceAccountId == 0 || id == 0)
                return false;
            return std::exchange(m.sourceAccountId, id) != id;
        case 424:
            if (m.destinationAccountId == 0 || id == 0)
                return false;
            return std::exchange(m.destinationAccountId, id) != id;
        case 409:
            if (id == 0 || m.isTransfer())
                return false;
            // A member with only a destination changes that side; otherwise the source gets the
            // account, also when the member has none.
            if (m.sourceAccountId == 0 && m.destinationAccountId != 0)
                return std::exchange(m.destinationAccountId, id) != id;
            return std::exchange(m.sourceAccountId, id) != id;
        case 429:
            return std::exchange(m.date.ms, ms) != ms;
        default:
            return false;
    }
}

// Some columns belong to the split alone, some only to its members, and 409 and 429 change both.
bool writeSplit(TDocument& doc, Cells c) {
    moxel::Split split = doc.splits->get(c.row.id);
    if (split.id() == 0)
        return false;
    switch (c.tag) {
        case 9:
            split.description = c.text();
            break;
        case 405:
            split.comment = c.text();
            break;
        case 16007:
            split.customField1 = c.text();
            break;
        case 16009:
            split.customField2 = c.text();
            break;
        case 400:
            split.date.days = c.day().days;
            break;
        case 429:
            split.date.ms = DayTime::msFromFraction(c.number());
            break;
        case 409:
            if (c.id() != 0)
                split.accountId = c.id();
            break;
        default:
            break;
    }
    static const std::initializer_list<int> memberTags = {406, 407, 408, 409, 419,
                                                          423, 424, 427, 429};
    if (std::find(memberTags.begin(), memberTags.end(), c.tag) == memberTags.end())
        return doc.splits->update(split);

    // The split and its changed members in one batch: all of them or none.
    std::vector<moxel::Transaction> members = doc.splits->listTransactions(split.id());
    // The members keep their order within the day by one millisecond each, and stay in it.
    const uint32_t count = static_cast<uint32_t>(members.size());
    // Members get first, first + 1 and so on, so first is pulled back until the last one fits the
    // day. With 3 members and a split at 86,399,999 ms, first is 86,399,997 and the last member
    // gets 86,399,999.
    const uint32_t first = std::min(split.date.ms, count ? kMsPerDay - count : split.date.ms);
    std::vector<moxel::Transaction> changed;
    for (uint32_t i = 0; i < count; ++i) {
        moxel::Transaction& m = members[i];
        // An unchanged member is left out, but i still counts it, so times follow the position in
        // the full list.
        if (!changeMember(m, c, first + i))
            continue;
        // Asked before the status is lowered below, since the lock concerns reconciled
        // transactions. Returning here stores nothing: the members are copies and the batch is
        // written only at the end.
        if (doc.transactions->checkLocked(m))
            return false;
        // A changed reconciled transaction is stored as cleared, as every update stores it.
        if (m.state.status == moxel::kStatusReconciled)
            m.state.status = moxel::kStatusCleared;
        changed.push_back(std::move(m));
    }
    moxel::WriteBatch batch;
    batch.update(split);
    for (const auto& m : changed) batch.update(m);
    return doc.storage->write(batch);
}

}  // namespace

bool TTreeViewHelper::ApplyEdit(moxel::Node& row, int tag) {
    // Holding the document here keeps it alive until the edit is complete; the helper itself has
    // only a weak pointer.
    std::shared_ptr<TDocument> document = document_.lock();
    if (!document || !document->storage)
        return false;
    TDocument& doc = *document;
    moxel::Storage& storage = *doc.storage;
    // A refused change must leave no empty undo step, and keep what could be redone.
    moxel::VersionHistory& history = storage.versionHistory();
    // Copied, not referenced, and taken before beginAction, so it still holds the steps that a
    // refused edit must give back.
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    storage.beginAction(moxel::kActionEdit);
    Cells cells{row, tag};
    bool stored = false;
    switch (row.kind) {
        case moxel::EntryType::kUser:
            stored = writeUser(doc, cells);
            break;
        case moxel::EntryType::kFilterSet:
            stored = writeFiltersSet(doc, cells);
            break;
        case moxel::EntryType::kCategory:
            stored = writeCategory(doc, cells);
            break;
        case moxel::EntryType::kCurrency:
            stored = writeCurrency(doc, cells);
            break;
        case moxel::EntryType::kLoan:
            stored = writeLoan(doc, cells);
            break;
        case moxel::EntryType::kTransaction:
            stored = writeTransaction(doc, cells);
            break;
        case moxel::EntryType::kSplit:
            stored = writeSplit(doc, cells);
            break;
        default:
            break;
    }
    if (!stored) {
        // With 4 actions before and 5 now, the extra one is cancelled and the saved redo list
        // handed back. With an equal count nothing is cancelled, so earlier steps stay.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        return false;
    }
    // Reached only after a stored change, so a refused one is neither exported nor announced.
    doc.ExportSyncData();
    TNotificationCenter::Instance().SendEvent(1);
    return true;
}
