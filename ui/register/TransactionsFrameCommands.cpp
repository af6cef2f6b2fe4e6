// The register's commands: its menu, the main window's edit actions, check boxes and the
// dialogs it opens. A command over several entries checks every one first and stores all of it
// or nothing (RegisterChange).

#include <QMenu>

#include "accounts/Categories.h"
#include "base/TimeInterval.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "rows/ColumnTag.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "transactions/Scheduler.h"
#include "transactions/Splits.h"
#include "transactions/Transactions.h"
#include "ui/common/EntryEditors.h"
#include "ui/register/BatchEditForm.h"
#include "ui/register/RegisterChange.h"
#include "ui/register/RegisterRowRules.h"
#include "ui/register/SplitTransactionForm.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/treeview/TreeViewHelper.h"

using namespace RegisterRows;

namespace {

// The context passed with each Translate call here; the TranslateId calls take a number and text
// alone.
const QString kContext = "Transactions";

// The name a refusal is listed under: the text shown in the name column, else the name of the
// row's entry, else the row id as a number, so that the user can tell which row is meant.
QString entryName(const moxel::Node& row) {
    auto it = row.textCells.find(moxel::ColumnTag::kName);
    if (it != row.textCells.end() && !it->second.text.empty())
        return QString::fromUtf8(it->second.text.view());
    return row.entry ? QString::fromStdString(row.entry->name()) : QString::number(row.id);
}

}  // namespace

// True when the command may go on: nothing reconciled is among the rows, or the user agreed to
// change it. The document must be set, as the protection setting is read from it; both callers
// here test that first.
bool TFrameTransactions::CheckReconciled(const std::vector<moxel::Node*>& rows) {
    auto reconciled = [](const moxel::Node& row) {
        auto t = TransactionOf(row);
        return t && t->state.status == moxel::kStatusReconciled;
    };
    bool any = false;
    for (const moxel::Node* row : rows) {
        any = any || reconciled(*row);
        // A split counts as reconciled as soon as one of its child rows is, so the rows beneath it
        // are looked at too.
        if (IsSplit(*row))
            for (const auto& child : row->children) any = any || reconciled(*child);
    }
    if (!any)
        return true;
    // With protection on there is nothing to choose: the message has only Ok and the command
    // stops. Otherwise the user decides, with Cancel as the default button.
    if (document->transactions->reconciledProtected()) {
        kit::MessageBox::show(
            this, {kit::Icon::Error,
                   QString(),
                   Localization::Translate(kContext, 649,
                                           "It's not allowed to modify reconciled transactions."),
                   QString(),
                   {kit::Ok},
                   kit::Ok});
        return false;
    }
    return kit::MessageBox::show(
               this,
               {kit::Icon::Warning,
                QString(),
                Localization::Translate(
                    kContext, 2052,
                    "It's not recommended to modify reconciled transactions. Proceed anyway?"),
                QString(),
                {kit::Ok, kit::Cancel},
                kit::Cancel}) == kit::Ok;
}

// While a cell is being edited the command does nothing, so the row under the editor stays.
// DeleteSelected has no such test of its own.
void TFrameTransactions::BtDeleteClick() {
    if (!TreeView->isEditing())
        DeleteSelected();
}

