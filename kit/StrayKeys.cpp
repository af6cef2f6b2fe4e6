#include "kit/StrayKeys.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <deque>
#include <memory>

#include "kit/NativeWindows.h"

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define MOXEL_HAS_XCB 1
#endif

namespace kit {

namespace {

// The window that `window` belongs to: its transient parent, or for a pop-up, the window of the
// widget that opened it.
QWindow* ownerOf(const QWindow* window) {
    if (QWindow* parent = window->transientParent())
        return parent;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window && top->parentWidget())
            return top->parentWidget()->window()->windowHandle();
    return nullptr;
}

// The window that takes the keys now: the one with the keyboard focus, or where that is a closed
// pop-up, the window it belongs to; else the modal window, else the active one.
QWindow* keyboardWindow(QWindow* closed = nullptr) {
    const auto live = [](const QWindow* window) {
        return window && window->handle() && window->isVisible();
    };
    for (QWindow* start : {QGuiApplication::focusWindow(), closed})
        for (QWindow* window = start; window; window = ownerOf(window))
            if (live(window))
                return window;
    for (QWidget* widget : {QApplication::activeModalWidget(), QApplication::activeWindow()})
        if (widget && live(widget->windowHandle()))
            return widget->windowHandle();
    return nullptr;
}

bool isKey(const QEvent& event) {
    return event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease;
}

// Keys that reach a pop-up window after it closed.
class ClosedPopupKeys : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isKey(*event) || !watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        if (window->type() != Qt::Popup || window->isVisible())
            return false;
        QWindow* now = keyboardWindow(window);
        if (!now || now == window)
            return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        QKeyEvent again(key.type(), key.key(), key.modifiers(), key.nativeScanCode(),
                        key.nativeVirtualKey(), key.nativeModifiers(), key.text(),
                        key.isAutoRepeat(), ushort(key.count()));
        QCoreApplication::sendEvent(now, &again);
        return true;
    }
};

// Keys that reach a dialog's window after the dialog closed: the window system had sent them
// while it was up, and a key before them closed it. They wait for the window that takes the
// keyboard next (the dialog the closing one opens, or the window under it), with the keys that
// come meanwhile behind them, and go there in the order typed; never for more than a second.
class ClosedDialogKeys : public QObject {
  public:
    ClosedDialogKeys() {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (!held_.empty() && takesKeys(window))
                deliver(window);
        });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isKey(*event) || !watched->isWindowType() || event == sending_)
            return false;
        auto* window = static_cast<QWindow*>(watched);
        if (window->type() == Qt::Popup)
            return false;
        if (window->isVisible()) {
            if (held_.empty())
                return false;
            // The window with the keyboard: those held go first.
            if (window == QGuiApplication::focusWindow()) {
                deliver(window);
                return false;
            }
        }
        held_.emplace_back(static_cast<QKeyEvent*>(event->clone()));
        if (held_.size() == 1)
            QTimer::singleShot(kPatienceMs, this, [this, round = ++round_] {
                if (round == round_)
                    deliver(keyboardWindow());
            });
        return true;
    }

  private:
    static constexpr int kPatienceMs = 1000;

    static bool takesKeys(const QWindow* window) {
        return window && window->handle() && window->isVisible() && window->type() != Qt::Popup;
    }

    // One at a time: a key that opens a dialog runs its loop here, and the keys after it go to
    // that dialog as it takes the keyboard.
    void deliver(QWindow* target) {
        ++round_;
        while (!held_.empty()) {
            if (!takesKeys(target))
                target = keyboardWindow();
            if (!target) {
                held_.clear();
                return;
            }
            const std::unique_ptr<QKeyEvent> key = std::move(held_.front());
            held_.pop_front();
            sending_ = key.get();
            QCoreApplication::sendEvent(target, key.get());
        }
    }

    std::deque<std::unique_ptr<QKeyEvent>> held_;
    const QEvent* sending_ = nullptr;
    int round_ = 0;  // the wait the patience timer watches
};

#ifdef MOXEL_HAS_XCB

// Keys the X server sent to a native window that Qt has dropped or hidden meanwhile.
class DroppedWindowKeys : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        // Press and release share one layout.
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        // A hidden window's keys: a dialog that closed before the window manager moved the
        // keyboard to the window under it, which would take them nowhere.
        QWindow* window = windowWithNativeId(key->event);
        if (window && window->isVisible())
            return false;
        // Readdressed, the key goes on the ordinary way.
        if (QWindow* now = keyboardWindow(window); now && now != window)
            key->event = xcb_window_t(now->winId());
        return false;
    }
};

#endif

}  // namespace

void keepKeysOfClosedWindows(QCoreApplication& application) {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // They live as long as the process: the application keeps using them.
    application.installEventFilter(new ClosedPopupKeys);
    application.installEventFilter(new ClosedDialogKeys);
#ifdef MOXEL_HAS_XCB
    application.installNativeEventFilter(new DroppedWindowKeys);
#endif
}

}  // namespace kit
