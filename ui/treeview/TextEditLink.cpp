/*
 * Edits a cell as plain text: a line edit opens with the starting text, and end hands what was
 * typed to the callback.
 */
#include "ui/treeview/TextEditLink.h"

#include <QLineEdit>

#include "kit/NodeTreeView.h"

TTextEditLink::TTextEditLink(QString text, Commit onCommit)
    : text_(std::move(text)), onCommit_(std::move(onCommit)) {}

QWidget* TTextEditLink::prepare(kit::NodeTreeView& tree, moxel::Node&, int) {
    edit_ = new QLineEdit(text_, tree.viewport());
    edit_->setObjectName("TextEditLink");
    return edit_;
}

bool TTextEditLink::end() {
    // From here on isModified reads false.
    text_ = edit_->text();
    if (onCommit_)
        onCommit_(*row(), column(), text_);
    return true;
}

bool TTextEditLink::isModified() const {
    return edit_ && edit_->text() != text_;
}
