#pragma once

// The import preview's rows made before the preview shows: a file of 100,000 rows takes seconds
// to lay out, to compare with the books and to sort. On a worker, under the store's read lock,
// while the import dialog shows the count of rows done and a Cancel, and the window answers its
// input. Main thread only.

#include <QString>
#include <Qt>
#include <memory>
#include <vector>

#include "transactions/ImportPreview.h"
#include "transactions/ImportProblem.h"
#include "transactions/Transaction.h"

class QWidget;
class TDocument;

namespace ImportPreviewBuild {

struct Built {
    std::shared_ptr<moxel::ImportPreview> preview;  // empty when cancelled
    std::vector<int> order;                         // the rows in the order of sortTag
};

// The rows of the transactions with their cells, their duplicates marked when `duplicates`,
// ordered by the column showing `sortTag`. `owner` shows the count under `caption` (with %1
// done of %2); Cancel stops the work within a few milliseconds and leaves nothing.
Built Run(QWidget* owner, std::shared_ptr<TDocument> document,
          const std::vector<moxel::Transaction>& transactions,
          const moxel::ImportProblems& reported, bool duplicates, int sortTag, Qt::SortOrder order,
          const QString& caption);

// Replaces the transactions by copies of those of the preview's checked rows, in their order: a
// copy of many transactions, and freeing the ones given, is work for a worker too, shown as Run
// shows its own. False, the transactions left as they were, when cancelled.
bool Keep(QWidget* owner, std::shared_ptr<const moxel::ImportPreview> preview,
          std::vector<moxel::Transaction>& transactions, const QString& caption);

}  // namespace ImportPreviewBuild
