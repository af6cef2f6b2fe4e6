#pragma once

// Slows down guessing in the dialogs that check a password: after three wrong passwords each
// further try waits one second more than the one before (1 s before the fourth, 2 s before the
// fifth ...). While a try waits, the dialog's OK button is disabled and a line of the dialog
// counts the seconds down. One throttle per dialog.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QLineEdit;
class QTimer;
class QWidget;

namespace moxel {
class DataBase;
}

class LoginThrottle : public QObject {
  public:
    // `changed` runs whenever waiting() changes, so the dialog can enable its OK button again,
    // and each second of a wait, so that it can tell what is left.
    LoginThrottle(QObject* owner, std::function<void()> changed);

    // Seconds the next try waits after `failures` wrong passwords.
    static int DelayAfter(int failures);

    // Tests the password typed in `edit` by the model's login check, which opens the user's
    // signing key with it. A wrong one empties the edit, counts, starts the wait it earns and
    // shows "Invalid password!". False at once, testing nothing, while a try waits.
    bool Try(QWidget* dialog, moxel::DataBase& book, int64_t userId, QLineEdit& edit);
    // Counts one wrong password and starts the wait it earns.
    void Failed();
    bool waiting() const;
    // What the dialog tells while a try waits: how many seconds are left; empty when none.
    QString WaitText() const;
    int failures() const { return failures_; }

  private:
    int failures_ = 0;
    QTimer* timer_;
    QTimer* tick_;  // the seconds of a wait
    std::function<void()> changed_;
};
