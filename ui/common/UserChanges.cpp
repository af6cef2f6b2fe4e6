/*
 * Wraps a write to the books so that the undo history, the export and the views stay in step. Run
 * opens an action, calls the given write and then either exports and announces the change or takes
 * the action back. Undo leaves the export to SyncExport and adds the announcement. Both pass their
 * refusal through Reason, so read-only books are named as the cause before missing rights.
 */
#include "ui/common/UserChanges.h"

#include "kit/MessageBox.h"
#include "kit/TNotificationCenter.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/VersionHistory.h"
#include "ui/common/SyncExport.h"

namespace UserChanges {

namespace {

QString usersText(uint32_t id, const QString& english) {
    return Localization::Translate(QStringLiteral("Users"), id, english);
}

void report(QWidget* parent, const QString& text) {
    kit::MessageBox::show(parent, {kit::Icon::Error, QString(), text, QString()});
}

}  // namespace

QString DeniedText() {
    return usersText(
        640, QStringLiteral("The entry or its parent (account, category, etc) can't be modified!"));
}

QString MoveDeniedText() {
    return usersText(24001, QStringLiteral("Only a user with the right to change permissions on "
                                           "users can place a user under another user."));
}

QString Reason(const TDocument& document, const QString& rights) {
    if (document.storage && document.storage->isReadOnly())
        return usersText(24002, QStringLiteral("The books are open read only: nothing can be "
                                               "changed."));
    return rights;
}

bool Run(QWidget* parent, TDocument& document, moxel::ActionType kind,
         const std::function<bool()>& write, const QString& refused) {
    moxel::Storage& storage = *document.storage;
    moxel::VersionHistory& history = storage.versionHistory();
    // A copy, taken before the new action begins, so that cancelAction can be given the redo list
    // as it was.
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    storage.beginAction(kind);
    const bool stored = write();
    if (!stored) {
        // A count above the earlier one shows that this run left an action: 3 before and 4 now is
        // cancelled, while 3 and 3 leaves nothing to take back.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        if (!refused.isEmpty())
            report(parent, Reason(document, refused));
        return false;
    }
    document.ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    return true;
}

void Undo(QWidget* parent, TDocument& document, bool redo) {
    moxel::Storage& storage = *document.storage;
    const bool any = redo ? storage.redoActionType() != moxel::kNoAction
                          : storage.undoActionType() != moxel::kNoAction;
    // A zero from SyncExport::Undo is reported as a refusal, so an empty history has to be sorted
    // out before it.
    if (!any)
        return;
    if (!SyncExport::Undo(parent, document, redo)) {
        report(parent, Reason(document, DeniedText()));
        return;
    }
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

}  // namespace UserChanges
