#include "kit/EditLink.h"

namespace kit {

EditLink::~EditLink() {
    if (editor_)
        editor_->deleteLater();
}

void EditLink::setBounds(QRect cell) {
    if (editorHeight > 0 && editorHeight < cell.height())
        cell.setHeight(editorHeight);
    if (editor_)
        editor_->setGeometry(cell);
}

void EditLink::begin() {
    if (!editor_)
        return;
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
}

}  // namespace kit
