// The commands of the action log that act on the history or leave the window: revoke and restore
// of single versions, the changed entry's editor, undo and redo, export and clearing.

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "book/Users.h"
#include "kit/AtomicWrite.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/CsvField.h"
#include "store/AccessRights.h"
#include "store/VersionHistory.h"
#include "ui/common/EntryEditors.h"
#include "ui/common/Rights.h"
#include "ui/common/UserChanges.h"
#include "ui/log/FormActionLog.h"

namespace {

// Selected log rows are turned into version keys, and Mark revokes or restores them in storage as
// one action, then announces the change and explains what failed. Undo and redo are left to
// UserChanges, and the export writes the tree as it is shown. The member entryId sets the scope: 0
// means the log of the whole book, another value the log of one entry, which changes what editing
// and clearing do. Changes to the history are followed by ExportSyncData and DataChanged, in that
// order.
const QString kContext = QStringLiteral("ActionLog");

QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

// Gives null for rows that are not versions or carry no entry, so callers can pass in any row. The
// pointer belongs to the row's entry and is good only while that entry keeps the version.
const moxel::Storage::Block* versionOf(const moxel::Node& row) {
    if (row.kind != moxel::ActionLog::kVersionRow || !row.entry || row.entry->versions().empty())
        return nullptr;
    return row.entry->versions().begin()->second.get();
}

// Fields are guarded against being read as formulas first and quoted second, so the quotes enclose
// the guarded text. Three fields get two separators, and an empty list gives a bare line end.
QByteArray csvLine(const QStringList& fields) {
    std::string line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i)
            line += ';';
        line += moxel::QuoteCsvField(moxel::ProtectCsvFormula(fields[i].toStdString()), ';');
    }
    line += "\r\n";
    return QByteArray::fromStdString(line);
}

}  // namespace

void TFormActionLog::BtRevokeClick() {
    Mark(true);
}

void TFormActionLog::BtRestoreClick() {
    Mark(false);
}

void TFormActionLog::Mark(bool revoke) {
    if (!document)
        return;
    // Keys are collected before anything is stored, so the later loop no longer needs the rows or
    // their versions. Rows that are not versions are left out and do not count as failures.
    std::vector<int64_t> keys;
    for (const moxel::Node* row : TreeView->selectedRows(kit::NodeTreeView::SelectionOrder::kTree))
        if (const moxel::Storage::Block* version = versionOf(*row))
            keys.push_back(version->key());
    if (keys.empty())
        return;
    // One action for the batch, so one undo takes it all back; none when nothing was stored.
    moxel::Storage& storage = *document->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    // Taken before beginAction, so that cancelAction can be given the redo list as it stood.
    const auto redo = history.redoList();
    const size_t before = history.undoList().size();
    storage.beginAction(moxel::kActionEdit);
    size_t done = 0;
    // A failed key does not stop the loop. With three versions selected and one refused, two are
    // stored and done is 2.
    for (const int64_t key : keys)
        if (revoke ? storage.revokeVersion(key) : storage.restoreVersion(key))
            ++done;
    // When no key succeeded the action is empty and would leave an undo step that does nothing.
    // The size check makes sure that it is this action which is cancelled, not an earlier one.
    if (done == 0 && history.undoList().size() > before)
        history.cancelAction(redo);
    if (done > 0) {
        document->ExportSyncData();
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    }
    // A partial success passes both this point and the notification above: what succeeded stays
    // stored, and the message covers the rest.
    if (done == keys.size())
        return;
    QString reason;
    // A missing right to the log itself is named first, since it explains every failure; otherwise
    // the text can only list the possible causes.
    if (document->isEditDenied(moxel::Permission::kActionLog))
        reason = translated(24010, QStringLiteral("You have no right to change the action log."));
    else
        reason =
            revoke
                ? translated(24011, QStringLiteral("Some changes could not be revoked: they are "
                                                   "revoked already, or you may not change their "
                                                   "entries, or the entries are locked."))
                : translated(24012,
                             QStringLiteral("Some changes could not be restored: they are not "
                                            "revoked, or you may not change their entries, or "
                                            "the entries are locked."));
    kit::MessageBox::show(
        this, {kit::Icon::Error, QString(), UserChanges::Reason(*document, reason), QString()});
}

