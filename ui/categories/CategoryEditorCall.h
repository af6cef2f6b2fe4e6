#pragma once

// The call by which the categories page opens the classification editor: one place, so that the
// page need not know how the editor is made.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class TDocument;

namespace CategoryEditorCall {

// Runs the editor modally over `owner` for the entry `id` of the list of directory kind `kind`
// (id 0: a new entry, under `parentId` when that is not 0). The editor stores and notifies by
// itself.
void Run(QWidget* owner, const std::shared_ptr<TDocument>& document, int64_t kind, int64_t id,
         int64_t parentId);

// Tests: receives the calls in place of the editor; an empty one restores the editor.
using Hook = std::function<void(QWidget*, int64_t kind, int64_t id, int64_t parentId)>;
void SetHook(Hook hook);

}  // namespace CategoryEditorCall
