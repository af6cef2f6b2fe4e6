#include "ui/import/ImportCommit.h"

#include <atomic>
#include <memory>
#include <set>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/MessageBox.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "store/Storage.h"
#include "store/VersionHistory.h"
#include "ui/common/BookWork.h"

namespace ImportCommit {

QString RightsProblem(TDocument& document, const std::vector<moxel::Transaction>& transactions,
                      const QString& context) {
    std::set<int64_t> accounts;
    for (const moxel::Transaction& t : transactions) {
        if (t.sourceAccountId == 0 && t.destinationAccountId == 0)
            return Localization::Translate(context, 19042,
                                           QStringLiteral("Choose the account to import into."));
        for (int64_t id : {t.sourceAccountId, t.destinationAccountId})
            if (id != 0)
                accounts.insert(id);
    }
    if (transactions.empty())
        return {};
    if (!document.canCreate(moxel::Permission::kTransactions))
        return Localization::Translate(
            context, 19043, QStringLiteral("You are not allowed to create transactions."));
    if (!document.categories->pending.empty() &&
        !document.canCreate(moxel::Permission::kCategories))
        return Localization::Translate(
            context, 19044,
            QStringLiteral("The file names categories or payees that do not exist, and you are "
                           "not allowed to create them."));
    for (int64_t id : accounts) {
        const auto account = document.accounts->FindAccount(id);
        if (!account)
            return Localization::Translate(context, 19042,
                                           QStringLiteral("Choose the account to import into."));
        if (document.isSaveDenied(*account))
            return Localization::Translate(
                       context, 19045,
                       QStringLiteral("You are not allowed to change the account %1."))
                .arg(QString::fromStdString(account->accountName));
    }
    return {};
}

void ShowProblem(QWidget* owner, const QString& text) {
    kit::MessageBox::show(owner, {kit::Icon::Error, QString(), text, QString(), {kit::Ok}, kit::Ok});
}

bool Store(QWidget* owner, TDocument& document, std::vector<moxel::Transaction>& transactions,
           int64_t accountId, moxel::Import::SplitTexts splitTexts, const QString& context,
           size_t& stored) {
    stored = 0;
    moxel::VersionHistory& history = document.storage->versionHistory();
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    // The action is begun only now that something will be stored: a failed read or a
    // cancelled preview leaves no empty step behind.
    document.storage->beginAction(moxel::kActionImport);
    // Many rows take seconds to store, and their change part long to encode, compress and
    // write: both on a worker, while this dialog shows it works. The list and the document are
    // left alone meanwhile; Run returns only once the worker is done with them.
    struct Committed {
        moxel::ImportResult result;
        TDocument::SyncPart part;
    };
    // The count shown is of the transactions stored; Cancel stops the import while its rows are
    // checked, before any is stored, or while they are stored: what was stored is then taken
    // back on the worker in one undo. The write counts its parts: the pending categories, the
    // splits' headers and the transactions.
    std::set<int64_t> splits;
    for (const moxel::Transaction& t : transactions)
        if (t.splitId() != 0)
            splits.insert(t.splitId());
    const size_t parts = document.categories->pending.size() + splits.size() + transactions.size();
    struct Counts {
        std::atomic<size_t> checked{0}, stored{0};
    };
    const auto counts = std::make_shared<Counts>();
    BookWork::Stoppable count;
    count.caption =
        Localization::Translate(context, 19026, QStringLiteral("Transactions imported:")) +
        QStringLiteral(" %1 / %2");
    count.total = static_cast<int64_t>(transactions.size());
    count.done = [counts, parts, total = count.total] {
        return parts == 0 ? 0
                          : static_cast<int64_t>(counts->stored.load() *
                                                 static_cast<size_t>(total) / parts);
    };
    // Half the bar for the checking, half for the storing.
    count.thousandths = [counts, parts] {
        return parts == 0 ? -1
                          : static_cast<int>((counts->checked.load() + counts->stored.load()) *
                                             500 / parts);
    };
    const Committed committed = BookWork::Run<Committed>(
        owner,
        [importer = document.importer, &document, &transactions, accountId, splitTexts, counts,
         stop = count.stop, &history, redo](std::atomic<int>&) {
            Committed done;
            done.result = importer->commitWhole(transactions, accountId, splitTexts,
                                                {&counts->checked, &counts->stored, stop.get()});
            // Stopped half way: what was stored is undone in one step, and neither the import
            // nor its undoing stays on a list (the redo steps come back as they were). Should
            // the user not be allowed to store them back, the import's step stays, for an undo.
            if (done.result.partlyStored && history.undo() > 0)
                history.cancelAction(redo);
            if (done.result.imported > 0 || transactions.empty())
                done.part = document.WriteSyncPart();
            return done;
        },
        count);
    const moxel::ImportResult& result = committed.result;
    if (result.stopped) {
        // Cancelled: the books are as they were, without the empty step.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        document.importer->discard();
        return false;
    }
    if (result.imported == 0 && !transactions.empty()) {
        // A refused import takes its empty step back.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        document.importer->discard();
        QString details;
        for (size_t row : result.refusedRows) {
            const moxel::Transaction& t = transactions[row];
            details += Localization::Translate(context, 19046, QStringLiteral("Transaction %1"))
                           .arg(row + 1) +
                       QStringLiteral(" (") + document.FormatDate(t.date) + QStringLiteral(", ") +
                       QString::fromStdString(t.description.str()) + QStringLiteral(")\n");
        }
        kit::MessageBox::show(
            owner, {kit::Icon::Error, Localization::Translate(context, 19021, "Import failed"),
                    result.refusedRows.empty()
                        ? Localization::Translate(
                              context, 19047,
                              QStringLiteral("The books refused the import: you may not make "
                                             "all of these changes. Nothing was imported."))
                        : Localization::Translate(
                              context, 19048,
                              QStringLiteral("These transactions fall into a locked or "
                                             "reconciled period. Nothing was imported.")),
                    details.trimmed(),
                    {kit::Ok},
                    kit::Ok});
        return false;
    }
    stored = result.imported;
    document.FinishSyncExport(committed.part);
    return true;
}

void ShowComplete(QWidget* owner, const QString& context, size_t stored) {
    kit::MessageBox::show(
        owner, {kit::Icon::Information,
                Localization::Translate(context, 19020, QStringLiteral("Import complete")),
                Localization::Translate(context, 19026, QStringLiteral("Transactions imported:")) +
                    QStringLiteral(" ") + QString::number(stored),
                QString(),
                {kit::Ok},
                kit::Ok});
}

}  // namespace ImportCommit
