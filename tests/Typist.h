#pragma once

// A typist for the window tests: keys come as the window system hands them over. Each press and
// each release goes, at the moment it is processed, to the window that has the keyboard then,
// and Qt takes it from there as it takes a key from the X server: shortcuts first, then the open
// pop-up (which holds the keyboard) or the focus widget of that window. Between a press and its
// release, and between two keys, the event loop runs (10 ms each by default: a key per 20 ms), so
// that timers, deferred shows, lists that open and workers' answers come between the keys as
// they do for a person. No key is ever sent to a widget the test picked.

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace typist {

// The window the next key goes to: the one with the keyboard focus. A pop-up never has it (it
// grabs the keyboard instead, and Qt hands the window's keys to it), nor a window gone from the
// screen: the active window keeps it meanwhile.
inline QWindow* keyWindow() {
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible())
        return active->windowHandle();
    QWindow* window = QGuiApplication::focusWindow();
    return window && window->isVisible() && window->type() != Qt::Popup ? window : nullptr;
}

// The half of a keystroke's gap, in milliseconds of event-loop time.
inline int& halfGap() {
    static int ms = 10;
    return ms;
}

// Runs the event loop for `ms` milliseconds.
inline void idle(int ms) {
    QDeadlineTimer until(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (!until.hasExpired());
}

namespace detail {

// One press or release. A window that has the keyboard is waited for, long enough for a loaded
// machine: between one window's going and the next's activation the window system holds the
// keys, as a person's typing into a closing dialog reaches the window that comes up.
inline bool send(bool press, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QWindow* window = keyWindow();
    for (QDeadlineTimer until(10000); !window && !until.hasExpired(); window = keyWindow())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!window)
        return false;
    // Delivered at once, through the path of the window system's keys (shortcuts included).
    qt_handleKeyEvent(window, press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers,
                      text.isEmpty() && QTest::keyToAscii(key) != 0
                          ? QString(QChar::fromLatin1(QTest::keyToAscii(key)))
                          : text);
    return true;
}

inline Qt::Key keyOf(QChar c) {
    if (c == u' ')
        return Qt::Key_Space;
    if (c.isLetter() && c.unicode() < 0x80)
        return Qt::Key(c.toUpper().unicode());
    if (c.unicode() >= 0x20 && c.unicode() < 0x80)
        return Qt::Key(c.unicode());
    return Qt::Key_unknown;
}

}  // namespace detail

// One keystroke: the press, the loop for half a gap, the release, the loop again. False when no
// window had the keyboard for the press.
inline bool stroke(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   const QString& text = QString()) {
    if (!detail::send(true, key, modifiers, text))
        return false;
    idle(halfGap());
    // The release goes where the keyboard is then, if anywhere (a press that closed the last
    // window leaves it to none).
    if (QWindow* window = keyWindow())
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, modifiers,
                          text.isEmpty() && QTest::keyToAscii(key) != 0
                              ? QString(QChar::fromLatin1(QTest::keyToAscii(key)))
                              : text);
    idle(halfGap());
    return true;
}

// Each character of `text` as one keystroke (capitals with Shift).
inline bool type(const QString& text) {
    for (QChar c : text) {
        const Qt::KeyboardModifiers shift =
            c.isUpper() ? Qt::ShiftModifier : Qt::KeyboardModifiers(Qt::NoModifier);
        if (!stroke(detail::keyOf(c), shift, QString(c)))
            return false;
    }
    return true;
}

}  // namespace typist
