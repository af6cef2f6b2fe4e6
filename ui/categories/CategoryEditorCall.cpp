/*
 * Routes a request to edit an entry either to the installed hook or to a modal editor built for
 * that one call.
 */
#include "ui/categories/CategoryEditorCall.h"

#include "services/Document.h"
#include "store/Storage.h"
#include "ui/categories/EditCategoryForm.h"

namespace CategoryEditorCall {

namespace {
Hook& hook() {
    static Hook h;
    return h;
}
}  // namespace

void Run(QWidget* owner, const std::shared_ptr<TDocument>& document, int64_t kind, int64_t id,
         int64_t parentId) {
    // Checked before the hook, so a hook isn't called without a document either.
    if (!document)
        return;
    if (hook()) {
        hook()(owner, kind, id, parentId);
        return;
    }
    TFormEditCategory editor(owner);
    editor.InitialParentId = parentId;
    editor.Execute(document, kind, id);
}

void SetHook(Hook h) {
    hook() = std::move(h);
}

}  // namespace CategoryEditorCall