// Works in two passes over the same rows. The first only asks for rights and collects the
// refusals, the second changes the book inside one RegisterChange. Keep the branches of both in
// step, so that whatever is removed has been asked for.
void TFrameTransactions::DeleteSelected() {
    if (!document)
        return;
    const std::vector<moxel::Node*> rows = TreeView->selectedRows();
    if (rows.empty() || !CheckReconciled(rows))
        return;
    TDocument& doc = *document;
    // Every entry is asked first: a refusal of one leaves all of them as they are.
    Refusals refusals;
    // Adds a refusal and carries on, so one message can name all the rows that stand in the way.
    auto check = [&](const moxel::Node& row, const moxel::Storage::Entry& entry, uint32_t right) {
        if (QString why = RefusalOf(doc, entry, right); !why.isEmpty())
            refusals.Add(entryName(row), why);
    };
    for (const moxel::Node* row : rows) {
        // Tested before IsTransaction, which also holds for an occurrence. Deleting an occurrence
        // skips it in its schedule and leaves the template in place, so the right needed is to
        // edit the template, not to delete it.
        if (IsOccurrence(*row)) {
            if (auto templ = doc.transactions->findTemplate(StoredIdOf(*row)))
                check(*row, *templ, moxel::kAccessEdit);
        } else if (IsTransaction(*row)) {
            if (auto stored = doc.transactions->find(row->id))
                check(*row, *stored, moxel::kAccessDelete);
        } else if (IsSplit(*row)) {
            const moxel::Split split = doc.splits->get(row->id);
            check(*row, split, moxel::kAccessDelete);
            // Removing a split needs the delete right on the split and on each of its members; one
            // refused member stops the whole command.
            for (const moxel::Transaction& member : doc.splits->listTransactions(row->id))
                check(*row, member, moxel::kAccessDelete);
        }
    }
    if (!refusals.Empty())
        return refusals.Show(this);

    // Opened only after the checks and the user's answer, so a refused command never starts a
    // change.
    RegisterChange change(doc, moxel::kActionDelete);
    bool ok = true;
    for (const moxel::Node* row : rows) {
        // Skipping names the occurrence by its template's id and its day; the time of day is not
        // passed.
        if (IsOccurrence(*row))
            ok = doc.scheduler->skipOccurrence(StoredIdOf(*row), TransactionOf(*row)->date.days);
        else if (IsTransaction(*row))
            ok = doc.transactions->remove(row->id);
        else if (IsSplit(*row))
            ok = doc.splits->remove(row->id);
        // The first failure ends the loop, and Abort then drops what the earlier rows had changed.
        // If the third of five rows fails, none of the five is deleted and the message names the
        // third.
        if (!ok) {
            refusals.Add(entryName(*row),
                         Localization::TranslateId(49004, "The books refused the change."));
            break;
        }
    }
    if (!ok) {
        change.Abort();
        return refusals.Show(this);
    }
    change.Commit();
}

// Acts on the focused row, not on the selection. For an occurrence StoredIdOf gives the template's
// id, and templateMode tells the editor to read it as one.
void TFrameTransactions::BtEditClick() {
    moxel::Node* f = TreeView->focusedRow();
    if (TreeView->isEditing() || !f || !document)
        return;
    if (IsClassifier(*f)) {
        EntryEditors::Open(406, this, *document, f->id);
    } else if (IsTransaction(*f)) {
        EditorRequest request;
        request.templateMode = IsOccurrence(*f);
        request.id = StoredIdOf(*f);
        OpenEditor(request);
    }
}

// A transaction or an occurrence opens the editor with a copy to finish. A split is copied
// straight into the book, its members included, without a form.
void TFrameTransactions::BtCopyClick() {
    moxel::Node* f = TreeView->focusedRow();
    if (TreeView->isEditing() || !f || !document)
        return;
    if (IsTransaction(*f)) {
        EditorRequest request;
        request.templateMode = IsOccurrence(*f);
        request.id = StoredIdOf(*f);
        request.copy = true;
        OpenEditor(request);
        return;
    }
    if (!IsSplit(*f))
        return;
    TDocument& doc = *document;
    moxel::Split split = doc.splits->get(f->id);
    const std::vector<moxel::Transaction> members = doc.splits->listTransactions(f->id);
    // The copy is new: it is cleared where the original was reconciled.
    uint8_t status = SplitStatus(*f);
    // Only a reconciled status is changed: reconciled becomes cleared, while uncleared and cleared
    // carry over as they are. The split and all its new members then get this one status.
    if (status == moxel::kStatusReconciled)
        status = moxel::kStatusCleared;
    split.memberStatus = status;
    RegisterChange change(doc, moxel::kActionAdd);
    // The new split is stored first because its members need its id. An id of 0 means the book
    // refused it, and the loop is then not entered.
    const int64_t id = doc.splits->add(split);
    bool ok = id != 0;
    // Stops at the first member that is not added. The change is then aborted, so no split is left
    // with part of its members.
    for (size_t i = 0; ok && i < members.size(); ++i) {
        moxel::Transaction copy = members[i];
        copy.setSplitId(id);
        copy.state.status = status;
        ok = doc.transactions->add(copy) != 0;
    }
    if (!ok) {
        change.Abort();
        Refusals refusals;
        refusals.Add(entryName(*f),
                     Localization::TranslateId(49004, "The books refused the change."));
        return refusals.Show(this);
    }
    change.Commit();
}

