/*
 * Sends a request to add or edit a transaction to a hook if one is set, and otherwise to the
 * general entry editor, where id 0 stands for a new entry. Both hooks are shared by the whole
 * process and are replaced together through SetHooks.
 */
#include "TransactionEditorCalls.h"

#include "Document.h"
#include "EntryEditors.h"
#include "store/Storage.h"

namespace TransactionEditorCalls {

namespace {
// A static inside a function is made on first use, so setting a hook does not depend on the order
// in which globals are initialised.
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
    EntryEditors::Open(moxel::EntryType::kTransaction, owner, *document, 0);
}

void Edit(QWidget* owner, const std::shared_ptr<TDocument>& document, int64_t id) {
    // An id of 0 is refused here, because EntryEditors::Open would take it as a request for a new
    // transaction.
    if (!document || !id)
        return;
    if (editHook()) {
        editHook()(owner, id);
        return;
    }
    EntryEditors::Open(moxel::EntryType::kTransaction, owner, *document, id);
}

void SetHooks(AddHook add, EditHook edit) {
    // Each call replaces both hooks. An empty function brings back the general editor for that
    // action.
    addHook() = std::move(add);
    editHook() = std::move(edit);
}

}  // namespace TransactionEditorCalls
