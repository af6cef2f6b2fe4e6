#include "kit/WebPage.h"

#include <QDesktopServices>
#include <QUrl>

#include "kit/TestMode.h"

namespace kit {

namespace {

QStringList requested;

}  // namespace

void detail::resetWebPages() {
    requested.clear();
}

bool openWebPage(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const bool safe =
        url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
    if (testMode()) {
        requested << address;
        return safe;
    }
    return safe && QDesktopServices::openUrl(url);
}

QStringList requestedWebPages() {
    return requested;
}

}  // namespace kit
