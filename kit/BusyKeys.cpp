#include "kit/BusyKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

// Qt's entry for a key from the window system, shortcuts first (what its test library types
// through); exported by Qt GUI.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key,
                                    Qt::KeyboardModifiers modifiers, const QString& text,
                                    bool autoRepeat, ushort count);

namespace kit {

namespace {

// The window a key typed now goes to: the dialog on top, else the active window.
QWindow* keyboardWindow(QWidget& fallback) {
    for (QWidget* widget : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (widget && widget->isVisible() && widget->windowHandle())
            return widget->windowHandle();
    return fallback.windowHandle();
}

}  // namespace

BusyKeys::BusyKeys(QWidget& window) : QObject(&window), window_(window) {
    qApp->installEventFilter(this);
}

void BusyKeys::hold() {
    if (holds_++ == 0 && keys_.empty())
        focus_ = window_.focusWidget();
}

void BusyKeys::holdEveryWindow() {
    ++everyWindow_;
    hold();
}

void BusyKeys::releaseEveryWindow() {
    if (everyWindow_ > 0)
        --everyWindow_;
    release();
}

void BusyKeys::release() {
    if (holds_ == 0 || --holds_ > 0)
        return;
    if (focus_ && focus_->isVisible() && focus_->isEnabled() && focus_->window() == &window_ &&
        !QApplication::activeModalWidget())
        focus_->setFocus(Qt::OtherFocusReason);
    // In a turn of its own: the caller goes on first, as after any key.
    if (!keys_.empty() && !handingOn_) {
        handingOn_ = true;
        QTimer::singleShot(0, this, [this] { handOn(); });
    }
}

void BusyKeys::handOn() {
    handingOn_ = !keys_.empty() && holds_ == 0;
    if (!handingOn_)
        return;
    const Key key = keys_.front();
    keys_.erase(keys_.begin());
    // The next key in a later turn, also when this one runs a dialog's loop: it is the dialog's.
    QTimer::singleShot(0, this, [this] { handOn(); });
    sending_ = true;
    sendingType_ = key.type;
    sendingKey_ = key.key;
    qt_handleKeyEvent(keyboardWindow(window_), key.type, key.key, key.modifiers, key.text,
                      key.autoRepeat, 1);
    sending_ = false;
}

bool BusyKeys::ofWindow(const QObject* watched) const {
    if (watched->isWindowType())
        return watched == window_.windowHandle();
    return watched->isWidgetType() && static_cast<const QWidget*>(watched)->window() == &window_;
}

bool BusyKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (holds_ > 0) {
        // While busy: the keys of this window, or of every window.
        if (everyWindow_ == 0 && !ofWindow(watched))
            return false;
    } else if (handingOn_) {
        // While handing on: the key handed on goes its way; every other key waits behind the
        // keys held, whatever window it is for.
        const bool handedOn = sending_ && key->key() == sendingKey_ &&
                              (type == QEvent::KeyRelease) == (sendingType_ == QEvent::KeyRelease);
        if (handedOn)
            return false;
    } else {
        return false;
    }
    // No shortcut acts on a held key: it comes as a key, and is held.
    event->accept();
    if (type == QEvent::ShortcutOverride)
        return true;
    if (keys_.size() == kMostHeld)
        keys_.erase(keys_.begin());
    keys_.push_back({type, key->key(), key->modifiers(), key->text(), key->isAutoRepeat()});
    return true;
}

}  // namespace kit
