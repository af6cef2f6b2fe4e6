#pragma once

// The change part of a change of the books, written where it does not hold up the window: the
// part of a large change (an import, its undo, a removal of many transactions) is encoded,
// compressed and written on a worker while the window shows the work (BookWork); a small one at
// once on the window's thread, where a worker's round trip would only cost more. The log line,
// PartPlaced and the upload's start stay on the window's thread either way. Main thread only.

#include "format/Status.h"

class QWidget;
class TDocument;

namespace SyncExport {

// TDocument::ExportSyncData, its writing on a worker when the part is large (see
// TDocument::SyncExportIsLarge): `owner` (may be null) takes no input meanwhile and the main
// window is busy.
moxel::DbResult Run(QWidget* owner, TDocument& document);

// Undoes (with `redo`, redoes) the document's last action and, when that stored anything,
// exports it. An action of TDocument::kManyChanges versions or more (the undo of an import is as
// large as the import) is undone and written on a worker, as Run's. What the store's undo or
// redo returned.
int Undo(QWidget* owner, TDocument& document, bool redo);

}  // namespace SyncExport