void TFormActionLog::BtEditClick() {
    // In the log of a single entry this command does nothing.
    if (!document || entryId != 0)
        return;
    const moxel::Node* row = TreeView->focusedRow();
    const moxel::Storage::Block* version = row ? versionOf(*row) : nullptr;
    if (!version)
        return;
    EntryEditors::Open(static_cast<uint32_t>(version->entryType()), this, *document, row->id);
}

void TFormActionLog::ActionUndoExecute() {
    // The last argument picks the direction: false for undo here, true for redo below.
    if (document)
        UserChanges::Undo(this, *document, false);
}

void TFormActionLog::ActionRedoExecute() {
    if (document)
        UserChanges::Undo(this, *document, true);
}

// Shows no messages and reports failure by its result, so the caller has to tell the user.
bool TFormActionLog::ExportTo(const QString& path) const {
    const kit::ColumnSet& columns = TreeView->columns();
    // Tags and captions are collected in the same pass, so each row's cells line up with the
    // header and hidden columns are left out of both.
    std::vector<int> shown;
    QStringList header;
    for (int i = 0; i < columns.count(); ++i) {
        if (!columns.at(i).visible)
            continue;
        shown.push_back(columns.at(i).tag);
        header << columns.at(i).caption;
    }
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding; it has to come
    // before the header line.
    QByteArray out("\xEF\xBB\xBF");
    out += csvLine(header);
    kit::walkRows(*TreeView, [&](const moxel::Node& row) {
        QStringList fields;
        for (const int tag : shown) fields << CellText(row, tag);
        out += csvLine(fields);
    });
    // The whole text is built in memory first and handed over in a single write.
    return kit::writeFileAtomic(path, out);
}

void TFormActionLog::BtExportClick() {
    if (!document || !Rights::CheckExport(this, document.get()))
        return;
    kit::FileRequest request;
    request.mode = kit::FileRequest::Save;
    request.folder = AppSettings::GetDataFolder();
    request.filter = QStringLiteral("Comma separated values (*.csv)");
    QString path = kit::FileDialog::run(this, request);
    if (path.isEmpty())
        return;
    // The comparison ignores case, so log.CSV is kept as it is, while log.txt becomes log.txt.csv.
    if (QFileInfo(path).suffix().toUpper() != QLatin1String("CSV"))
        path += QStringLiteral(".csv");
    if (!ExportTo(path)) {
        kit::MessageBox::show(this,
                              {kit::Icon::Error, QString(),
                               translated(24013, QStringLiteral("The file could not be written:")) +
                                   QStringLiteral("\n") + path,
                               QString()});
        return;
    }
    const kit::Button answer = kit::MessageBox::show(
        this, {kit::Icon::Question,
               QString(),
               translated(18022, QStringLiteral("Export successful. Show file location?")),
               QString(),
               {kit::Yes, kit::No},
               kit::Yes});
    if (answer == kit::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void TFormActionLog::BtClearClick() {
    if (!document)
        return;
    // The plus signs bind tighter than the conditional, so the sentence about each entry's history
    // and the database size belongs to the whole log only. The warning added below applies to both
    // cases.
    QString question =
        entryId ? translated(651, QStringLiteral("Clear the action log for this entry?"))
                : translated(652, QStringLiteral("Clear the entire action log?")) +
                      QStringLiteral("\n") +
                      translated(653, QStringLiteral("This action will remove the change history "
                                                     "of each entry and reduce the size of the "
                                                     "database."));
    question +=
        QStringLiteral("\n\n") + translated(84, QStringLiteral("This action cannot be undone!"));
    const kit::Button answer = kit::MessageBox::show(
        this, {kit::Icon::Warning, QString(), question, QString(), {kit::Yes, kit::No}, kit::No});
    // Only an explicit Yes goes on; No is also the default button, because the purge cannot be
    // taken back.
    if (answer != kit::Yes)
        return;
    // The same entryId that chose the question sets the scope of the purge.
    const bool purged = document->storage->purgeHistory(entryId);
    document->ExportSyncData();
    // Sent even when the purge reports failure, because the history of other entries may have been
    // cleared and the views have to catch up before the message appears.
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    if (!purged)
        kit::MessageBox::show(
            this, {kit::Icon::Error, QString(),
                   UserChanges::Reason(
                       *document,
                       translated(24014, QStringLiteral("The history of some entries could not "
                                                        "be cleared: you may not change them."))),
                   QString()});
}
