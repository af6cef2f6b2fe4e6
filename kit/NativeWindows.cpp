/*
 * Maps a native window id back to its QWindow by a linear search.
 */
#include "kit/NativeWindows.h"

#include <QGuiApplication>

namespace kit {

QWindow* windowWithNativeId(WId id) {
    for (QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && window->winId() == id)
            return window;
    return nullptr;
}

}  // namespace kit
