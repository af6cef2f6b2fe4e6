#include "kit/WindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "kit/IniFile.h"

namespace kit {

namespace {

int clampSide(int stored, int min, int screen) {
    return std::max(std::min(stored, screen), min);
}

}  // namespace

QSize WindowGeometry::clamp(QSize stored, QSize min, QSize screen) {
    return {clampSide(stored.width(), min.width(), screen.width()),
            clampSide(stored.height(), min.height(), screen.height())};
}

void WindowGeometry::restore(QWidget& window, IniFile& ini, const QString& section, QSize def) {
    int width = ini.readInt(section, kWidthKey, def.width());
    int height = ini.readInt(section, kHeightKey, def.height());
    if (width <= 0)
        width = def.width();
    if (height <= 0)
        height = def.height();
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() : QSize(width, height);
    window.resize(clamp({width, height}, window.minimumSize(), room));
}

void WindowGeometry::save(const QWidget& window, IniFile& ini, const QString& section) {
    ini.writeInt(section, kWidthKey, window.width());
    ini.writeInt(section, kHeightKey, window.height());
}

}  // namespace kit
