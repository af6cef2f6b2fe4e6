#pragma once

// A view's columns in one settings section, written through as the user changes them:
//   "ColumnWidth_"<tag>   width in pixels
//   "ColumnsOrder_"<tag>  visual position (values may repeat or run past the end: they are
//                         ranked, ties by creation order)
//   "ColumnVisible_"<tag> 1 shown, 0 hidden (the last visible column is never hidden)
//   "SortColumn"          the tag sorted by
//   "SortAscending"       1 ascending, 0 descending

#include <QString>
#include <functional>
#include <set>

#include "rows/ViewOptions.h"

namespace kit {

class IniFile;
class NodeTreeView;

class ColumnState {
  public:
    struct Defaults {
        int sortTag = 0;
        bool ascending = true;
        int firstWidth = 200, otherWidth = 100;
    };

    explicit ColumnState(NodeTreeView& view) : view_(view) {}

    // Applies the section to the view and writes every later change there. Writes nothing
    // while it applies.
    void restore(IniFile& ini, const QString& section, Defaults defaults);
    bool restoring() const { return restoring_; }

    // Widens each shown column, but the first, that neither the user nor the settings sized to
    // the widest of its caption and its cells on screen, so that amounts and dates are not cut
    // short; such a column never narrows, and writes nothing.
    void fitToContents();

    // Runs `fit`, which sizes the columns to the view's room: widths no one chose, written
    // nowhere.
    void whileFitting(const std::function<void()>& fit);

    // Called by the view on a user's change.
    void widthChanged(int logical, int width);
    void orderChanged();
    void visibilityChanged(int logical, bool visible);
    void sortChanged(int tag, moxel::SortOrder order);

  private:
    bool writing() const { return ini_ && !restoring_; }

    NodeTreeView& view_;
    IniFile* ini_ = nullptr;
    QString section_;
    bool restoring_ = false;
    bool fitting_ = false;
    std::set<int> sized_;  // tags whose width the user or the settings chose
};

}  // namespace kit
