#pragma once

// Space on a focused button presses it when the key goes down, not when it comes up as Qt does:
// what the key sets off (a kind of entry switched and the form's fields with it, a dialog opened)
// is done before the next key is handled, also when that key comes before Space is let go, and
// a release the window system delivers after the window lost the keyboard a moment (which makes
// Qt forget the press) no longer drops the press. Buttons with a menu of their own keep Qt's
// handling. Main thread only.

class QCoreApplication;

namespace kit {

// Lasts as long as the application; a second call adds nothing.
void buttonsPressedAsTheirKeyGoesDown(QCoreApplication& application);

}  // namespace kit
