#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace kit {

class IniFile;

// A window's size in its settings section, under "windowWidth" and "windowHeight", in logical
// pixels. The position is not kept: dialogs open centred on their owner.
struct WindowGeometry {
    static constexpr const char16_t* kWidthKey = u"windowWidth";
    static constexpr const char16_t* kHeightKey = u"windowHeight";

    // Resizes `window` to the stored size (`def` where none is stored, or a stored value is not
    // positive), kept within its minimum size and its screen.
    static void restore(QWidget& window, IniFile& ini, const QString& section, QSize def);
    static void save(const QWidget& window, IniFile& ini, const QString& section);

    // Each side of `stored` brought within [min, screen]; the minimum wins over a smaller screen.
    static QSize clamp(QSize stored, QSize min, QSize screen);
};

}  // namespace kit
