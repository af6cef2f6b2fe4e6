// Dragging rows of the register onto other rows: a transaction takes the classifier, day, split
// or side of the row it is dropped on, a split the day, a classifier its new parent. One drop is
// one undoable edit, checked whole before anything is stored.

#include <variant>

#include "accounts/Categories.h"
#include "kit/NodeTreeView.h"
#include "rows/ColumnTag.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "transactions/Splits.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transactions.h"
#include "ui/common/Rights.h"
#include "ui/register/RegisterChange.h"
#include "ui/register/RegisterRowRules.h"
#include "ui/register/TransactionsFrame.h"

using namespace RegisterRows;

namespace {

// The row a drop lands in: groups of descriptions and transactions stand for the row above.
moxel::Node* dropTarget(moxel::Node* row) {
    while (row && (IsTransaction(*row) || row->kind == moxel::RowKind::kGroup)) row = row->parent;
    // The climb stops at the first row that is neither a transaction nor such a group. If it runs
    // out of parents the result is null, and the drop then changes nothing.
    return row;
}

// Returns the ancestor that has no parent link, or the row itself. The drop asks it whether the
// landing place lies in a day, income or expenses section, which may be several levels above the
// target.
const moxel::Node* topRow(const moxel::Node* row) {
    while (row && row->parent) row = row->parent;
    return row;
}

// The dragged rows, found again by id in the view they came from.
std::vector<moxel::Node*> draggedRows(const kit::DropInfo& drop) {
    // A drop carries ids and kinds, not pointers, so the rows are looked up here. An id that is no
    // longer listed, or that belongs to a row of another kind, is left out silently; the result
    // can be shorter than drop.rows, or empty.
    std::vector<moxel::Node*> rows;
    if (!drop.source)
        return rows;
    const kit::NodeModel& model = drop.source->nodes();
    for (const kit::RowRef& ref : drop.rows)
        if (moxel::Node* row = model.row(model.indexOfId(ref.id)); row && row->kind == ref.kind)
            rows.push_back(row);
    return rows;
}

}  // namespace

bool TFrameTransactions::TreeViewDragAllowed() const {
    // A drop changes the books: none for a user who may change nothing.
    if (!Rights::MayChange(document.get()))
        return false;
    // One selected row with a positive kind is enough to start a drag. Other rows may travel
    // along, since the drop itself passes over whatever is no transaction, split or classifier.
    for (const moxel::Node* row : TreeView->selectedRows())
        if (row->kind > 0)
            return true;
    return false;
}

bool TFrameTransactions::TreeViewDragOver(const kit::DropInfo& drop) const {
    moxel::Node* r = drop.target;
    if (r && IsTransaction(*r))
        r = r->parent;
    if (!drop.source || !r || !Rights::MayChange(document.get()))
        return false;
    // One row that fits is enough to accept the target. A mixed selection can therefore be
    // dropped, and TreeViewDragDrop decides again for each row whether it changes.
    for (const kit::RowRef& row : drop.rows) {
        // The two kinds must agree: a payee may go onto a payee, but not onto a project.
        if (row.kind == moxel::EntryType::kCategory && IsClassifier(*r) &&
            ClassifierKind(*document->categories, row.id) ==
                ClassifierKind(*document->categories, r->id))
            return true;
        if (row.kind == moxel::EntryType::kSplit && r->kind == moxel::RowKind::kDateGroup)
            return true;
        if (row.kind == moxel::EntryType::kTransaction &&
            r->kind != moxel::RowKind::kTransfersGroup)
            return true;
    }
    return false;
}

