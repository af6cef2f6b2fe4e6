#pragma once

// Shift+F10 opens a context menu wherever the Menu key does: the same keyboard context-menu
// event, to the same widget (the focus, or an open pop-up's), at the same place (the focus's
// cursor rectangle: a list's current cell). Main thread only.

class QApplication;

namespace kit {

// Lasts as long as the application; a second call adds nothing.
void openContextMenusOnShiftF10(QApplication& application);

}  // namespace kit
