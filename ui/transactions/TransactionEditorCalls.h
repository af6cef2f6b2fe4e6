#pragma once

// The calls by which the calendar and the transactions window open the transaction editor: one
// place, so that the pages need not know how the editor is made.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/DayTime.h"

class TDocument;

namespace TransactionEditorCalls {

// What a new transaction starts with.
struct NewTransaction {
    std::optional<moxel::DayTime> date;  // none: the editor's own default
    int64_t account = 0;                 // 0: the editor's default account
};

// Runs the editor modally over `owner` for a new transaction; it stores and notifies by itself.
void Add(QWidget* owner, const std::shared_ptr<TDocument>& document, const NewTransaction& preset);
// Runs the editor modally for the stored transaction `id`.
void Edit(QWidget* owner, const std::shared_ptr<TDocument>& document, int64_t id);

// Tests: receives the calls in place of the editor; an empty one restores the editor.
using AddHook = std::function<void(QWidget*, const NewTransaction&)>;
using EditHook = std::function<void(QWidget*, int64_t)>;
void SetHooks(AddHook add, EditHook edit);

}  // namespace TransactionEditorCalls
