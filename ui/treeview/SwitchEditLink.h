/*
 * A check box editor for one cell, which reports the committed state through a callback given at
 * construction.
 */
#pragma once

// An on/off cell (the favourites column).

#include <functional>

#include "kit/EditLink.h"

class QCheckBox;

class TSwitchEditLink : public kit::EditLink {
  public:
    using Commit = std::function<void(moxel::Node&, int column, bool on)>;
    TSwitchEditLink(bool value, Commit onCommit);

    QWidget* prepare(kit::NodeTreeView& tree, moxel::Node& row, int column) override;
    bool end() override;
    bool isModified() const override;
    QCheckBox* Switch() const { return switch_; }

  private:
    bool value_;
    Commit onCommit_;
    // Null until prepare runs, so end must come after it.
    QCheckBox* switch_ = nullptr;
};
