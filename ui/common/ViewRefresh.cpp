#include "ui/common/ViewRefresh.h"

#include <QEvent>
#include <QWidget>

#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"

namespace {
constexpr int kDataChanged = 1;
}  // namespace

TViewRefresh::TViewRefresh(QWidget* view, std::function<void()> refresh)
    : QObject(view), view_(view), refresh_(std::move(refresh)) {
    view->installEventFilter(this);
}

TViewRefresh::~TViewRefresh() = default;

void TViewRefresh::Subscribe() {
    kit::NotificationCenter::instance().subscribe(kDataChanged, this, &TViewRefresh::Changed);
}

void TViewRefresh::TakeOver() {
    followHidden_ = true;
    // A subscriber, not the notification's keyed handler: that would take it from every view
    // behind the window, which would show the book as it was until the window closed.
    Subscribe();
}

void TViewRefresh::GiveBack() {
    kit::NotificationCenter::instance().unsubscribe(kDataChanged, this, &TViewRefresh::Changed);
    due_ = false;
}

void TViewRefresh::WaitWhile(std::function<bool()> busy) {
    busy_ = std::move(busy);
}

void TViewRefresh::WaitForEdits(kit::NodeTreeView* tree) {
    connect(tree, &kit::NodeTreeView::editEnded, this, [this] {
        if (due_)
            Schedule();
    });
}

void TViewRefresh::Changed() {
    due_ = true;
    if (!kit::NotificationCenter::instance().isPending(kDataChanged))
        Run();
}

bool TViewRefresh::Hidden() const {
    return !view_ || (!followHidden_ && !view_->isVisible());
}

void TViewRefresh::Schedule() {
    if (scheduled_)
        return;
    scheduled_ = true;
    // Once the event loop comes back: a page being shown is still being set up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            Run();
        },
        Qt::QueuedConnection);
}

void TViewRefresh::Run() {
    if (!due_ || Hidden() || (busy_ && busy_()))
        return;
    due_ = false;
    refresh_();
}

bool TViewRefresh::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Show && due_)
        Schedule();
    return QObject::eventFilter(watched, event);
}
