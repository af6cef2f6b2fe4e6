/*
 * An application-wide event filter turns a Shift+F10 key press into a keyboard context-menu event,
 * sent directly to the widget that holds the keyboard.
 */
#include "kit/ContextMenuKey.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace kit {

namespace {

class ContextMenuKey : public QObject {
  public:
    explicit ContextMenuKey(QApplication& application) : QObject(&application) {
        application.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out before comparing, so Shift must be the sole other
        // modifier: Ctrl+Shift+F10 passes through.
        if (key->key() != Qt::Key_F10 ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier)
            return false;
        QWidget* target = menuTarget();
        // Once, for the widget the key came to, not again as it travels to the parents.
        if (!target || watched != target || !target->isEnabled())
            return false;
        const QPoint at = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at),
                               key->modifiers());
        QCoreApplication::sendEvent(target, &menu);
        // The key press stops here even when the widget ignores the menu event.
        return true;
    }

  private:
    static QWidget* menuTarget() {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        return QApplication::focusWidget();
    }
};

}  // namespace

void openContextMenusOnShiftF10(QApplication& application) {
    // The application owns the filter as its child, so this pointer clears itself when the
    // application is destroyed.
    static QPointer<QObject> installed;
    if (!installed)
        installed = new ContextMenuKey(application);
}

}  // namespace kit
