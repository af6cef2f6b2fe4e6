#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace kit {

class IniFile;

// A window's size in its settings section, under "windowWidth" and "windowHeight", in logical
// pixels. The position is not kept: a window opens centred on its screen, a dialog on its owner.
struct WindowGeometry {
    static constexpr const char16_t* kWidthKey = u"windowWidth";
    static constexpr const char16_t* kHeightKey = u"windowHeight";

    // Resizes `window` to the stored size (`def` where none is stored, or a stored value is not
    // positive), kept within its minimum size and the room its screen leaves beside the frame.
    static void restore(QWidget& window, IniFile& ini, const QString& section, QSize def);
    static void save(const QWidget& window, IniFile& ini, const QString& section);

    // Each side of `stored` brought within [min, screen]; the minimum wins over a smaller screen.
    static QSize clamp(QSize stored, QSize min, QSize screen);

    // What the desktop adds around a window's client area: the real frame once the window has
    // one, else room for a title bar, so that a window sized before it is shown still fits.
    static QMargins frameMargins(const QWidget& window);
    // The room a screen's available area leaves for a client area inside `frame`.
    static QSize room(QRect available, QMargins frame);
    // The client rectangle of a window of `size` whose frame is centred on `target` and kept
    // within `available` (a window larger than the area starts at its top left).
    static QRect centred(QSize size, QMargins frame, QRect target, QRect available);

    // Places a top-level window centred on `owner`'s window where that has its place (shown, or
    // placed by the program before it is shown), else on the screen, within the available area.
    // Sizes the window first when nothing sized it yet.
    static void centreOn(QWidget& window, const QWidget* owner);
    // The window's frame, as far as known, within its screen's available area: smaller where it
    // is larger, moved where it runs off.
    static void keepOnScreen(QWidget& window);
};

}  // namespace kit
