/*
 * Wraps a set of writes in one action of the undo history. The constructor notes the history and
 * begins the action; the caller writes, then calls Commit or Abort, and the destructor aborts if
 * neither ran. Both use StoredAny to see whether the action holds anything, and an empty one is
 * cancelled with the earlier redo list. RefusalOf and Refusals serve the checks made beforehand:
 * one finds the reason, the other gathers reasons into one message.
 */
#include "ui/register/RegisterChange.h"

#include "kit/MessageBox.h"
#include "kit/TNotificationCenter.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/common/SyncExport.h"

RegisterChange::RegisterChange(TDocument& document, moxel::ActionType kind)
    : document_(document),
      kind_(kind),
      redoBefore_(document.storage->versionHistory().redoList()),
      undoBefore_(document.storage->versionHistory().undoList().size()) {
    // Must follow the two snapshots above, which have to show the history without this action.
    document_.storage->beginAction(kind);
}

RegisterChange::~RegisterChange() {
    if (!done_)
        Abort();
}

bool RegisterChange::StoredAny() const {
    const auto& undo = document_.storage->versionHistory().undoList();
    // The size shows that a record was added, its blocks that something was written into it.
    return undo.size() > undoBefore_ && !undo.back().blocks.empty();
}

bool RegisterChange::Commit() {
    // Set first, so the destructor doesn't abort even when nothing was stored.
    done_ = true;
    moxel::VersionHistory& history = document_.storage->versionHistory();
    if (!StoredAny()) {
        if (history.undoList().size() > undoBefore_)
            history.cancelAction(redoBefore_);
        return false;
    }
    // A removal of many transactions is a large part to write.
    SyncExport::Run(nullptr, document_);
    TNotificationCenter::Instance().SendEvent(1);
    return true;
}

void RegisterChange::Abort() {
    done_ = true;
    moxel::VersionHistory& history = document_.storage->versionHistory();
    if (StoredAny()) {
        // The partial writes go back; the record they moved to the redo list goes too.
        document_.storage->undo();
        // The undone record is dropped by opening an empty action and cancelling it, which hands
        // the earlier redo list back.
        document_.storage->beginAction(kind_);
        history.cancelAction(redoBefore_);
        SyncExport::Run(nullptr, document_);
        TNotificationCenter::Instance().SendEvent(1);
    } else if (history.undoList().size() > undoBefore_) {
        history.cancelAction(redoBefore_);
    }
}

QString RefusalOf(TDocument& document, const moxel::Storage::Entry& entry, uint32_t right) {
    if (document.storage->isReadOnly())
        return Localization::TranslateId(49001, "The books are open read-only.");
    // An entry with id 0 is judged by the right to create, whatever right was asked for.
    if (entry.id() == 0)
        right = moxel::kAccessCreate;
    if (document.storage->entryAccessDenied(document.storage->actingUser(), entry, right,
                                            moxel::Storage::OwnRows::kCounted,
                                            moxel::Storage::References::kFollowed))
        return Localization::TranslateId(49002, "You have no right to change it.");
    if (auto t = dynamic_cast<const moxel::Transaction*>(&entry);
        t && entry.typeCode() == moxel::EntryType::kTransaction &&
        document.transactions->checkLocked(*t))
        return Localization::TranslateId(
            49003, "It is reconciled, or dated in a reconciled period of its account.");
    return QString();
}

void Refusals::Add(const QString& entry, const QString& reason) {
    lines_.append(entry.isEmpty() ? reason : entry + ": " + reason);
}

void Refusals::Show(QWidget* parent) const {
    kit::MessageBox::show(
        parent, {kit::Icon::Error,
                 QString(),
                 Localization::TranslateId(
                     640, "The entry or its parent (account, category, etc) can't be modified!"),
                 lines_.join('\n'),
                 {kit::Ok},
                 kit::Ok});
}
