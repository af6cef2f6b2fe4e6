#include "kit/EditLink.h"

#include <QLineEdit>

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
    // As in a grid: the cell's value is selected, and what is typed replaces it.
    if (auto* line = qobject_cast<QLineEdit*>(editor_.data()))
        line->selectAll();
}

}  // namespace kit
