#include "kit/Theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <array>
#include <cmath>

#include "kit/Style.h"
#include "kit/TNotificationCenter.h"

namespace AppSettings {

namespace {

bool darkFlag = false;

}  // namespace

bool IsDarkMode() {
    return darkFlag;
}

bool IsSystemDarkMode() {
    return kit::systemIsDark();
}

void ApplyStyle(bool dark) {
    // The flag starts false: a first light call leaves the style the program started with.
    if (dark != darkFlag)
        kit::applyStyle(dark);
    darkFlag = dark;
}

bool IsDarkAppearance(int choice, bool systemDark) {
    return (choice == 0 && systemDark) || choice == 1;
}

void ApplyAppearance(int choice, AppearanceTime when) {
    ApplyStyle(IsDarkAppearance(choice, IsSystemDarkMode()));
    if (when == AppearanceTime::kAtRunTime)
        TNotificationCenter::Instance().SendEvent(NotificationId::AppearanceChanged);
}

PaperColours::PaperColours(QWidget* drawn) : dark_(darkFlag), drawn_(drawn) {
    if (!dark_)
        return;
    darkFlag = false;
    // The style's own palette is the light one (an empty palette would keep the dark colours
    // on some platforms).
    QApplication::setPalette(QApplication::style()->standardPalette());
    if (drawn_) {
        ownPalette_ = drawn_->testAttribute(Qt::WA_SetPalette);
        kept_ = drawn_->palette();
        drawn_->setPalette(QGuiApplication::palette());
    }
}

PaperColours::~PaperColours() {
    if (!dark_)
        return;
    darkFlag = true;
    QApplication::setPalette(kit::darkPalette());
    // An empty palette hands the widget back to its parent's.
    if (drawn_)
        drawn_->setPalette(ownPalette_ ? kept_ : QPalette());
}

}  // namespace AppSettings

namespace Utils {

namespace {

TColor pick(TColor dark, TColor light) {
    return AppSettings::IsDarkMode() ? dark : light;
}

constexpr std::array<TColor, 9> kChartBase = {0x1C1CB7, 0x4F0E88, 0x8C144A, 0xA1470D, 0x404D00,
                                              0x205E1B, 0x177782, 0x23273E, 0x0C36BF};

}  // namespace

TColor TextColor() {
    return pick(clWhite, clDefault);
}
TColor DimTextColor() {
    return pick(clMedGray, clGray);
}
TColor FaintTextColor() {
    return pick(clGray, clMedGray);
}
TColor SelectedTextColor() {
    return clHighlightText;
}
TColor WindowColor() {
    return pick(0x202020, clWindow);
}
TColor PanelColor() {
    return pick(0x303030, clBtnFace);
}
TColor GridLineColor() {
    return clGray;
}
TColor SelectedBackColor() {
    return clHighlight;
}
TColor PositiveColor() {
    return pick(0x5ECE3B, 0x249600);
}
TColor NegativeColor() {
    return pick(0x5053EF, 0x2828C6);
}

TColor ChartColor(int64_t n) {
    // Floor modulo: a negative index still names one of the nine.
    const TColor base = kChartBase[static_cast<size_t>((n % 9 + 9) % 9)];
    const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const int k = 120 + 15 * static_cast<int>(magnitude % 135 / 15);
    TColor mixed = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int c = static_cast<int>(base >> shift & 0xFF);
        const auto channel = static_cast<TColor>(std::trunc(255.0 - (255 - c) * k / 255.0));
        mixed |= channel << shift;
    }
    return mixed;
}

}  // namespace Utils
