#pragma once

// What the three transaction imports share once the user confirmed the preview: the rights
// check before anything is read into the books, and the store of the kept transactions as one
// undoable import, whole or not at all, followed by the change part for the other computers.

#include <QString>
#include <cstdint>
#include <vector>

#include "transactions/Import.h"
#include "transactions/Transaction.h"

class QWidget;
class TDocument;

namespace ImportCommit {

// Why the logged-in user may not import the transactions: one of them has no account at all, no
// right to create transactions or (when the file makes some) categories, or an account they may
// not change. Empty when the import may go on. `context` is the calling dialog's text section.
QString RightsProblem(TDocument& document, const std::vector<moxel::Transaction>& transactions,
                      const QString& context);
// An error box with one OK button.
void ShowProblem(QWidget* owner, const QString& text);
// Stores the transactions as one import action (begun only now), whole or not at all. When the
// books refuse any of them nothing is stored, the pending categories are dropped and the user is
// told which rows; false then. On success the change part is written and `stored` counts what
// the books took.
bool Store(QWidget* owner, TDocument& document, std::vector<moxel::Transaction>& transactions,
           int64_t accountId, moxel::Import::SplitTexts splitTexts, const QString& context,
           size_t& stored);
// "Import complete" with the number stored.
void ShowComplete(QWidget* owner, const QString& context, size_t stored);

}  // namespace ImportCommit
