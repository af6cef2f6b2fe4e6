/*
 * Answers what the current user may do by asking the document and its store. Each question tests
 * the document pointer first, and those that need the store test that next, so a missing one gives
 * false. The create, edit and delete questions differ only in the flag handed to denied().
 * CheckExport and EnableExport both build on MayExport, so a button's state and the command behind
 * it follow the same rule.
 */
#include "ui/common/Rights.h"

#include <QWidget>

#include "kit/MessageBox.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"

namespace Rights {

namespace {

// Dereferences the storage without a test, so callers check document and storage earlier in the
// same && chain.
bool denied(const TDocument& document, int64_t permission, moxel::AccessFlags flags) {
    return document.storage->isDenied(document.storage->actingUser(), permission, flags);
}

}  // namespace

bool MayCreate(const TDocument* document, int64_t permission) {
    return document && document->storage && !denied(*document, permission, moxel::kAccessCreate);
}

bool MayEdit(const TDocument* document, int64_t permission) {
    return document && document->storage && !denied(*document, permission, moxel::kAccessEdit);
}

bool MayDelete(const TDocument* document, int64_t permission) {
    return document && document->storage && !denied(*document, permission, moxel::kAccessDelete);
}

bool MayChange(const TDocument* document) {
    return document && document->storage && !document->storage->isReadOnly();
}

bool MayExport(const TDocument* document) {
    return document && document->storage && !document->isAccessDenied(moxel::Permission::kExport);
}

bool CheckExport(QWidget* owner, const TDocument* document) {
    if (MayExport(document))
        return true;
    // Without a document the refusal is silent; a document without a store still brings up the
    // message.
    if (document)
        kit::MessageBox::show(
            owner,
            {kit::Icon::Error,
             QString(),
             Localization::TranslateId(
                 19052, QStringLiteral("You are not allowed to export from this data base.")),
             QString(),
             {kit::Ok},
             kit::Ok});
    return false;
}

void EnableExport(const TDocument* document, std::initializer_list<QWidget*> buttons) {
    const bool allowed = MayExport(document);
    // The right is asked once, so the whole group gets one state; null entries are skipped.
    for (QWidget* button : buttons)
        if (button)
            button->setEnabled(allowed);
}

}  // namespace Rights
