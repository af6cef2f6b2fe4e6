#pragma once

// Small pieces every dialog of the shell builds the same way.

#include <QString>
#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QEvent;
class QToolButton;
class QWidget;
class TDocument;

namespace kit {
class NodeTreeView;
}

namespace FormParts {

// The window's font: the desktop's default font at the size chosen in the settings (9 to 11
// points). Controls that take their font from the window follow.
void ApplyFontSize(QWidget& window);
void ApplyFontSize(QWidget& window, int points);

// A push button of the bottom row, 100 wide at least.
QPushButton* NewButton(QWidget* parent, const QString& name);

// The masked password edit "EdPassword".
QLineEdit* NewPasswordEdit(QWidget* parent);

// The bottom row of a dialog: the translation button at the left, OK and Cancel at the right.
QHBoxLayout* NewBottomRow(QWidget* translation, QPushButton* ok, QPushButton* cancel);

// A label that wraps its text and may be as high as the text needs.
QLabel* NewWrappingLabel(QWidget* parent, const QString& name);

// Opens a web page of the program in the user's browser; when none opens it, a message over
// `parent` says so and shows the address to copy (text 1106).
bool OpenWebPage(QWidget* parent, const QString& address);

// Tab goes round the controls in `page` in the order its layouts place them, splitters' panes
// included: a control made after the page was built (a list that comes with the first book, a
// filter chip) takes its place among the others instead of coming after the last of them.
void TabInLayoutOrder(QWidget& page);

// Marks `list` as its page's main list, the one a page key puts the focus in.
void MarkMainList(QWidget& list);
// Puts the focus in the first main list shown in `page`, in Tab order; false when none is shown.
bool FocusMainList(QWidget& page);

// A list page's answer to the main window's edit actions: add, focus the search box, and edit or
// delete the focused row while the list has the focus and no cell is being edited. False for
// an event that is no edit action, which the page handles as any other.
struct ListPageActions {
    std::function<void()> add, edit, remove;
};
bool RunEditAction(QEvent* event, kit::NodeTreeView& list, QWidget& search,
                   const ListPageActions& actions);

}  // namespace FormParts
