#pragma once

// The road every change of the users windows takes: one undoable action, the model's write, the
// change part for the other computers, notification 1. A write the model refuses leaves no
// undo step behind and is reported with its reason. Main thread only.

#include <QString>
#include <functional>

#include "store/Storage.h"

class QWidget;
class TDocument;

namespace UserChanges {

// Runs `write` inside one action of `kind`. True when it stored something: then the change part
// is written and notification 1 posted. False when the model refused: nothing is left behind,
// and `refused` (when given) is shown over `parent` as an error.
bool Run(QWidget* parent, TDocument& document, moxel::ActionType kind,
         const std::function<bool()>& write, const QString& refused);

// Undo or redo of the document's last action; nothing (no export, no notification) when there
// is none. A refusal is reported.
void Undo(QWidget* parent, TDocument& document, bool redo);

// Why the store may refuse the current user's change: read-only books, else `rights`.
QString Reason(const TDocument& document, const QString& rights);

// Texts of the refusals (context "Users").
QString DeniedText();
QString MoveDeniedText();

}  // namespace UserChanges
