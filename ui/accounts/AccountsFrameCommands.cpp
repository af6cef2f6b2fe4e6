// The accounts panel's commands: add, edit, delete, reconcile, expand and collapse, and drag and
// drop. A drop changes every dragged entry or none: accounts are checked for cycles and rights,
// transactions for locks and rights, before anything is stored, and a refusal is reported.

#include <QMenu>
#include <map>
#include <variant>

#include "accounts/Accounts.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "rows/RowCells.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/User.h"
#include "transactions/Splits.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transactions.h"
#include "ui/accounts/AccountsFrame.h"
#include "ui/accounts/EditAccountForm.h"
#include "ui/accounts/ReconciliationForm.h"
#include "ui/common/Rights.h"
#include "ui/register/RegisterChange.h"
#include "ui/register/RegisterRowRules.h"

using namespace RegisterRows;

namespace {

const QString kContext = QStringLiteral("Accounts");

QString Tr(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

// The dragged rows, found again by id in the view they came from: a reload may have replaced
// the rows while the drag ran.
std::vector<moxel::Node*> DraggedRows(const kit::DropInfo& drop) {
    std::vector<moxel::Node*> rows;
    // Without a source view there is nothing to look the rows up in, and the list stays empty.
    if (!drop.source)
        return rows;
    const kit::NodeModel& model = drop.source->nodes();
    // A reference whose row is gone, or whose id now belongs to a row of another kind, is skipped
    // without a report. The result can therefore be shorter than drop.rows, or empty. The pointers
    // are borrowed from the source view's model and last only as long as its rows do.
    for (const kit::RowRef& ref : drop.rows)
        if (moxel::Node* row = model.row(model.indexOfId(ref.id)); row && row->kind == ref.kind)
            rows.push_back(row);
    return rows;
}

bool IsAccountRow(const moxel::Node* row) {
    return row && row->kind == moxel::EntryType::kAccount;
}

// The transaction moves to the account on the side it has: its source when set, else its
// destination.
void MoveSide(moxel::Transaction& transaction, int64_t accountId) {
    // With source 5 and no destination, a move to account 9 gives source 9. With no source and
    // destination 5, it gives destination 9.
    if (transaction.sourceAccountId != 0)
        transaction.sourceAccountId = accountId;
    else
        transaction.destinationAccountId = accountId;
}

}  // namespace

// Null when nothing is focused or the focused row is no account, as with the overall balance row,
// so callers test the result before using it.
moxel::Node* TFrameAccounts::FocusedAccount() const {
    moxel::Node* row = TreeView->focusedRow();
    return IsAccountRow(row) ? row : nullptr;
}

// The one way into the account editor, for adding (id 0) and for editing. The parent only counts
// for a new account: the form ignores DefaultParentId when the account is already stored.
void TFrameAccounts::OpenEditor(int64_t id, int64_t parentId) {
    if (!document)
        return;
    if (AccountEditor)
        return AccountEditor(this, document, id, parentId);
    TFormEditAccount editor(this);
    // Must be set before Execute, which reads it while filling the fields.
    editor.DefaultParentId = parentId;
    editor.Execute(document, id);
}

void TFrameAccounts::BtAddClick() {
    OpenEditor(0, 0);
}

// Proposes the focused account as the parent, where BtAddClick proposes the top level (0).
void TFrameAccounts::BtMenuAddClick() {
    const moxel::Node* focused = FocusedAccount();
    OpenEditor(0, focused ? focused->id : 0);
}

void TFrameAccounts::BtEditClick() {
    if (const moxel::Node* focused = FocusedAccount())
        OpenEditor(focused->id, 0);
}

void TFrameAccounts::TreeViewDblClick() {
    // A parent row only opens or closes.
    if (const moxel::Node* focused = FocusedAccount(); focused && focused->visibleChildren.empty())
        BtEditClick();
}

// Asks first, with No as the default button, then removes the account as one change.
void TFrameAccounts::BtMenuDeleteClick() {
    const moxel::Node* focused = FocusedAccount();
    if (!focused || !document)
        return;
    // The id is copied because the question box runs an event loop, in which a reload may replace
    // the rows. The focused row is not touched after the answer.
    const int64_t id = focused->id;
    const QString question = Tr(5001, "Delete account") + QStringLiteral(" \"") +
                             QString::fromStdString(moxel::RowCells::DisplayName(*focused)) +
                             QStringLiteral("\"?\n\n") +
                             Tr(91, "All transactions will be deleted as well");
    if (kit::MessageBox::show(this, {kit::Icon::Warning,
                                     QString(),
                                     question,
                                     QString(),
                                     {kit::Yes, kit::No},
                                     kit::No}) != kit::Yes)
        return;
    RegisterChange change(*document, moxel::kActionDelete);
    if (!document->accounts->remove(id)) {
        // The change is ended before the message is shown, so no half-done action stays open while
        // the user reads it.
        change.Abort();
        Refusals refusals;
        const moxel::Account account = document->accounts->GetAccount(id);
        // RefusalOf names a reason to do with the user's rights or the entry's state if it finds
        // one. An empty answer falls back to the general text, so a refusal is never shown without
        // a reason.
        QString why = RefusalOf(*document, account, moxel::kAccessDelete);
        if (why.isEmpty())
            why = Localization::TranslateId(49004, "The books refused the change.");
        refusals.Add(QString::fromStdString(account.accountName), why);
        return refusals.Show(this);
    }
    change.Commit();
}

// The method is public and can be called without the action, so the action's enabled state is
// checked here as well.
void TFrameAccounts::BtReconcileClick() {
    const moxel::Node* focused = FocusedAccount();
    if (!focused || !document || !BtReconcile->isEnabled())
        return;
    if (Reconciliation)
        return Reconciliation(this, document, focused->id);
    TFormReconciliation dialog(this);
    dialog.Execute(document, focused->id);
}

// With an account focused only its branch opens, otherwise the whole tree.
void TFrameAccounts::BtExpandClick() {
    if (FocusedAccount())
        TreeView->expandRecursively(TreeView->currentIndex());
    else
        TreeView->expandAll();
}

void TFrameAccounts::BtCollapseClick() {
    if (!FocusedAccount()) {
        TreeView->collapseAll();
        return;
    }
    // Collapsing a row leaves the rows below it marked as expanded, and they would show open again
    // with their parent. So the whole branch is walked with an explicit stack and each row in it
    // is collapsed, not just the focused one.
    std::vector<QModelIndex> pending{TreeView->currentIndex()};
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        TreeView->collapse(at);
        for (int i = 0; i < TreeView->model()->rowCount(at); ++i)
            pending.push_back(TreeView->model()->index(i, 0, at));
    }
}

