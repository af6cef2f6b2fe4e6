#pragma once

// Under X, the keys typed while a dialog is made and comes up are sent by the server to the
// window that has the keyboard until the window manager gives it to the dialog: the window the
// dialog blocks, where Qt drops them unread. Installed once, such keys are held back from the
// moment a modal dialog is shown until the dialog has the keyboard, and then handed to it through
// the server, in the order typed (the keys typed meanwhile wait behind them). A dialog the window
// manager does not give the keyboard is asked again a few times, then the keys go on unheld.
// Keys read together with the key that opens a dialog, and queued behind it for the window the
// dialog then blocks, are held for the dialog too.
// Where the dialog closes without ever getting the keyboard, they go to the window that takes it
// then. A modal dialog that closes with the keyboard hands it to the window under it first, so
// that the keys typed before the window manager picks a window are not sent to none of ours.
// Other platforms hand their keys to the active window and are left alone. Main thread only.

class QCoreApplication;

namespace kit {

// Lasts as long as the application; a second call adds nothing.
void keysTypedAheadGoToModals(QCoreApplication& application);

}  // namespace kit
