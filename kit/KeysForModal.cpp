#include "kit/KeysForModal.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "kit/NativeWindows.h"

#if __has_include(<xcb/xcb.h>) && defined(QT_FEATURE_xcb) && QT_FEATURE_xcb == 1
#include <xcb/xcb.h>
#define MOXEL_HAS_XCB 1
#endif

namespace kit {

#ifdef MOXEL_HAS_XCB

namespace {

// Whether X window `id` is the modal dialog's or one of its own (its pop-ups): the keys it gets
// are the dialog's.
bool isOfModal(xcb_window_t id, const QWidget& modal) {
    for (const QWindow* window = windowWithNativeId(id); window; window = window->transientParent())
        if (window == modal.windowHandle())
            return true;
    return false;
}

// Whether X window `id` is on the screen (it and the windows around it mapped).
bool viewable(xcb_connection_t* connection, xcb_window_t id) {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, id), nullptr);
    const bool onScreen = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return onScreen;
}

class HeldKeys : public QAbstractNativeEventFilter {
  public:
    // The X window that got the keyboard last, as far as the events read so far tell.
    xcb_window_t keyboardAt() const { return keyboardAt_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_FOCUS_IN) {
            const auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
            if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
                return false;
            keyboardAt_ = focus->event;
            // From here on the server sends the keys to the dialog: those held go first. Where
            // the dialog is gone, they go to the window that takes the keyboard now. Gone
            // elsewhere, the keys for it wait again until it has the keyboard back.
            if (waitingFor_)
                ready_ = isOfModal(focus->event, *waitingFor_);
            // A list's grab (its own focus modes) is the list's own business.
            if (focus->mode == XCB_NOTIFY_MODE_NORMAL && takeBackForModal(focus->event))
                return false;
            resend(windowWithNativeId(focus->event));
            return false;
        }
        if (type == XCB_FOCUS_OUT) {
            // Gone to another program's window (a grab while a list is open keeps it ours).
            const auto* focus = reinterpret_cast<xcb_focus_out_event_t*>(event);
            if (focus->mode == XCB_NOTIFY_MODE_NORMAL &&
                focus->detail != XCB_NOTIFY_DETAIL_POINTER &&
                focus->detail != XCB_NOTIFY_DETAIL_INFERIOR && focus->event == keyboardAt_)
                keyboardAt_ = 0;
            return false;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        Raw raw;
        std::memcpy(raw.data(), event, raw.size());
        if ((event->response_type & 0x80) && inFlight_ > 0) {
            // One of ours, back from the server in its turn.
            if (--inFlight_ == 0)
                resend(nullptr);
            return passOn(raw);
        }
        if (held_.empty() && inFlight_ == 0) {
            QWidget* modal = QApplication::activeModalWidget();
            // No dialog, or keys for it or its pop-ups: nothing to do.
            if (!modal || !modal->isVisible() || isOfModal(key->event, *modal))
                return passOn(raw);
            if (waitingFor_ != modal)
                waitFor(*modal);
            if (ready_)
                return passOn(raw);
        }
        if (held_.empty() && inFlight_ == 0)
            giveUpLater();
        held_.push_back(raw);
        resend(nullptr);
        return true;
    }

