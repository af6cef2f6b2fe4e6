#pragma once

// Keys that the window system sent to a window that is gone by the time they are read. Under X,
// a pop-up list holds the keyboard (a grab) while it is open, and the server sends the keys
// typed then to the pop-up's own window; a list closes and opens again as the user types, and
// Qt makes it a new native window each time it opens. A key the server sent before it knew of
// the closing comes for a closed pop-up, or for a native window Qt has already dropped, and would
// be thrown away unread: a character lost from the field the list belongs to. So would the keys
// Qt has already taken for a dialog when a key before them closes it: they wait for the window
// that takes the keyboard next (a dialog the closing one opens, or the window under it), once the
// code that ran the closing dialog has gone on (its loop has returned). Installed once, such a
// key goes, in its turn, to the window that has the keyboard now (and there, as any key, to the
// open pop-up or the focus widget); but a key that closed a drop-down list ends with the list
// (ListKeys.h). Main thread only.

class QCoreApplication;

namespace kit {

// Lasts as long as the application; a second call adds nothing.
void keepKeysOfClosedWindows(QCoreApplication& application);

}  // namespace kit
