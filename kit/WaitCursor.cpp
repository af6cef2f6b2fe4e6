/*
 * Pushes a wait cursor onto Qt's override stack and pops it on destruction.
 */
#include "kit/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace kit {

WaitCursor::WaitCursor() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace kit