    // Qt has taken the key `event` (and so every key read before it) for a window.
    void taken(const QKeyEvent& event) {
        const bool press = event.type() != QEvent::KeyRelease;
        for (auto at = passed_.begin(); at != passed_.end(); ++at) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(at->data());
            if (key->time == xcb_timestamp_t(event.timestamp()) &&
                key->detail == event.nativeScanCode() &&
                ((key->response_type & 0x7f) == XCB_KEY_PRESS) == press) {
                passed_.erase(passed_.begin(), at + 1);
                return;
            }
        }
    }

    // A modal dialog comes up while a key before it is being handled (the key that opens it):
    // the keys read with that one and passed on wait in Qt's queue for a window the dialog now
    // blocks, where Qt drops them. Held instead, they go to the dialog as it takes the keyboard.
    void modalShown(QWidget& modal) {
        std::deque<Raw> blocked;
        for (const Raw& raw : passed_) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(raw.data());
            if (!isOfModal(key->event, modal))
                blocked.push_back(raw);
        }
        passed_.clear();
        if (blocked.empty())
            return;
        if (held_.empty() && inFlight_ == 0)
            giveUpLater();
        held_.insert(held_.begin(), blocked.begin(), blocked.end());
        if (waitingFor_ != &modal)
            waitFor(modal);
        resend(nullptr);
    }

  private:
    using Raw = std::array<char, 32>;  // an X event's size on the wire

    // How often one dialog takes the keyboard back: a window manager that fought it would
    // otherwise pass the keyboard to and fro for ever.
    static constexpr int kMostTakesBack = 20;

    // The keyboard gone to window `id`, one of ours that the dialog on top blocks: given back to
    // the dialog at once. It comes there late, after the dialog is up: the window manager's
    // fallback as a child dialog goes, its answer to an ask for another window made before the
    // dialog came, Qt's own ask for the window under it. Left there, the keys typed next would
    // go to a window that drops them. The keys that come for it meanwhile wait for the dialog.
    bool takeBackForModal(xcb_window_t id) {
        QWidget* modal = QApplication::activeModalWidget();
        const QWindow* taker = windowWithNativeId(id);
        if (!modal || !modal->isVisible() || modal->windowModality() != Qt::ApplicationModal ||
            !taker || taker->type() == Qt::Popup || taker->type() == Qt::ToolTip ||
            isOfModal(id, *modal))
            return false;
        QWindow* handle = modal->windowHandle();
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        // Not on the screen yet: the window manager gives it the keyboard as it maps it. Asked of
        // the server: Qt learns it only once it has read what came with this (on a busy machine,
        // in the same go), and so does not ask for the dialog itself then.
        if (!handle || !handle->handle() || !x11 ||
            !viewable(x11->connection(), xcb_window_t(handle->winId())))
            return false;
        if (tookBackFor_ != modal) {
            tookBackFor_ = modal;
            takesBack_ = 0;
        }
        if (++takesBack_ > kMostTakesBack)
            return false;
        if (waitingFor_ != modal)
            waitFor(*modal);
        xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT,
                            xcb_window_t(handle->winId()), XCB_CURRENT_TIME);
        xcb_flush(x11->connection());
        return true;
    }

    // How many keys passed on to Qt are remembered until Qt takes them.
    static constexpr size_t kMostPassed = 256;

    bool passOn(const Raw& raw) {
        passed_.push_back(raw);
        if (passed_.size() > kMostPassed)
            passed_.pop_front();
        return false;
    }

    void waitFor(QWidget& modal) {
        waitingFor_ = &modal;
        asks_ = 0;
        // Keys the server sent before the dialog took the keyboard, read after: theirs.
        ready_ = keyboardAt_ != 0 && isOfModal(keyboardAt_, modal);
    }

    // How long keys wait for a dialog the window manager does not give the keyboard before it is
    // asked again, or for ours that the server did not hand back (their window went meanwhile).
    static constexpr int kPatienceMs = 1000;
    // How often a dialog is asked again: one the window manager never gives the keyboard (one
    // that takes none, a manager that ignores it) would be asked for ever, the keys held for it.
    static constexpr int kMostAsks = 3;

    void giveUpLater() {
        const int round = ++round_;
        QTimer::singleShot(kPatienceMs, qApp, [this, round] {
            if (round != round_)
                return;
            inFlight_ = 0;
            // A dialog still up that the window manager has not given the keyboard yet (a busy
            // machine): handed to it now, Qt would give them to the window it blocks, which drops
            // them. Asked for again, and the keys wait on, a few times; then they go the ordinary
            // way, as if nobody held them.
            if (waitingFor_ && waitingFor_->isVisible() && !ready_ && !held_.empty() &&
                asks_ < kMostAsks) {
                ++asks_;
                waitingFor_->activateWindow();
                giveUpLater();
                return;
            }
            ready_ = true;
            resend(nullptr, true);
        });
    }

    // Sends the held keys to the dialog once it has the keyboard (or, where it is gone, to
    // `focused`, the window taking the keyboard, or the one that has it), when none of ours is
    // still on its way.
    void resend(QWindow* focused, bool lastChance = false) {
        if (held_.empty() || inFlight_ > 0)
            return;
        // The dialog they waited for gone, one up now (opened by its answer) takes them, once it
        // has the keyboard, as that one would have; asked for it the same few times, or the keys
        // (and all typed after them) would wait for ever on one the window manager never gives it.
        if (!waitingFor_ || !waitingFor_->isVisible()) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible() && modal != waitingFor_) {
                waitFor(*modal);
                if (!ready_) {
                    giveUpLater();
                    return;
                }
            }
        }
        QWindow* target = nullptr;
        if (waitingFor_ && waitingFor_->isVisible()) {
            if (!ready_)
                return;
            target = waitingFor_->windowHandle();
        } else {
            target = focused ? focused : QGuiApplication::focusWindow();
        }
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!target || !target->handle() || !x11) {
            // No window of ours has the keyboard for a moment (one closed, the next not given it
            // yet): they wait for the one that takes it, for a while.
            if (lastChance || !x11)
                held_.clear();
            else
                giveUpLater();
            return;
        }
        xcb_connection_t* connection = x11->connection();
        for (Raw& raw : held_) {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(raw.data());
            key->event = xcb_window_t(target->winId());
            key->response_type &= 0x7f;
            const uint32_t mask = key->response_type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                                      : XCB_EVENT_MASK_KEY_RELEASE;
            xcb_send_event(connection, 0, key->event, mask, raw.data());
            ++inFlight_;
        }
        held_.clear();
        xcb_flush(connection);
        giveUpLater();
    }

    std::deque<Raw> held_;
    std::deque<Raw> passed_;  // keys passed on to Qt and not taken for a window yet
    int inFlight_ = 0;
    int round_ = 0;  // the wait that giveUpLater() watches
    int asks_ = 0;   // how often waitingFor_ was asked for the keyboard
    QPointer<QWidget> waitingFor_;
    QPointer<QWidget> tookBackFor_;  // the dialog that took the keyboard back last
    int takesBack_ = 0;              // how often it did
    bool ready_ = false;
    xcb_window_t keyboardAt_ = 0;
};

