#pragma once

// The program's window behind a native window id that the window system names in its events.

#include <QWindow>

namespace kit {

// The window of the program with native window `id`, or none. Only windows that have a native
// window are asked for its id (asking makes one).
QWindow* windowWithNativeId(WId id);

}  // namespace kit
