#pragma once

// The program's two appearances, light and dark, and the colours that belong to each. Owner-drawn
// cells, menus, bars and charts take every colour from these getters, so one switch recolours
// everything on the next paint. Main thread only.

#include <QPalette>
#include <cstdint>

#include "kit/Color.h"

class QWidget;

namespace AppSettings {

// The dark flag: false at start, set by ApplyStyle only, never stored.
bool IsDarkMode();
// The desktop's appearance, read anew on every call.
bool IsSystemDarkMode();
// Switches the style when the flag changes, then stores the flag.
void ApplyStyle(bool dark);

// The choice of "DarkMode" in "Main": 0 follows the system, 1 is dark, anything else light.
bool IsDarkAppearance(int choice, bool systemDark);
// When an appearance is applied: at start, or at run time, when the windows are told.
enum class AppearanceTime { kAtStart, kAtRunTime };
// Applies a choice; at run time then announces it with notification 2 so the windows read their
// colours again.
void ApplyAppearance(int choice, AppearanceTime when);

// Paper is white: while one lives, the colour getters and the application's palette give the
// light appearance's colours, whichever the windows show, so that what is printed is drawn in
// dark ink. Nothing is repainted meanwhile; main thread only.
// `drawn`, when given, is the widget whose palette the drawing reads: it gets the light palette
// of its own meanwhile, as a shown widget may keep the one it had.
class PaperColours {
  public:
    explicit PaperColours(QWidget* drawn = nullptr);
    ~PaperColours();
    PaperColours(const PaperColours&) = delete;
    PaperColours& operator=(const PaperColours&) = delete;

  private:
    bool dark_;
    QWidget* drawn_;
    bool ownPalette_ = false;
    QPalette kept_;
};

}  // namespace AppSettings

namespace Utils {

TColor TextColor();
TColor DimTextColor();
TColor FaintTextColor();
TColor SelectedTextColor();
TColor WindowColor();
TColor PanelColor();
TColor GridLineColor();
TColor SelectedBackColor();
TColor PositiveColor();
TColor NegativeColor();

// The colour of series or slice `n` of a chart: the nine base colours mixed toward white, less
// in each further block of fifteen indexes, repeating after 135. A negative `n` gives a colour
// as well.
TColor ChartColor(int64_t n);

}  // namespace Utils
