/*
 * Measures how long key presses wait before the window thread takes them. A thread of its own
 * sends keys that carry no symbol through XTEST, while a native event filter in the window thread
 * recognises them by keycode, takes the time since sending and swallows them. Both sides share the
 * key slots and the counts under mutex_. Probe keys go out only while a window of this process has
 * the focus. press() sends ordinary keys the same way, but the filter lets those through.
 */
#include "XKeyProbe.h"

#include <sys/uio.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The XTEST extension's FakeInput request, which xcb does not describe without its xtest
// library: an input event the server handles as if a device had made it.
xcb_extension_t xtest = {"XTEST", 0};
constexpr uint8_t kFakeInput = 2;
// The request as it goes over the wire, so the order and sizes of the fields are fixed: the
// padding puts time at byte 8, rootX at 24 and device at 35. xcb fills in major, minor and length
// when sending.
struct FakeInput {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t length = 0;
    uint8_t type = 0;
    uint8_t detail = 0;
    uint8_t pad0[2] = {};
    uint32_t time = 0;  // now
    uint32_t root = 0;
    uint8_t pad1[8] = {};
    int16_t rootX = 0;
    int16_t rootY = 0;
    uint8_t pad2[7] = {};
    uint8_t device = 0;
};
static_assert(sizeof(FakeInput) == 36);

// Probe keys in flight at once: while the window holds keys back, the probe waits for them.
constexpr size_t kKeys = 8;
constexpr auto kLostAfter = std::chrono::seconds(10);

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

// Each failed check sets why_ and returns before connection_ is assigned and the thread started,
// so press() then refuses.
XKeyProbe::XKeyProbe(int intervalMs) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        why_ = "the window does not run on an X server";
        return;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        why_ = "no connection to the X server";
        return;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xtest);
    if (!extension || !extension->present) {
        xcb_disconnect(connection);
        why_ = "the X server has no XTEST";
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    firstCode_ = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    Reply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, firstCode_, count), nullptr),
        &std::free);
    if (map) {
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map.get());
        const int per = map->keysyms_per_keycode;
        for (int code = 0; code < count; ++code) {
            const xcb_keysym_t* own = symbols + code * per;
            // Index i in keysyms_ stands for keycode firstCode_ + i, and only the first symbol of
            // a keycode, the one without modifiers, is kept. With a first code of 8, index 30 is
            // keycode 38.
            keysyms_.push_back(own[0]);
            // A keycode without any symbol: the probe's keys.
            if (keys_.size() < kKeys &&
                std::all_of(own, own + per, [](xcb_keysym_t s) { return s == 0; }))
                keys_.push_back({static_cast<uint8_t>(firstCode_ + code), false, {}});
        }
    }
    if (keys_.empty()) {
        xcb_disconnect(connection);
        why_ = "the keymap has no keycode free of symbols";
        return;
    }
    static const char kPid[] = "_NET_WM_PID";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kPid - 1, kPid),
                              nullptr),
        &std::free);
    wmPid_ = atom ? atom->atom : 0;
    connection_ = connection;
    // Installed last, so called first.
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    thread_ = std::thread([this, intervalMs] { run(intervalMs); });
}

XKeyProbe::~XKeyProbe() {
    if (connection_ && QAbstractEventDispatcher::instance())
        QAbstractEventDispatcher::instance()->removeNativeEventFilter(this);
    // The thread uses the connection, so it must have ended before the disconnect; the join can
    // take about one interval, as the thread may be asleep.
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    if (connection_)
        xcb_disconnect(connection_);
}

// Keys in flight keep their sending time, so a wait that began before the restart still counts in
// full after it.
void XKeyProbe::restart() {
    const std::lock_guard<std::mutex> guard(mutex_);
    longest_ = 0;
}

double XKeyProbe::longestMs() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    // Keys still waiting count with their age so far, so that a window that is stuck now shows:
    // with 40 ms recorded and a key sent 900 ms ago the answer is 900, and longest_ stays 40.
    double longest = longest_;
    const auto now = Clock::now();
    for (const Key& key : keys_)
        if (key.waiting)
            longest = std::max(longest,
                               std::chrono::duration<double, std::milli>(now - key.sent).count());
    return longest;
}

// Finds the first keycode whose unmodified symbol is keysym; true means the press was handed to
// the server, not that a window took it.
bool XKeyProbe::press(uint32_t keysym) {
    if (!connection_)
        return false;
    const auto found = std::find(keysyms_.begin(), keysyms_.end(), keysym);
    if (found == keysyms_.end())
        return false;
    const auto code = static_cast<uint8_t>(firstCode_ + (found - keysyms_.begin()));
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
    xcb_flush(connection_);
    return true;
}

bool XKeyProbe::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const uint8_t code = static_cast<const xcb_key_press_event_t*>(message)->detail;
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto found = std::find_if(keys_.begin(), keys_.end(),
                                     [code](const Key& key) { return key.code == code; });
    if (found == keys_.end())
        return false;
    // Only the press is timed; the release is swallowed below without a record.
    if (type == XCB_KEY_PRESS && found->waiting) {
        found->waiting = false;
        longest_ = std::max(
            longest_,
            std::chrono::duration<double, std::milli>(Clock::now() - found->sent).count());
        ++handled_;
        // The server hands keys on in the order they were pressed, and the window thread takes
        // them in that order: one pressed before this key and still waiting went to no window
        // of this process (one closing as it was pressed).
        for (Key& key : keys_)
            if (key.waiting && key.sent < found->sent) {
                key.waiting = false;
                ++lost_;
            }
    }
    return true;  // the probe's own: nothing else sees it
}

void XKeyProbe::run(int intervalMs) {
    while (running_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        Key* free = nullptr;
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            const auto now = Clock::now();
            for (Key& key : keys_) {
                if (key.waiting && now - key.sent > kLostAfter) {
                    key.waiting = false;
                    ++lost_;
                }
                if (!key.waiting && !free)
                    free = &key;
            }
        }
        // While every key waits, the window holds them all: the next waits too.
        if (!free || !focusIsOurs())
            continue;
        uint8_t code = 0;
        {
            // The slot is marked before the key is sent, as the filter could otherwise meet the
            // press first and find nothing waiting. It is still free here although the lock was
            // let go for the focus query: only this thread sets waiting.
            const std::lock_guard<std::mutex> guard(mutex_);
            free->waiting = true;
            free->sent = Clock::now();
            code = free->code;
        }
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
        xcb_flush(connection_);
    }
}

// The server hands a key to the window with the focus, so this check keeps probe keys out of other
// programs. An unknown focus, or a window without a process id, counts as not ours.
bool XKeyProbe::focusIsOurs() {
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr),
        &std::free);
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        wmPid_ == 0)
        return false;
    Reply<xcb_get_property_reply_t> pid(
        xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, focus->focus, wmPid_, XCB_ATOM_CARDINAL, 0, 1),
            nullptr),
        &std::free);
    if (!pid || xcb_get_property_value_length(pid.get()) < 4)
        return false;
    uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(pid.get()), sizeof value);
    return value == static_cast<uint32_t>(::getpid());
}

void XKeyProbe::fake(uint8_t type, uint8_t code) {
    FakeInput request;
    request.type = type;
    request.detail = code;
    static const xcb_protocol_request_t kind = {2, &xtest, kFakeInput, 1};
    // xcb_send_request uses the two entries before the pointer it gets for itself, so the request
    // begins at parts[2]. parts[3] is the padding to a multiple of four, empty because 36 is one
    // already. This only queues the request; the callers flush.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    xcb_send_request(connection_, 0, parts + 2, &kind);
}
