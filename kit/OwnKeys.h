#pragma once

// The keys of a widget's own commands (its context menu's items): while the widget has the
// focus, such a key reaches the widget's command ahead of any window or menu shortcut of the same
// key. Qt answers a key that two shortcuts claim with nothing at all, and the main window's Edit
// menu shows the same keys as the lists' own menus; so each key has one owner at a time, the
// focused list, and the menu's shortcut acts only where no list claims it. The actions keep their
// shortcuts for their menus to show and are not added to the widget. Main thread only.

#include <QList>
#include <functional>

class QAction;
class QWidget;

namespace kit {

// While `widget` has the focus, a key that one of `actions` (visible and enabled) has among its
// shortcuts triggers that action. `update`, when given, brings the actions' enabled states up to
// date before a key is matched (they may follow the focused row with a delay). Lasts as long as
// the widget.
void ownKeys(QWidget* widget, const QList<QAction*>& actions,
             std::function<void()> update = {});

}  // namespace kit
