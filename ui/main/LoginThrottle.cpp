#include "LoginThrottle.h"

#include <QTimer>

namespace {

constexpr int kFreeTries = 3;

}  // namespace

LoginThrottle::LoginThrottle(QObject* owner, std::function<void()> changed)
    : QObject(owner), timer_(new QTimer(this)), changed_(std::move(changed)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { changed_(); });
}

int LoginThrottle::DelayAfter(int failures) {
    return failures < kFreeTries ? 0 : failures - kFreeTries + 1;
}

void LoginThrottle::Failed() {
    ++failures_;
    const int seconds = DelayAfter(failures_);
    if (seconds == 0)
        return;
    timer_->start(seconds * 1000);
    changed_();
}

bool LoginThrottle::waiting() const {
    return timer_->isActive();
}