void TFrameTransactions::TreeViewDragDrop(kit::DropInfo& drop) {
    if (!document || !drop.source)
        return;
    TDocument& doc = *document;
    // From here on the code works with rows that still exist in the source view, not with the
    // references in the drop.
    const std::vector<moxel::Node*> rows = draggedRows(drop);
    // The guard asks about what is dragged, wherever it came from.
    if (!CheckReconciled(rows)) {
        drop.effect = Qt::IgnoreAction;
        return;
    }
    moxel::Node* t = dropTarget(drop.target);
    if (!t)
        return;
    const moxel::Node* top = topRow(drop.target);
    // Stays 0 for a target that is no classifier, so the switch below then leaves the classifiers
    // of a transaction alone.
    const int64_t targetKind = IsClassifier(*t) ? ClassifierKind(*doc.categories, t->id) : 0;
    // The day of the group dropped on; none when the group carries no date.
    std::optional<int32_t> groupDay;
    // The section is judged by the topmost row, but the date is read from the target itself, which
    // may be a split inside the day. An optional is used because day 0 could not be told from "no
    // date".
    if (top && top->kind == moxel::RowKind::kDateGroup)
        if (auto it = t->numberCells.find(moxel::ColumnTag::kDate); it != t->numberCells.end())
            groupDay = moxel::DayTime::fromDateTime(it->second).days;

    struct TemplateChange {
        moxel::TemplateTransaction templ;
    };
    using Change = std::variant<moxel::Transaction, TemplateChange, moxel::Split, moxel::Category>;
    // Edited copies wait here next to the row they came from. Nothing is stored in this loop, so a
    // refusal found later leaves the books as they were.
    std::vector<std::pair<const moxel::Node*, Change>> changes;
    for (const moxel::Node* row : rows) {
        if (IsTransaction(*row)) {
            moxel::Transaction copy = doc.transactions->get(row->id);
            std::optional<moxel::TemplateTransaction> templ;
            // An occurrence is changed through its template, so the drop affects the template and
            // not just the dragged row. Two occurrences of one template give the same edit twice,
            // because each starts from the stored template. An id of 0 means that nothing was
            // found, and the row is skipped.
            if (IsOccurrence(*row)) {
                templ = doc.transactions->getTemplate(StoredIdOf(*row));
                if (templ->id() == 0)
                    continue;
                copy = templ->transaction;
            } else if (copy.id() == 0) {
                continue;
            }
            switch (targetKind) {
                case 4:
                    copy.categoryId = t->id;
                    break;
                case 6:
                    copy.setFamilyMemberId(t->id);
                    break;
                case 7:
                    copy.payeeId = t->id;
                    break;
                case 11:
                    copy.setProjectId(t->id);
                    break;
                default:
                    break;
            }
            if (IsSplit(*t)) {
                const moxel::Split split = doc.splits->get(t->id);
                // The transaction joins the split with the split's date and status. This comes
                // before the day step below, which may then replace the day alone.
                copy.date = split.date;
                copy.state.status = SplitStatus(*t);
                copy.setSplitId(t->id);
            }
            if (groupDay)
                copy.date.days = *groupDay;
            // With LeaveSplitOnDrop set, landing anywhere but on a split takes the transaction out
            // of its split; otherwise it keeps its membership.
            if (!IsSplit(*t) && LeaveSplitOnDrop)
                copy.setSplitId(0);
            // Changing sides moves the single account across and swaps the amounts. Source account
            // 12 with amounts 50 and 0 becomes destination account 12 with amounts 0 and 50. A
            // transfer has both accounts set, fails both tests and stays as it is.
            if (top->kind == moxel::RowKind::kIncomeGroup && copy.destinationAccountId == 0) {
                copy.destinationAccountId = copy.sourceAccountId;
                copy.sourceAccountId = 0;
                std::swap(copy.sourceAmount, copy.destinationAmount);
            } else if (top->kind == moxel::RowKind::kExpensesGroup && copy.sourceAccountId == 0) {
                copy.sourceAccountId = copy.destinationAccountId;
                copy.destinationAccountId = 0;
                std::swap(copy.sourceAmount, copy.destinationAmount);
            }
            if (templ) {
                templ->transaction = copy;
                changes.emplace_back(row, TemplateChange{*templ});
            } else {
                changes.emplace_back(row, copy);
            }
        } else if (IsSplit(*row)) {
            // A split takes a day only from a day row that carries a date; dropped on another
            // split or a classifier it is passed over.
            if (t->kind != moxel::RowKind::kDateGroup || !groupDay)
                continue;
            moxel::Split copy = doc.splits->get(row->id);
            copy.date.days = *groupDay;
            changes.emplace_back(row, copy);
        } else if (IsClassifier(*row)) {
            moxel::Category copy = doc.categories->get(row->id);
            const int64_t kind = ClassifierKind(*doc.categories, row->id);
            // The code of a tree serves as the parent id of its top entries, so a payee dropped
            // outside the classifiers gets parent 7. On an entry of its own tree it goes below
            // that entry, unless this lies in its own branch, which would close a loop.
            if (!IsClassifier(*t))
                copy.setParentId(kind);
            else if (targetKind != kind)
                continue;  // entries move only within their own tree
            else if (!doc.categories->isDescendant(row->id, t->id))
                copy.setParentId(t->id);
            else
                continue;
            changes.emplace_back(row, copy);
        }
    }
    if (changes.empty())
        return;

    Refusals refusals;
    for (const auto& [row, change] : changes) {
        // Points into the waiting change without copying it. The return type is spelled out
        // because std::visit needs the same one for each alternative, while the addresses have
        // different types.
        const moxel::Storage::Entry* entry = std::visit(
            [](const auto& c) -> const moxel::Storage::Entry* {
                if constexpr (std::is_same_v<std::decay_t<decltype(c)>, TemplateChange>)
                    return &c.templ;
                else
                    return &c;
            },
            change);
        if (QString why = RefusalOf(doc, *entry, moxel::kAccessEdit); !why.isEmpty())
            refusals.Add(QString::fromStdString(entry->name()), why);
        // Moving a split concerns its transactions too, so one member that refuses the edit stops
        // the drop. Refusals are collected over all changes and shown together.
        if (auto* split = std::get_if<moxel::Split>(&change))
            for (const moxel::Transaction& member : doc.splits->listTransactions(split->id()))
                if (QString why = RefusalOf(doc, member, moxel::kAccessEdit); !why.isEmpty())
                    refusals.Add(QString::fromStdString(member.name()), why);
    }
    if (!refusals.Empty()) {
        drop.effect = Qt::IgnoreAction;
        return refusals.Show(this);
    }

    // The edit is opened only after every check has passed. The first store that fails aborts it
    // and ends the loop, so Commit is reached only when all the changes were stored.
    RegisterChange action(doc, moxel::kActionEdit);
    for (auto& [row, change] : changes) {
        bool ok = true;
        if (auto* transaction = std::get_if<moxel::Transaction>(&change))
            ok = doc.transactions->update(*transaction);
        else if (auto* templ = std::get_if<TemplateChange>(&change))
            ok = doc.transactions->storeTemplate(templ->templ);
        else if (auto* split = std::get_if<moxel::Split>(&change))
            ok = doc.splits->update(*split);
        else if (auto* category = std::get_if<moxel::Category>(&change))
            ok = doc.categories->update(*category);
        if (!ok) {
            action.Abort();
            drop.effect = Qt::IgnoreAction;
            refusals.Add(QString::fromStdString(row->entry ? row->entry->name() : std::string()),
                         Localization::TranslateId(49004, "The books refused the change."));
            return refusals.Show(this);
        }
    }
    action.Commit();
}
