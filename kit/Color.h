#pragma once

// Colours as books and settings store them: 0x00BBGGRR, or a system colour 0xFF0000nn (nn the
// index of a system colour, such as 5 for a window's background), or clDefault (the control's
// own colour).

#include <QColor>
#include <cstdint>

class QPalette;

using TColor = uint32_t;

constexpr TColor clDefault = 0x20000000;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clGray = 0x808080;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;

namespace kit {

constexpr TColor rgbColor(int r, int g, int b) {
    return static_cast<TColor>(r) | static_cast<TColor>(g) << 8 | static_cast<TColor>(b) << 16;
}

// The colour byte by byte (0x2828C6 is #C62828); system colours and clDefault come from
// `palette`, clNone is transparent.
QColor toQColor(TColor color, const QPalette& palette);

}  // namespace kit
