#include "kit/ListKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace kit {

namespace {

// The keys a drop-down list answers by closing: choose, leave, or fold it up again.
bool isListKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_F4:
            return modifiers == Qt::NoModifier;
        case Qt::Key_Up:
        case Qt::Key_Down:
            return modifiers == Qt::AltModifier;
        default:
            return false;
    }
}

class ListKeys : public QObject {
  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride)
            overrideSeen(*static_cast<QKeyEvent*>(event));
        else if (event->type() == QEvent::KeyPress && armed_)
            return pressSeen(*static_cast<QKeyEvent*>(event));
        return false;
    }

  private:
    // A key is asked for before its press, once on each widget on its way up: the first time
    // tells whether a list was open for it.
    void overrideSeen(QKeyEvent& key) {
        if (!armed_) {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup || !isListKey(key))
                return;
            armed_ = true;
            list_ = popup;
            key_ = key.key();
        }
        // The list's key: no shortcut of the window under it takes it, so its press comes.
        key.accept();
    }

    // The press of the list's key: dropped where the key closed the list meanwhile; left to
    // the list where it is still open.
    bool pressSeen(const QKeyEvent& key) {
        armed_ = false;
        return key.key() == key_ && (!list_ || !list_->isVisible());
    }

    bool armed_ = false;       // a list's key was asked for; its press has not come yet
    QPointer<QWidget> list_;   // the list open when it was
    int key_ = 0;
};

}  // namespace

void listKeysEndInTheList(QCoreApplication& application) {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Lives as long as the process: the application keeps using it.
    application.installEventFilter(new ListKeys);
}

}  // namespace kit
