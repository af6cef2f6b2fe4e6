#pragma once

// The keys typed into a window while it is busy with work that holds its book (an open, a save,
// the autosave, a long change). Its page is disabled meanwhile and Qt takes the focus from it:
// such a key was dropped, or reached whatever took the focus (and Alt+Insert on a list did
// nothing, leaving the Insert after it to open another editor), and the focus never came back.
// Held instead, they are handed on in the order typed once the window is free again, the focus
// back where it was, each to the window that has the keyboard then, through the window system's
// path (shortcuts first), as if typed at that moment. Keys of other windows (a dialog up
// meanwhile) are not held, but while a work that no window may act on runs (BookWork): then the
// keys of every window are, the work's dialog and its progress window among them, and the window
// thread takes them from the window system at once rather than leaving them queued there
// unanswered. Main thread only.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

class QWidget;

namespace kit {

class BusyKeys : public QObject {
  public:
    explicit BusyKeys(QWidget& window);

    // Begins holding the window's keys, the focus widget remembered; holds nest.
    void hold();
    // Ends a hold; the last gives the focus back and hands the keys on, a key a turn of the
    // event loop (a key that opens a dialog leaves the keys after it to the dialog).
    void release();
    bool holding() const { return holds_ > 0; }
    // A hold of the keys of every window of the program; ended by releaseEveryWindow. Nests with
    // hold and release.
    void holdEveryWindow();
    void releaseEveryWindow();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Key {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat;
    };
    // Whether what a key was sent to is this window or one of its widgets.
    bool ofWindow(const QObject* watched) const;
    // Hands on the first key held, and the rest in later turns, while nothing holds them again.
    void handOn();

    // More keys than a person types while a window is busy: the oldest go.
    static constexpr size_t kMostHeld = 1000;

    QWidget& window_;
    int holds_ = 0;
    int everyWindow_ = 0;
    QPointer<QWidget> focus_;
    std::vector<Key> keys_;
    bool handingOn_ = false;
    // The key being handed on, while Qt takes it (and runs what it opens).
    bool sending_ = false;
    QEvent::Type sendingType_ = QEvent::None;
    int sendingKey_ = 0;
};

}  // namespace kit
