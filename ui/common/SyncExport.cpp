/*
 * Chooses between the calling thread and a worker for stepping through the history and writing the
 * change part. On the worker path the work is split: WriteSyncPart runs there, and
 * FinishSyncExport runs after BookWork::Run has returned the part. Undo judges the size before it
 * steps, because it must pick the thread first.
 */
#include "ui/common/SyncExport.h"

#include "services/Document.h"
#include "store/VersionHistory.h"
#include "ui/common/BookWork.h"

namespace SyncExport {

namespace {

int step(TDocument& document, bool redo) {
    return redo ? document.storage->redo() : document.storage->undo();
}

// An empty list counts as small, and an action of exactly kManyChanges blocks already counts as
// large.
bool largeAction(const TDocument& document, bool redo) {
    const moxel::VersionHistory& history = document.storage->versionHistory();
    const auto& actions = redo ? history.redoList() : history.undoList();
    return !actions.empty() && actions.back().blocks.size() >= TDocument::kManyChanges;
}

}  // namespace

moxel::DbResult Run(QWidget* owner, TDocument& document) {
    if (!document.SyncExportIsLarge())
        return document.ExportSyncData();
    // The document outlives the run: Run returns only once the worker is done with it.
    const TDocument::SyncPart part = BookWork::Run<TDocument::SyncPart>(
        owner, [&document](std::atomic<int>&) { return document.WriteSyncPart(); });
    return document.FinishSyncExport(part);
}

int Undo(QWidget* owner, TDocument& document, bool redo) {
    if (!largeAction(document, redo)) {
        const int done = step(document, redo);
        // Zero means that nothing was stored, so there is nothing to export.
        if (done)
            Run(owner, document);
        return done;
    }
    // Carries both results back from the worker; when done is 0 the part stays empty and is not
    // finished.
    struct Undone {
        int done = 0;
        TDocument::SyncPart part;
    };
    const Undone undone = BookWork::Run<Undone>(owner, [&document, redo](std::atomic<int>&) {
        Undone result;
        result.done = step(document, redo);
        if (result.done)
            result.part = document.WriteSyncPart();
        return result;
    });
    if (undone.done)
        document.FinishSyncExport(undone.part);
    return undone.done;
}

}  // namespace SyncExport
