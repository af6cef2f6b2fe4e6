#pragma once

// A key that closes an open drop-down list is the list's. Qt's combo box closes its list on
// the shortcut check of Return, Enter, Escape, F4 or Alt+Down, before the key itself is
// delivered: the key then finds the list gone and goes to the window under it, where the
// field ignores it and the dialog takes it for its default button (Escape for Cancel), or a
// shortcut of the window takes it. So choosing "Monthly" with Return also pressed OK.
// Installed once, a key that arrives while a list is open and closes it ends there: no shortcut
// takes it, and its press, finding the list gone, reaches nothing; a second Return is the
// window's. Main thread only.

class QCoreApplication;

namespace kit {

// Lasts as long as the application; a second call adds nothing.
void listKeysEndInTheList(QCoreApplication& application);

}  // namespace kit
