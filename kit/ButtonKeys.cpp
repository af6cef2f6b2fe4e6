/*
 * One event filter on the whole application turns the press of a plain Space on a button into a
 * click at once. It remembers that button until the release, which it swallows so that Qt does not
 * act on the key again.
 */
#include "kit/ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace kit {

namespace {

class ButtonKeys : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Space with Shift, Ctrl or Alt stays with Qt; the keypad flag alone does not count as a
        // modifier.
        if (!button || key->key() != Qt::Key_Space ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (event->type() == QEvent::KeyRelease) {
            // The press pressed it already.
            if (button == pressed_) {
                pressed_ = nullptr;
                return true;
            }
            return false;
        }
        // Repeats of a Space held down must not click again.
        if (key->isAutoRepeat() || !button->isEnabled() || hasMenu(*button))
            return false;
        // Set before the click, which may run a dialog's event loop and meet the release there, or
        // delete the button: the QPointer then turns null.
        pressed_ = button;
        button->click();
        return true;
    }

  private:
    static bool hasMenu(const QAbstractButton& button) {
        if (const auto* push = qobject_cast<const QPushButton*>(&button))
            return push->menu() != nullptr;
        if (const auto* tool = qobject_cast<const QToolButton*>(&button))
            return tool->menu() != nullptr || tool->popupMode() == QToolButton::InstantPopup;
        return false;
    }

    QPointer<QAbstractButton> pressed_;  // pressed by its key, which is still down
};

}  // namespace

void buttonsPressedAsTheirKeyGoesDown(QCoreApplication& application) {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    application.installEventFilter(new ButtonKeys);  // lives as long as the process
}

}  // namespace kit
