/*
 * Converts stored colour numbers to Qt colours. toQColor first takes out the two special values,
 * then hands system colours to systemColor, which finds them in the given palette, and reads the
 * rest as plain bytes.
 */
#include "kit/Color.h"

#include <QPalette>

namespace kit {

namespace {

// All eight top bits have to be set: clDefault has one of them and is no system colour.
constexpr TColor kSystemBit = 0xFF000000;

// Windows system colour indexes and the palette colours that stand in for them.
QColor systemColor(unsigned index, const QPalette& p) {
    switch (index) {
        case 4:
            return p.color(QPalette::Window);  // menu
        case 5:
            return p.color(QPalette::Base);  // window
        case 7:
            return p.color(QPalette::WindowText);  // menu text
        case 8:
            return p.color(QPalette::Text);  // window text
        case 13:
            return p.color(QPalette::Highlight);
        case 14:
            return p.color(QPalette::HighlightedText);
        case 15:
            return p.color(QPalette::Button);  // button face
        case 16:
            return p.color(QPalette::Dark);  // button shadow
        case 17:
            return p.color(QPalette::Disabled, QPalette::Text);  // gray text
        case 18:
            return p.color(QPalette::ButtonText);
        case 20:
            return p.color(QPalette::Light);  // button highlight
        case 21:
            return p.color(QPalette::Shadow);
        case 22:
            return p.color(QPalette::Midlight);
        case 23:
            return p.color(QPalette::ToolTipText);
        case 24:
            return p.color(QPalette::ToolTipBase);
        case 26:
            return p.color(QPalette::Link);  // hot light
        default:
            // An index without a case of its own gets the window background.
            return p.color(QPalette::Window);
    }
}

}  // namespace

QColor toQColor(TColor color, const QPalette& palette) {
    // The special values are compared before the bytes are read, which would make clDefault black
    // and clNone white.
    if (color == clDefault)
        return palette.color(QPalette::Text);
    if (color == clNone)
        return Qt::transparent;
    // The low byte is the index: clWindow, 0xFF000005, gives 5 and so the palette's Base.
    if ((color & kSystemBit) == kSystemBit)
        return systemColor(color & 0xFF, palette);
    // Red is the lowest byte, the reverse of the usual #RRGGBB order.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

}  // namespace kit
