#include "kit/KeysForModal.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <array>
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

class HeldKeys : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_FOCUS_IN) {
            const auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
            if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
                return false;
            // From here on the server sends the keys to the dialog: those held go first. Where
            // the dialog is gone, they go to the window that takes the keyboard now.
            if (waitingFor_ && isOfModal(focus->event, *waitingFor_))
                ready_ = true;
            resend(windowWithNativeId(focus->event));
            return false;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        if ((event->response_type & 0x80) && inFlight_ > 0) {
            // One of ours, back from the server in its turn.
            if (--inFlight_ == 0)
                resend(nullptr);
            return false;
        }
        if (held_.empty() && inFlight_ == 0) {
            QWidget* modal = QApplication::activeModalWidget();
            // No dialog, or keys for it or its pop-ups: nothing to do.
            if (!modal || !modal->isVisible() || isOfModal(key->event, *modal))
                return false;
            if (waitingFor_ != modal) {
                waitingFor_ = modal;
                ready_ = false;
            }
            if (ready_)
                return false;
        }
        Raw raw;
        std::memcpy(raw.data(), event, raw.size());
        if (held_.empty() && inFlight_ == 0)
            giveUpLater();
        held_.push_back(raw);
        resend(nullptr);
        return true;
    }

  private:
    using Raw = std::array<char, 32>;  // an X event's size on the wire

    // How long keys wait for a dialog the window manager does not give the keyboard, or for
    // ours that the server did not hand back (their window went meanwhile): never for good.
    static constexpr int kPatienceMs = 1000;

    void giveUpLater() {
        const int round = ++round_;
        QTimer::singleShot(kPatienceMs, qApp, [this, round] {
            if (round != round_)
                return;
            ready_ = true;
            inFlight_ = 0;
            resend(nullptr);
        });
    }

    // Sends the held keys to the dialog once it has the keyboard (or, where it is gone, to
    // `focused`, the window taking the keyboard, or the one that has it), when none of ours is
    // still on its way.
    void resend(QWindow* focused) {
        if (held_.empty() || inFlight_ > 0)
            return;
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
            held_.clear();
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
    int inFlight_ = 0;
    int round_ = 0;  // the wait that giveUpLater() watches
    QPointer<QWidget> waitingFor_;
    bool ready_ = false;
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
#else
    Q_UNUSED(application);
#endif
}

}  // namespace kit
