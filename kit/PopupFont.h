#pragma once

// A pop-up (a menu, a drop-down list, a calendar) is a window of its own, and a window does not
// take its parent's font: it would keep the system's size whatever size the user chose for the
// windows. Installed once, every pop-up takes its parent's font when it is first shown; a window
// whose font changes hands it on to the pop-ups made from it (`followFont`). Main thread only.

class QApplication;
class QWidget;

namespace kit {

// Lasts as long as the application; a second call adds nothing.
void popupsTakeTheirParentsFont(QApplication& application);

// The pop-ups that `window`'s widgets own take its font now.
void popupsFollowFont(QWidget& window);

}  // namespace kit
