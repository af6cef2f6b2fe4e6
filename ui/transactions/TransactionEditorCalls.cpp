/*
 * Opens the transaction editor on the stack and returns when it is done, unless a hook is set to
 * take the call. A missing document ends either call before the hook is looked at.
 */
#include "ui/transactions/TransactionEditorCalls.h"

#include "services/Document.h"
#include "store/Storage.h"
#include "ui/transactions/EditTransactionForm.h"

namespace TransactionEditorCalls {

namespace {
AddHook& addHook() {
    static AddHook hook;
    return hook;
}
EditHook& editHook() {
    static EditHook hook;
    return hook;
}
}  // namespace

void Add(QWidget* owner, const std::shared_ptr<TDocument>& document, const NewTransaction& preset) {
    if (!document)
        return;
    if (addHook()) {
        addHook()(owner, preset);
        return;
    }
    TFormEditTransaction editor(owner);
    // Without a date PresetDate stays untouched, so the editor's own default holds.
    if (preset.date)
        editor.PresetDate = preset.date->days;
    editor.PresetAccountId = preset.account;
    editor.OpenEditor(document, 0, false);
}

void Edit(QWidget* owner, const std::shared_ptr<TDocument>& document, int64_t id) {
    // Id 0 is what Add passes for a new transaction, so it is refused here.
    if (!document || !id)
        return;
    if (editHook()) {
        editHook()(owner, id);
        return;
    }
    TFormEditTransaction editor(owner);
    editor.OpenEditor(document, id, false);
}

void SetHooks(AddHook add, EditHook edit) {
    addHook() = std::move(add);
    editHook() = std::move(edit);
}

}  // namespace TransactionEditorCalls