bool TFrameAccounts::TreeViewDragAllowed() const {
    // A drop changes the books: none for a user who may change nothing.
    const moxel::Node* focused = TreeView->focusedRow();
    return focused && focused->kind != moxel::RowKind::kOverallBalance &&
           Rights::MayChange(document.get());
}

// Accounts can be dropped at any place in the tree, since a drop between rows reorders them.
// Transactions and splits need an account to go to, so they are accepted only directly on an
// account row. A drop without a source view is refused, because DraggedRows could not find its
// rows.
bool TFrameAccounts::TreeViewDragOver(const kit::DropInfo& drop) const {
    if (!drop.source || !Rights::MayChange(document.get()))
        return false;
    bool accept = false;
    for (const kit::RowRef& row : drop.rows) {
        if (row.kind == moxel::EntryType::kAccount)
            accept = true;
        else if (row.kind == moxel::EntryType::kTransaction || row.kind == moxel::EntryType::kSplit)
            accept = IsAccountRow(drop.target) && drop.pos == kit::DropPos::On;
    }
    return accept;
}

// Answers whether the drop may go on. It only asks and reports, and changes nothing.
bool TFrameAccounts::CheckReconciled(const std::vector<moxel::Node*>& rows) {
    auto reconciled = [](const moxel::Node& row) {
        // A row without a transaction counts as not reconciled.
        auto t = TransactionOf(row);
        return t && t->state.status == moxel::kStatusReconciled;
    };
    bool any = false;
    for (const moxel::Node* row : rows) {
        any = any || reconciled(*row);
        // DropTransactions moves a split together with its members, so one reconciled member is
        // enough to raise the question.
        if (IsSplit(*row))
            for (const auto& child : row->children) any = any || reconciled(*child);
    }
    if (!any)
        return true;
    // With the protection on, the drop is refused outright. Without it the user decides, and
    // Cancel is the default.
    if (document->transactions->reconciledProtected()) {
        kit::MessageBox::show(
            this, {kit::Icon::Error,
                   QString(),
                   Tr(649, "It's not allowed to modify reconciled transactions."),
                   QString(),
                   {kit::Ok},
                   kit::Ok});
        return false;
    }
    return kit::MessageBox::show(
               this, {kit::Icon::Warning,
                      QString(),
                      Tr(2052,
                         "It's not recommended to modify reconciled transactions. Proceed anyway?"),
                      QString(),
                      {kit::Ok, kit::Cancel},
                      kit::Cancel}) == kit::Ok;
}

