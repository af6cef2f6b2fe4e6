#include "kit/WindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "kit/IniFile.h"

namespace kit {

namespace {

int clampSide(int stored, int min, int screen) {
    return std::max(std::min(stored, screen), min);
}

QRect availableFor(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// `client` moved so that it lies inside `available` together with its frame; a side longer than
// the area starts at the area's start.
QRect keptInside(QRect client, QMargins frame, QRect available) {
    const QRect area = available.marginsRemoved(frame);
    auto shift = [](int start, int length, int lo, int hi) {
        return std::max(lo, std::min(start, hi - length + 1));
    };
    client.moveTo(shift(client.left(), client.width(), area.left(), area.right()),
                  shift(client.top(), client.height(), area.top(), area.bottom()));
    return client;
}

}  // namespace

QSize WindowGeometry::clamp(QSize stored, QSize min, QSize screen) {
    return {clampSide(stored.width(), min.width(), screen.width()),
            clampSide(stored.height(), min.height(), screen.height())};
}

QMargins WindowGeometry::frameMargins(const QWidget& window) {
    if (window.isVisible() && window.windowHandle())
        return window.windowHandle()->frameMargins();
    // Not shown yet: the desktop's frame is unknown; leave room for a title bar at least.
    return {0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window), 0, 0};
}

QSize WindowGeometry::room(QRect available, QMargins frame) {
    return available.marginsRemoved(frame).size().expandedTo({0, 0});
}

QRect WindowGeometry::centred(QSize size, QMargins frame, QRect target, QRect available) {
    QRect client(QPoint(0, 0), size);
    client.moveCenter(target.center());
    return available.isValid() ? keptInside(client, frame, available) : client;
}

void WindowGeometry::restore(QWidget& window, IniFile& ini, const QString& section, QSize def) {
    int width = ini.readInt(section, kWidthKey, def.width());
    int height = ini.readInt(section, kHeightKey, def.height());
    if (width <= 0)
        width = def.width();
    if (height <= 0)
        height = def.height();
    const QRect available = availableFor(window);
    const QSize space =
        available.isValid() ? room(available, frameMargins(window)) : QSize(width, height);
    window.resize(clamp({width, height}, window.minimumSize(), space));
}

void WindowGeometry::save(const QWidget& window, IniFile& ini, const QString& section) {
    ini.writeInt(section, kWidthKey, window.width());
    ini.writeInt(section, kHeightKey, window.height());
}

void WindowGeometry::centreOn(QWidget& window, const QWidget* owner) {
    // What setVisible would do a moment later, done now: the size must be known to centre.
    if (!window.testAttribute(Qt::WA_Resized))
        window.adjustSize();
    const QWidget* host = owner ? owner->window() : nullptr;
    // A window that was never shown nor placed sits at (0, 0) only for want of a place.
    const bool placed = host && (host->isVisible() || host->testAttribute(Qt::WA_Moved));
    const QRect available = availableFor(placed ? *host : window);
    const QRect target = placed ? host->frameGeometry() : available;
    window.setGeometry(centred(window.size(), frameMargins(window), target, available));
}

void WindowGeometry::keepOnScreen(QWidget& window) {
    const QRect available = availableFor(window);
    if (!available.isValid())
        return;
    const QMargins frame = frameMargins(window);
    const QSize size =
        window.size().boundedTo(room(available, frame)).expandedTo(window.minimumSize());
    window.setGeometry(keptInside(QRect(window.geometry().topLeft(), size), frame, available));
}

}  // namespace kit
