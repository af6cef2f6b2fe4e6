/*
 * Counts wrong passwords and makes the next try wait longer after each one. Try refuses while the
 * single-shot timer_ runs, otherwise asks the book, and a failure goes through Failed, which
 * starts the wait. A second timer only drives the countdown, and changed_ tells the dialog to
 * refresh.
 */
#include "ui/main/LoginThrottle.h"

#include <QLineEdit>
#include <QTimer>
#include <algorithm>

#include "book/DataBase.h"
#include "kit/MessageBox.h"
#include "services/Localization.h"

namespace {

constexpr int kFreeTries = 3;

}  // namespace

LoginThrottle::LoginThrottle(QObject* owner, std::function<void()> changed)
    : QObject(owner),
      timer_(new QTimer(this)),
      tick_(new QTimer(this)),
      changed_(std::move(changed)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        // A single-shot timer is already inactive when its timeout arrives, so waiting() is false
        // by the time changed_ asks.
        tick_->stop();
        changed_();
    });
    connect(tick_, &QTimer::timeout, this, [this] { changed_(); });
}

// Two failures give 0, three give 1 and five give 3 seconds.
int LoginThrottle::DelayAfter(int failures) {
    return failures < kFreeTries ? 0 : failures - kFreeTries + 1;
}

bool LoginThrottle::Try(QWidget* dialog, moxel::DataBase& book, int64_t userId, QLineEdit& edit) {
    if (waiting())
        return false;
    if (book.checkLogin(userId, edit.text().toStdString()))
        return true;
    edit.clear();
    // Comes before the message, so that WaitText has a wait to report there.
    Failed();
    kit::MessageBox::show(dialog,
                          {kit::Icon::Warning,
                           QString(),
                           Localization::TranslateId(1058, QStringLiteral("Invalid password!")),
                           WaitText(),
                           {kit::Ok},
                           kit::Ok});
    return false;
}

QString LoginThrottle::WaitText() const {
    if (!waiting())
        return {};
    // Whole seconds, the nearest (a coarse timer may report a little more than it was set to),
    // and never "0 s" while the button still waits.
    const int seconds = (timer_->remainingTime() + 500) / 1000;
    // With 400 ms left, (400 + 500) / 1000 is 0, which max raises to 1.
    return Localization::TranslateId(67050, QStringLiteral("Wait %1 s before the next try."))
        .arg(std::max(1, seconds));
}

void LoginThrottle::Failed() {
    // Nothing sets this count back, so it lasts as long as the throttle.
    ++failures_;
    const int seconds = DelayAfter(failures_);
    if (seconds == 0)
        return;
    timer_->start(seconds * 1000);
    tick_->start(1000);
    changed_();
}

bool LoginThrottle::waiting() const {
    return timer_->isActive();
}
