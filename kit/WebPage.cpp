/*
 * Checks an address, then hands it to the desktop or, in test mode, only records it; the overload
 * with a parent adds the failure message.
 */
#include "kit/WebPage.h"

#include <QDesktopServices>
#include <QUrl>

#include "kit/MessageBox.h"
#include "kit/TestMode.h"

namespace kit {

namespace {

QStringList requested;
bool browserAvailable = true;

}  // namespace

void detail::resetWebPages() {
    requested.clear();
    browserAvailable = true;
}

bool openWebPage(const QString& address) {
    // StrictMode makes malformed text invalid where Qt's default would try to repair it; a valid
    // https URL can still lack a host.
    const QUrl url(address, QUrl::StrictMode);
    const bool safe =
        url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
    if (testMode()) {
        requested << address;
        return safe && browserAvailable;
    }
    return safe && QDesktopServices::openUrl(url);
}

bool openWebPage(QWidget* parent, const QString& address, const QString& failureText) {
    if (openWebPage(address))
        return true;
    MessageBox::show(parent, {Icon::Warning, QString(), failureText, address, {Ok}, Ok});
    return false;
}

void setBrowserAvailable(bool available) {
    browserAvailable = available;
}

QStringList requestedWebPages() {
    return requested;
}

}  // namespace kit