// Fills the request from the general to the particular, each later source of a date replacing the
// earlier: a one-day period, the host's PresetDate, then the focused split or date group. With a
// period of 5 to 5 May, a host date of 7 May and the focus in the group of 9 May, the editor gets
// 9 May.
void TFrameTransactions::BtAddTransactionClick() {
    if (TreeView->isEditing() || !document)
        return;
    EditorRequest request;
    const moxel::TimeInterval& period = document->interval;
    if (period.startDay() == period.endDay())
        request.presetDate = moxel::DayTime{period.startDay(), 0};
    if (PresetDate)
        request.presetDate = PresetDate;
    request.presetLoanId = PresetLoanId;
    moxel::Node* r = TreeView->focusedRow();
    // From a transaction the presets come from the row right above it, so adding beside an entry
    // fills in the same group as adding on the group itself. Without a parent r is null and the
    // tests below all fail.
    if (r && IsTransaction(*r))
        r = r->parent;  // a top-level transaction has none
    if (r && IsClassifier(*r)) {
        // The kind of the classifier decides which one preset receives its id; another kind sets
        // none, and the editor still opens.
        switch (ClassifierKind(*document->categories, r->id)) {
            case 4:
                request.presetCategoryId = r->id;
                break;
            case 6:
                request.presetFamilyMemberId = r->id;
                break;
            case 7:
                request.presetPayeeId = r->id;
                break;
            case 11:
                request.presetProjectId = r->id;
                break;
            default:
                break;
        }
    } else if (r && IsSplit(*r)) {
        // A new member starts with the split's id and with the date shown in the split's row.
        request.presetSplitId = r->id;
        request.presetDate = moxel::DayTime::fromDateTime(NumberCell(*r, moxel::ColumnTag::kDate));
    } else if (r && r->kind == moxel::RowKind::kDateGroup) {
        request.presetDate = moxel::DayTime::fromDateTime(NumberCell(*r, moxel::ColumnTag::kDate));
    }
    OpenEditor(request);
}

void TFrameTransactions::BtAddSplitClick() {
    if (TreeView->isEditing() || !document)
        return;
    // The right to create is asked before the form opens, so the user does not fill it in for
    // nothing.
    if (!document->canCreate(moxel::EntryType::kTransaction)) {
        Refusals refusals;
        refusals.Add(QString(),
                     Localization::TranslateId(49002, "You have no right to change it."));
        return refusals.Show(this);
    }
    TFormSplitTransaction editor(this);
    editor.Execute(document, 0);
}

void TFrameTransactions::BtSplitClick() {
    moxel::Node* f = TreeView->focusedRow();
    auto t = f ? TransactionOf(*f) : nullptr;
    // Only a stored transaction standing on its own can be split: not one already in a split, one
    // that comes from a template, or a transfer. A null focus gives a null t, so f is valid past
    // this line.
    if (!document || !t || t->splitId() != 0 || t->templateId() != 0 || t->isTransfer())
        return;
    TFormSplitTransaction editor(this);
    editor.Execute(document, f->id);
}

void TFrameTransactions::BtMakeGroupClick() {
    if (!document)
        return;
    const std::vector<moxel::Node*> rows = TreeView->selectedRows();
    if (!CheckReconciled(rows))
        return;
    std::vector<int64_t> ids;
    Refusals refusals;
    // Only stored transactions are grouped. Occurrences, splits and group rows in the selection
    // are passed over without a message.
    for (const moxel::Node* row : rows)
        if (IsTransaction(*row) && !IsOccurrence(*row)) {
            ids.push_back(row->id);
            if (auto stored = document->transactions->find(row->id))
                if (QString why = RefusalOf(*document, *stored, moxel::kAccessEdit); !why.isEmpty())
                    refusals.Add(entryName(*row), why);
        }
    if (ids.empty())
        return;
    if (!refusals.Empty())
        return refusals.Show(this);
    RegisterChange change(*document, moxel::kActionEdit);
    const QString name = Localization::Translate(kContext, 23009, "Split");
    // makeGroup returns 0 when it fails. The list of refusals is known to be empty here, so the
    // message shows this reason alone.
    if (document->transactions->makeGroup(ids, name.toStdString()) == 0) {
        change.Abort();
        refusals.Add(QString(), Localization::TranslateId(49004, "The books refused the change."));
        return refusals.Show(this);
    }
    change.Commit();
}

