/*
 * A line edit for one cell, which reports the committed text through a callback given at
 * construction.
 */
#pragma once

// Plain text in a cell.

#include <QString>
#include <functional>

#include "kit/EditLink.h"

class QLineEdit;

class TTextEditLink : public kit::EditLink {
  public:
    using Commit = std::function<void(moxel::Node&, int column, const QString& text)>;
    TTextEditLink(QString text, Commit onCommit);

    QWidget* prepare(kit::NodeTreeView& tree, moxel::Node& row, int column) override;
    bool end() override;
    bool isModified() const override;
    QLineEdit* Edit() const { return edit_; }

  private:
    QString text_;
    Commit onCommit_;
    // Null until prepare runs, so end must come after it.
    QLineEdit* edit_ = nullptr;
};
