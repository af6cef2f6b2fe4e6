#pragma once

class QPalette;

namespace kit {

// The light appearance is the style and palette the program started with; the dark one is the
// Fusion style with darkPalette(). Main thread only.
void applyStyle(bool dark);

// Whether the desktop asks for a dark appearance: its palette draws light text on a dark window.
// (Qt 6.4 has no colour-scheme hint; the palette is what desktops set.)
bool systemIsDark();
bool isDarkPalette(const QPalette& palette);

QPalette darkPalette();

}  // namespace kit