void TFrameAccounts::TreeViewDragDrop(kit::DropInfo& drop) {
    if (!document || !drop.source)
        return;
    // The rows are looked up once, and the reconciled check runs on them before anything is
    // stored.
    const std::vector<moxel::Node*> rows = DraggedRows(drop);
    if (!CheckReconciled(rows)) {
        drop.effect = Qt::IgnoreAction;
        return;
    }
    bool accounts = false;
    for (const moxel::Node* row : rows) accounts = accounts || IsAccountRow(row);
    if (accounts)
        DropAccounts(drop, rows);
    if (IsAccountRow(drop.target))
        DropTransactions(drop, rows);
}

void TFrameAccounts::DropAccounts(const kit::DropInfo& drop, const std::vector<moxel::Node*>& rows) {
    TDocument& doc = *document;
    const moxel::Node* target = drop.target;
    auto user = std::dynamic_pointer_cast<moxel::User>(doc.storage->currentUser());
    // Work goes on in a copy of the user's row order. It is put back only after every account has
    // been stored, so a refused drop leaves the shown order as it was. Without a user the order is
    // worked out and then dropped.
    std::map<int64_t, int32_t> order = user ? user->rowOrder : std::map<int64_t, int32_t>{};
    std::vector<moxel::Account> moved;
    Refusals refusals;
    for (const moxel::Node* row : rows) {
        if (!IsAccountRow(row))
            continue;
        // An id of 0 means the account is no longer in the books, and the row is passed over.
        moxel::Account copy = doc.accounts->GetAccount(row->id);
        if (copy.id() == 0)
            continue;
        // 0 is the top level, used when the drop has no target or the target is no account. With
        // target 7 whose parent is 3, a drop on it gives parent 7, and a drop above or below it
        // gives 3. Every dragged account gets the same parent, so checking each one against the
        // stored tree is enough to rule out loops.
        int64_t parent = 0;
        if (IsAccountRow(target))
            parent = drop.pos == kit::DropPos::On ? target->id
                                                  : doc.accounts->GetAccount(target->id).parentId();
        // A drop below itself would make a loop: the whole drop is refused.
        if (parent != 0 && doc.accounts->isAncestor(copy.id(), parent)) {
            refusals.Add(QString::fromStdString(copy.accountName),
                         Tr(23040, "An account can't be moved into itself or its sub-accounts."));
            continue;
        }
        if (target) {
            // The siblings shown at the drop place are numbered from 1 in their shown order, the
            // dragged account directly after the target when dropped below it, else before it.
            const moxel::Node* place = target->parent;
            const auto& siblings = place ? place->visibleChildren : root_->visibleChildren;
            // With siblings X, T and Y and an account D dropped below T, the numbers are X 1, T 2,
            // D 3, Y 4. Dropped above T they are X 1, D 2, T 3, Y 4. D's own old place is skipped,
            // so it leaves no gap.
            int32_t counter = 0;
            for (const auto& sibling : siblings) {
                if (sibling->id == copy.id())
                    continue;
                if (drop.pos == kit::DropPos::Below)
                    order[sibling->id] = ++counter;
                if (sibling.get() == target)
                    order[copy.id()] = ++counter;
                if (drop.pos != kit::DropPos::Below)
                    order[sibling->id] = ++counter;
            }
        }
        // An account that keeps its parent only changes its place in the user's order, so it is
        // neither checked for rights nor stored.
        if (parent != copy.parentId()) {
            copy.setParentId(parent);
            // Checked after the new parent is set, so the answer covers the account as it would be
            // stored. A refused account still joins the list, which does no harm because the
            // function returns below before storing any.
            if (QString why = RefusalOf(doc, copy, moxel::kAccessEdit); !why.isEmpty())
                refusals.Add(QString::fromStdString(copy.accountName), why);
            moved.push_back(std::move(copy));
        }
    }
    if (!refusals.Empty())
        return refusals.Show(this);
    // Opened only when every account has passed, so one failed update can take back the ones
    // before it through Abort.
    RegisterChange change(doc, moxel::kActionEdit);
    for (moxel::Account& account : moved)
        if (!doc.accounts->update(account)) {
            change.Abort();
            refusals.Add(QString::fromStdString(account.accountName),
                         Localization::TranslateId(49004, "The books refused the change."));
            return refusals.Show(this);
        }
    // Set before the event goes out, so whatever reloads on it finds the new order in place.
    if (user)
        user->rowOrder = std::move(order);
    // The order lives in the user's memory: the panel reloads even when no entry changed.
    if (!change.Commit())
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFrameAccounts::DropTransactions(kit::DropInfo& drop,
                                      const std::vector<moxel::Node*>& rows) {
    TDocument& doc = *document;
    // The caller makes sure that the target is an account row.
    const int64_t accountId = drop.target->id;
    using Change = std::variant<moxel::Transaction, moxel::TemplateTransaction, moxel::Split>;
    // Gathers the changed copies of all three kinds first, so that every check is done before the
    // first one is stored.
    std::vector<Change> changes;
    Refusals refusals;
    // Only notes the refusal. The entry is still added to the list, and the test for refusals
    // further down stops the whole drop.
    const auto check = [&](const moxel::Storage::Entry& entry) {
        if (QString why = RefusalOf(doc, entry, moxel::kAccessEdit); !why.isEmpty())
            refusals.Add(QString::fromStdString(entry.name()), why);
    };
    for (const moxel::Node* row : rows) {
        if (IsTransaction(*row)) {
            if (IsOccurrence(*row)) {
                // An occurrence is moved through its stored template, found by StoredIdOf and not
                // by the row's own id, so the change is made to the template and not to the one
                // dragged occurrence.
                moxel::TemplateTransaction templ = doc.transactions->getTemplate(StoredIdOf(*row));
                // A transfer has an account on both sides, and the drop doesn't tell which one to
                // replace, so it is left alone without a message.
                if (templ.id() == 0 || templ.transaction.isTransfer())
                    continue;
                MoveSide(templ.transaction, accountId);
                check(templ);
                changes.emplace_back(std::move(templ));
            } else {
                moxel::Transaction copy = doc.transactions->get(row->id);
                if (copy.id() == 0 || copy.isTransfer())
                    continue;
                MoveSide(copy, accountId);
                check(copy);
                changes.emplace_back(std::move(copy));
            }
        } else if (IsSplit(*row)) {
            moxel::Split split = doc.splits->get(row->id);
            if (split.id() == 0)
                continue;
            split.accountId = accountId;
            check(split);
            // Copied, not moved, since the split's id is still needed to list its members.
            changes.emplace_back(split);
            for (moxel::Transaction member : doc.splits->listTransactions(split.id())) {
                MoveSide(member, accountId);
                // A transfer from and to the same account would be no transfer at all.
                if (member.sourceAccountId == member.destinationAccountId)
                    continue;
                check(member);
                changes.emplace_back(std::move(member));
            }
        }
    }
    // Reached when the rows were accounts, transfers or entries no longer stored. Neither the
    // books nor drop.effect change.
    if (changes.empty())
        return;
    if (!refusals.Empty()) {
        drop.effect = Qt::IgnoreAction;
        return refusals.Show(this);
    }
    RegisterChange change(doc, moxel::kActionEdit);
    for (Change& c : changes) {
        bool ok = true;
        if (auto* transaction = std::get_if<moxel::Transaction>(&c))
            ok = doc.transactions->update(*transaction);
        else if (auto* templ = std::get_if<moxel::TemplateTransaction>(&c))
            ok = doc.transactions->storeTemplate(*templ);
        else if (auto* split = std::get_if<moxel::Split>(&c))
            ok = doc.splits->update(*split);
        // One failure takes back the entries already stored in this change, and the source is told
        // that nothing was done. The refusal carries no name because it stands for the whole drop.
        if (!ok) {
            change.Abort();
            drop.effect = Qt::IgnoreAction;
            refusals.Add(QString(),
                         Localization::TranslateId(49004, "The books refused the change."));
            return refusals.Show(this);
        }
    }
    // Qt's item views remove the dragged rows themselves after a MoveAction. CopyAction reports
    // success without asking for that.
    drop.effect = Qt::CopyAction;
    change.Commit();
}
