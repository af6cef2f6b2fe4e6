#pragma once

#include <QString>
#include <QStringList>

namespace kit {

// Opens a web page of the program (help, home, referral) in the user's browser. Only https
// addresses are opened: the addresses come from settings and language files, which a user or
// a shipped translation may change. False when the address was refused or the desktop could
// not open it.
bool openWebPage(const QString& address);

// Test mode: pages are recorded here instead of opened; every address asked for since test mode
// was last set, refused ones included, oldest first.
QStringList requestedWebPages();

namespace detail {
void resetWebPages();
}  // namespace detail

}  // namespace kit
