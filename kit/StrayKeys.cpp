#include "kit/StrayKeys.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "kit/ListKeys.h"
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

// The window that had the keyboard last (no pop-up).
QPointer<QWindow>& lastKeyboardWindow() {
    static QPointer<QWindow> window;
    return window;
}

// The window that takes the keys now: the one with the keyboard focus, or where that is a closed
// pop-up, the window it belongs to; else the modal window, else the active one; else, while the
// window system has the keyboard nowhere of ours for a moment (a list's window gone, the window
// it came from not given the keyboard back yet), the window that had it last.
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
    return live(lastKeyboardWindow()) ? lastKeyboardWindow().data() : nullptr;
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
//
// A dialog closed by a key (or a click) has not given its answer yet: the code that ran it goes
// on only once its loop has returned. The keys after the closing one, whichever window they
// reach, wait for that too: handed over in the loop's last round, a Return for the window under
// it would press OK there before the caller has taken in what the dialog gave (a new name the
// OK needs), and run OK's checks a second time, inside the first. A dialog opened meanwhile
// takes its keys at once.
class ClosedDialogKeys : public QObject {
  public:
    ClosedDialogKeys() {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (!held_.empty() && takesKeys(window))
                deliver(window);
        });
        // The loop a closed dialog ran is checked for again and again, not waited on: it only
        // returns between two rounds of some loop, which no signal tells.
        untilReturned_.setInterval(kLookAgainMs);
        untilReturned_.setSingleShot(true);
        connect(&untilReturned_, &QTimer::timeout, this, [this] {
            if (!held_.empty())
                deliver(keyboardWindow());
        });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide) {
            if (watched->isWindowType())
                noteShown(*static_cast<QWindow*>(watched), type == QEvent::Show);
            return false;
        }
        if (!isKey(*event) || !watched->isWindowType() || event == sending_)
            return false;
        auto* window = static_cast<QWindow*>(watched);
        if (window->type() == Qt::Popup)
            return false;
        if (window->isVisible() && mayTakeKeys(window)) {
            if (held_.empty())
                return false;
            // The window with the keyboard: those held go first.
            if (window == QGuiApplication::focusWindow()) {
                deliver(window);
                if (held_.empty())
                    return false;
            }
        }
        held_.emplace_back(static_cast<QKeyEvent*>(event->clone()));
        if (held_.size() == 1)
            waitPatiently();
        if (closing_)
            untilReturned_.start();
        return true;
    }

  private:
    static constexpr int kPatienceMs = 1000;
    static constexpr int kLookAgainMs = 10;
    static constexpr const char* kShownAtLevel = "moxelShownAtLoopLevel";

    static bool takesKeys(const QWindow* window) {
        return window && window->handle() && window->isVisible() && window->type() != Qt::Popup;
    }

    static int loopLevel() { return QThread::currentThread()->loopLevel(); }

    void waitPatiently() {
        QTimer::singleShot(kPatienceMs, this, [this, round = ++round_] {
            if (round == round_)
                deliver(keyboardWindow(), true);
        });
    }

    // The topmost modal window that closes while a loop deeper than the one that showed it runs
    // (its own): the keys wait until the program is back at the showing loop's level.
    void noteShown(QWindow& window, bool shown) {
        if (window.type() == Qt::Popup)
            return;
        if (shown) {
            closedLoopReturned();
            if (closing_)
                shownSinceClose_.emplace_back(&window);
        }
        if (window.modality() == Qt::NonModal)
            return;
        const bool top = !shown && !modals_.empty() && modals_.back() == &window;
        modals_.erase(
            std::remove_if(modals_.begin(), modals_.end(),
                           [&](const QPointer<QWindow>& w) { return !w || w == &window; }),
            modals_.end());
        if (shown) {
            modals_.emplace_back(&window);
            window.setProperty(kShownAtLevel, loopLevel());
            return;
        }
        bool known = false;
        const int shownAt = window.property(kShownAtLevel).toInt(&known);
        if (!top || !known || loopLevel() <= shownAt)
            return;
        closedLoopReturned();
        backAtLevel_ = closing_ ? std::min(backAtLevel_, shownAt) : shownAt;
        closing_ = true;
    }

    // Whether the loop of the dialog closed last has returned: the level that showed it runs.
    bool closedLoopReturned() {
        if (closing_ && loopLevel() <= backAtLevel_) {
            closing_ = false;
            shownSinceClose_.clear();
        }
        return !closing_;
    }

    bool mayTakeKeys(QWindow* window) {
        return closedLoopReturned() || std::find(shownSinceClose_.begin(), shownSinceClose_.end(),
                                                 window) != shownSinceClose_.end();
    }

    // One at a time: a key that opens a dialog runs its loop here, and the keys after it go to
    // that dialog as it takes the keyboard; a key that closes one leaves those after it for when
    // its loop has returned (unless a second of patience is up, `force`).
    void deliver(QWindow* target, bool force = false) {
        bool moved = false;
        while (!held_.empty()) {
            if (!takesKeys(target))
                target = keyboardWindow();
            if (!target) {
                held_.clear();
                break;
            }
            if (!force && !mayTakeKeys(target)) {
                if (moved)
                    waitPatiently();
                untilReturned_.start();
                return;
            }
            if (!moved) {
                moved = true;
                ++round_;
            }
            const std::unique_ptr<QKeyEvent> key = std::move(held_.front());
            held_.pop_front();
            sending_ = key.get();
            QCoreApplication::sendEvent(target, key.get());
        }
        ++round_;
    }

    std::deque<std::unique_ptr<QKeyEvent>> held_;
    const QEvent* sending_ = nullptr;
    int round_ = 0;  // the wait the patience timer watches
    // A dialog closed whose loop may not have returned yet, and the loop level it returns to.
    bool closing_ = false;
    int backAtLevel_ = 0;
    std::vector<QPointer<QWindow>> shownSinceClose_;  // windows that take their keys meanwhile
    std::vector<QPointer<QWindow>> modals_;           // the modal windows up, the last on top
    QTimer untilReturned_;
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
    lastKeyboardWindow() = QGuiApplication::focusWindow();
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [](QWindow* window) {
        if (window && window->type() != Qt::Popup)
            lastKeyboardWindow() = window;
    });
    // They live as long as the process: the application keeps using them.
    application.installEventFilter(new ClosedPopupKeys);
    application.installEventFilter(new ClosedDialogKeys);
#ifdef MOXEL_HAS_XCB
    application.installNativeEventFilter(new DroppedWindowKeys);
#endif
    // Asked first: the key that closed a list is not one of the closed list's stray keys.
    listKeysEndInTheList(application);
}

}  // namespace kit
