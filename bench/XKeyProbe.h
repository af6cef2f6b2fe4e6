#pragma once

// Keys pressed through the X server from a thread of their own (the XTEST extension, as xdotool
// presses them), each timed until the window thread handles it: the stall of the window as a
// person's keyboard meets it. It counts the time the window holds keys back (its loop running
// without taking input while it waits for work) as well as the time it is busy, which an event
// posted to the window thread does not see.
//
// A key counts as handled when the window thread takes it from the X server's queue (a native
// event filter, the first to see it): where the loop takes no input, keys wait in that queue.
// The probe's keys are keycodes the server's keymap leaves without a symbol, and the filter takes
// them out, so that no widget or shortcut ever sees them. A key goes only while one of this
// process's windows has the keyboard; one still waiting when a key pressed after it is taken,
// or after ten seconds, counts as lost (it went to a window closing as it was pressed). Main
// thread only, but for the probe's own thread.

#include <QAbstractNativeEventFilter>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

class XKeyProbe : public QAbstractNativeEventFilter {
  public:
    // Presses a key every `intervalMs` while a key is free to go. Unavailable (pressing nothing)
    // where the application does not run on an X server, or the server lacks XTEST.
    explicit XKeyProbe(int intervalMs = 20);
    ~XKeyProbe() override;
    XKeyProbe(const XKeyProbe&) = delete;
    XKeyProbe& operator=(const XKeyProbe&) = delete;

    bool available() const { return connection_ != nullptr; }
    const std::string& why() const { return why_; }

    // A new step: its longest wait starts from nothing.
    void restart();
    // The longest a key of this step waited to be handled: those handled during it, and those
    // still waiting now.
    double longestMs() const;
    // Keys handled and lost since the start.
    uint64_t handled() const { return handled_.load(); }
    uint64_t lost() const { return lost_.load(); }

    // Presses and releases the key that the server's keymap gives `keysym` (an X keysym, such as
    // 0xff1b for Escape), as a person's keyboard would: for a step's own keys. False when the
    // keymap has no key for it.
    bool press(uint32_t keysym);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    using Clock = std::chrono::steady_clock;
    struct Key {
        uint8_t code = 0;
        bool waiting = false;
        Clock::time_point sent;
    };

    void run(int intervalMs);
    // Whether the window that has the keyboard is one of this process's.
    bool focusIsOurs();
    void fake(uint8_t type, uint8_t code);

    xcb_connection_t* connection_ = nullptr;
    std::string why_;
    uint32_t wmPid_ = 0;             // the atom _NET_WM_PID
    std::vector<uint32_t> keysyms_;  // by keycode, the first symbol of each
    uint8_t firstCode_ = 0;

    mutable std::mutex mutex_;
    std::vector<Key> keys_;
    double longest_ = 0;
    std::atomic<uint64_t> handled_{0};
    std::atomic<uint64_t> lost_{0};
    std::atomic<bool> running_{true};
    std::thread thread_;
};
