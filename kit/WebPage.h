#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kit {

// Opens a web page of the program (help, home, referral) in the user's browser. Only https
// addresses are opened: the addresses come from settings and language files, which a user or
// a shipped translation may change. False when the address was refused or the desktop could
// not open it.
bool openWebPage(const QString& address);
// The same, and when the page did not open, a message box over `parent` says so: `failureText`,
// with the address below it, to be copied into a browser by hand.
bool openWebPage(QWidget* parent, const QString& address, const QString& failureText);

// Test mode: whether the desktop opens the pages asked for, or fails as it does without a
// browser. Available again whenever test mode is set.
void setBrowserAvailable(bool available);

// Test mode: pages are recorded here instead of opened; every address asked for since test mode
// was last set, refused ones included, oldest first.
QStringList requestedWebPages();

namespace detail {
void resetWebPages();
}  // namespace detail

}  // namespace kit