// A modal dialog that closes while it has the keyboard hands it to the window under it before
// it leaves the screen. Else the server sends the keys typed between its going and the window
// manager's choice of the next window to none of ours: a person's Return after the dialog's OK
// would be lost whenever the window manager is slow.
class HandOverOnClose : public QObject {
  public:
    explicit HandOverOnClose(const HeldKeys& keys) : keys_(keys) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        if (window->modality() == Qt::NonModal || window->property(kWatched).toBool())
            return false;
        window->setProperty(kWatched, true);
        // Told before the window is taken from the screen.
        connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
            if (!visible)
                handOver(*window);
        });
        return false;
    }

  private:
    static constexpr const char* kWatched = "moxelHandsOverKeyboard";

    void handOver(QWindow& closing) const {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !closing.handle() || keys_.keyboardAt() != xcb_window_t(closing.winId()))
            return;
        QWindow* next = closing.transientParent();
        if (!next || !next->isVisible() || !next->handle())
            return;
        xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(next->winId()),
                            XCB_CURRENT_TIME);
        xcb_flush(x11->connection());
    }

    const HeldKeys& keys_;
};

// Tells the held keys what Qt does with the keys passed on to it: the ones it takes for a window,
// and the dialogs that come up meanwhile (blocking the windows the keys after them are for).
class KeysTaken : public QObject {
  public:
    explicit KeysTaken(HeldKeys& keys) : keys_(keys) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWindowType())
            return false;
        switch (event->type()) {
            case QEvent::ShortcutOverride:  // a press, asked first whether it is a shortcut
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                keys_.taken(static_cast<const QKeyEvent&>(*event));
                break;
            case QEvent::Show:
                if (static_cast<QWindow*>(watched)->modality() == Qt::ApplicationModal)
                    for (QWidget* top : QApplication::topLevelWidgets())
                        if (top->windowHandle() == watched)
                            keys_.modalShown(*top);
                break;
            default:
                break;
        }
        return false;
    }

  private:
    HeldKeys& keys_;
};

}  // namespace

#endif

void keysTypedAheadGoToModals(QCoreApplication& application) {
#ifdef MOXEL_HAS_XCB
    static HeldKeys* installed = nullptr;
    if (installed)
        return;
    installed = new HeldKeys;  // lives as long as the process: the application keeps using it
    application.installNativeEventFilter(installed);
    application.installEventFilter(new HandOverOnClose(*installed));
    application.installEventFilter(new KeysTaken(*installed));
#else
    Q_UNUSED(application);
#endif
}

}  // namespace kit
