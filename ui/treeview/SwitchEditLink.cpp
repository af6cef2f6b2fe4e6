/*
 * Edits an on/off cell with a check box in the tree's viewport: isModified compares it with the
 * kept value, and end hands the new state to the callback.
 */
#include "ui/treeview/SwitchEditLink.h"

#include <QCheckBox>

#include "kit/NodeTreeView.h"

TSwitchEditLink::TSwitchEditLink(bool value, Commit onCommit)
    : value_(value), onCommit_(std::move(onCommit)) {}

QWidget* TSwitchEditLink::prepare(kit::NodeTreeView& tree, moxel::Node&, int) {
    switch_ = new QCheckBox(tree.viewport());
    switch_->setObjectName("SwitchEditLink");
    switch_->setChecked(value_);
    QPalette palette = switch_->palette();
    palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
    switch_->setPalette(palette);
    switch_->setAutoFillBackground(true);
    return switch_;
}

bool TSwitchEditLink::end() {
    // Kept before the callback runs, so isModified reads false from here on.
    value_ = switch_->isChecked();
    if (onCommit_)
        onCommit_(*row(), column(), value_);
    return true;
}

bool TSwitchEditLink::isModified() const {
    return switch_ && switch_->isChecked() != value_;
}