void TFrameTransactions::BtBatchEditClick() {
    if (!document)
        return;
    TFormBatchEdit editor(this);
    editor.Execute(document, TreeView->selectedRows());
}

// Posts the focused occurrence under its template's id and its full date, where deleting it passes
// the day only. The action is an add, since a transaction is entered into the book.
void TFrameTransactions::BtApplyClick() {
    moxel::Node* f = TreeView->focusedRow();
    if (!document || !f || !IsOccurrence(*f))
        return;
    RegisterChange change(*document, moxel::kActionAdd);
    document->scheduler->postOccurrence(StoredIdOf(*f), TransactionOf(*f)->date);
    change.Commit();
}

void TFrameTransactions::BtReconcileClick() {
    if (!document)
        return;
    // Marking reconciled is reconciliation's own right, as in the accounts tree.
    if (document->isAccessDenied(moxel::Permission::kReconciliation)) {
        Refusals refusals;
        refusals.Add(QString(),
                     Localization::TranslateId(49002, "You have no right to change it."));
        return refusals.Show(this);
    }
    RegisterChange change(*document, moxel::kActionReconciliation);
    // A split is marked through its members, using the child rows in the list. Occurrences are
    // left out, as they are not stored transactions.
    for (const moxel::Node* row : TreeView->selectedRows()) {
        if (IsTransaction(*row) && !IsOccurrence(*row))
            document->transactions->markReconciled(row->id);
        else if (IsSplit(*row))
            for (const auto& child : row->children)
                if (IsTransaction(*child))
                    document->transactions->markReconciled(child->id);
    }
    change.Commit();
}

// Two modes. With OnRowChecked set, the host takes the flip: the row's own mark is changed and
// nothing is stored. Otherwise the new status is worked out from the row's present one and written
// to the book.
void TFrameTransactions::TreeViewChecked(moxel::Node& row, bool checked) {
    if (OnRowChecked) {
        // The field holds the opposite of the box: checked gives 0, unchecked gives 1. It is set
        // before the call so that the host reads the new state.
        row.unchecked = checked ? 0 : 1;
        OnRowChecked(row);
        return;
    }
    if (!document)
        return;
    // Uncleared becomes cleared, anything else uncleared.
    auto flip = [](uint8_t status) {
        // Reconciled goes to uncleared, not to cleared, so two clicks on a reconciled row end at
        // cleared and do not bring the reconciled status back.
        return status != moxel::kStatusUncleared ? moxel::kStatusUncleared : moxel::kStatusCleared;
    };
    RegisterChange change(*document, moxel::kActionEdit);
    if (auto t = TransactionOf(row)) {
        // The rest of the entry comes from the book, and only the status is taken from the row, so
        // other fields are written back as stored.
        moxel::Transaction copy = document->transactions->get(row.id);
        copy.state.status = flip(t->state.status);
        document->transactions->update(copy);
    } else if (IsSplit(row)) {
        moxel::Split copy = document->splits->get(row.id);
        // A split has no status field of its own to flip here: the one worked out for its row is
        // flipped and stored as the status of its members.
        copy.memberStatus = flip(SplitStatus(row));
        document->splits->update(copy);
    }
    if (!change.Commit()) {
        // The box shows the flip the book refused: the views build again from the book.
        document->MarkViewsStale();
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    }
}

// Add, copy and edit all end here, so a TransactionEditor set in its place sees each request whole
// and no form is created.
void TFrameTransactions::OpenEditor(const EditorRequest& request) {
    if (TransactionEditor)
        return TransactionEditor(this, document, request);
    TFormEditTransaction editor(this);
    editor.TemplateMode = request.templateMode;
    // Only the day is handed on. Without a preset date the form's own value is left alone.
    if (request.presetDate)
        editor.PresetDate = request.presetDate->days;
    editor.PresetLoanId = request.presetLoanId;
    editor.PresetCategoryId = request.presetCategoryId;
    editor.PresetFamilyMemberId = request.presetFamilyMemberId;
    editor.PresetPayeeId = request.presetPayeeId;
    editor.PresetProjectId = request.presetProjectId;
    editor.PresetSplitId = request.presetSplitId;
    // Comes last, as the mode and the presets must be in the form before it opens.
    editor.OpenEditor(document, request.id, request.copy);
}
