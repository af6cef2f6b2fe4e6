#include "CategoryEditorCall.h"

#include "Document.h"
#include "EntryEditors.h"
#include "store/Storage.h"

namespace CategoryEditorCall {

namespace {
Hook& hook() {
    static Hook h;
    return h;
}
}  // namespace

void Run(QWidget* owner, const std::shared_ptr<TDocument>& document, int64_t kind, int64_t id,
         int64_t parentId) {
    if (!document)
        return;
    if (hook()) {
        hook()(owner, kind, id, parentId);
        return;
    }
    EntryEditors::Open(moxel::EntryType::kCategory, owner, *document, id);
}

void SetHook(Hook h) {
    hook() = std::move(h);
}

}  // namespace CategoryEditorCall
