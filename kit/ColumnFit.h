#pragma once

// Columns wide enough for what they show. Each visible column of a view is widened to what its
// header caption and the cells of the rows it shows take, as the view's
// own painting draws them: in their own fonts (a bold total row too), with their images and
// indentation. A stretched last column keeps what the others leave it. Main thread only.

#include <optional>
#include <vector>

namespace kit {

class NodeTreeView;

// What each column (by logical index) needs for its caption and the cells of the rows from the
// top of the view, expanded children included, at most `rows` of them; 0 for a hidden column.
std::vector<int> contentWidths(NodeTreeView& view, int rows = 300);

// Widens the columns to what they need. When they then take more than the view is wide (less a
// quarter kept for a stretched last column), the columns wider than they need give back their
// spare room, then the column of `flexibleTag` (a free text, whole in its hint) what is still
// over, down to `leastFlexibleWidth`; -1: none does. Only what is over then goes behind the
// horizontal scroll bar: the other columns (figures, dates) are never narrowed below their needs.
// kNone keeps every column at least as wide as it is: a table meant to scroll sideways.
// The view is fitted the same way again whenever its font changes, and, with the same measures,
// whenever its width does.
enum class Narrowing { kToFit, kNone };
void fitColumnsToContents(NodeTreeView& view, int flexibleTag = -1, int rows = 300,
                          Narrowing narrowing = Narrowing::kToFit);

// The least the flexible column (by logical index) keeps: its caption, and a few characters of
// its texts after what stands before them (indentation, a check box, a picture), measured in the
// rows `contentWidths` looks at.
int leastFlexibleWidth(NodeTreeView& view, int logical, int rows = 300);

// How a view's columns were last fitted; none for a view never fitted.
struct Fitting {
    int flexibleTag;
    int rows;
    Narrowing narrowing;
};
std::optional<Fitting> fittingOf(const NodeTreeView& view);

}  // namespace kit
