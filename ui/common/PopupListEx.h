#pragma once

// The program's pop-up list: one process-wide filter over the keys typed into pop-up menus. A
// picker that drops down its list of matches makes that menu the tracked menu; a key typed there
// that the list has no use for (a character no item answers to, Tab, Backspace, Ctrl+A, ...)
// closes the menu and is typed again into the widget that has the focus, the picker's edit box,
// so the user can go on typing and correcting. Every other menu behaves as Qt makes it behave.
// Main thread only.

#include <QObject>
#include <QPointer>

class QMenu;

class TPopupListEx : public QObject {
  public:
    // The program's pop-up list, watching the application's events from its first use on. The
    // entry point asks for it before any window is made.
    static TPopupListEx& Instance();

    // The menu a picker popped up last; empty until the first one and after it was destroyed.
    QPointer<QMenu> TrackedMenu;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TPopupListEx();
};
