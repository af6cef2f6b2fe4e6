#include "ui/common/BookWork.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "services/BookGate.h"

namespace {

// Work done sooner shows no progress window at all: it would only flash.
constexpr int kShowAfterMs = 200;
constexpr int kPollMs = 50;

}  // namespace

std::function<void(bool)> BookWork::SetWindowBusy;
std::function<void(bool)> BookWork::HoldKeys;

struct BookWork::Waiting::Shown {
    // What arrives meanwhile and would change the books waits for the work.
    std::optional<BookGate::Hold> book;
    QPointer<QWidget> owner;
    bool ownerWasEnabled = true;
    // Where the owner's keys went before it was disabled, which takes its focus.
    QPointer<QWidget> ownerFocus;
    // The keys of every window are held (HoldKeys) for a work that takes no input.
    bool keysHeld = false;
    std::shared_ptr<std::atomic<int>> progress;
    std::optional<Stoppable> stoppable;
    std::unique_ptr<QProgressDialog> bar;
    QTimer poll;
    QEventLoop loop;
};

BookWork::Waiting::Waiting(QWidget* owner, std::shared_ptr<std::atomic<int>> progress,
                           std::optional<Stoppable> stoppable)
    : shown_(std::make_unique<Shown>()) {
    shown_->book.emplace();
    shown_->owner = owner;
    shown_->progress = std::move(progress);
    shown_->stoppable = std::move(stoppable);
    // Before the owner is disabled, which moves the focus.
    shown_->keysHeld = !shown_->stoppable && HoldKeys;
    if (shown_->keysHeld)
        HoldKeys(true);
    if (owner) {
        shown_->ownerWasEnabled = owner->isEnabled();
        shown_->ownerFocus = owner->window()->focusWidget();
        owner->setEnabled(false);
    }
    if (SetWindowBusy)
        SetWindowBusy(true);
    Shown* shown = shown_.get();
    shown->poll.setInterval(kPollMs);
    QObject::connect(&shown->poll, &QTimer::timeout, &context_, [shown] {
        if (!shown->bar) {
            shown->bar = std::make_unique<QProgressDialog>(shown->owner);
            shown->bar->setObjectName(QStringLiteral("BookWorkProgress"));
            shown->bar->setWindowTitle(shown->owner ? shown->owner->windowTitle() : QString());
            shown->bar->setAccessibleName(shown->bar->windowTitle());
            if (!shown->stoppable)
                shown->bar->setCancelButton(nullptr);
            shown->bar->setWindowModality(Qt::WindowModal);
            shown->bar->setMinimumDuration(0);
            shown->bar->setAutoClose(false);
            shown->bar->setAutoReset(false);
            if (shown->stoppable) {
                // Cancel hides the bar: it stays shown, its button disabled, until the work
                // ends (at once, or with what it could no longer stop).
                QObject::connect(shown->bar.get(), &QProgressDialog::canceled, shown->bar.get(),
                                 [shown] {
                                     shown->stoppable->stop->store(true);
                                     for (auto* button : shown->bar->findChildren<QPushButton*>())
                                         button->setEnabled(false);
                                     shown->bar->show();
                                 });
            }
            shown->bar->show();
        }
        const Stoppable* stoppable = shown->stoppable ? &*shown->stoppable : nullptr;
        if (stoppable)
            shown->bar->setLabelText(stoppable->caption.arg(stoppable->done()).arg(stoppable->total));
        const int done = stoppable ? stoppable->thousandths()
                                   : shown->progress->load(std::memory_order_relaxed);
        if (done < 0) {
            shown->bar->setRange(0, 0);
        } else {
            shown->bar->setRange(0, 1000);
            shown->bar->setValue(std::min(done, 1000));
        }
    });
    QTimer::singleShot(kShowAfterMs, &context_, [shown] { shown->poll.start(); });
}

BookWork::Waiting::~Waiting() {
    shown_->poll.stop();
    shown_->bar.reset();
    if (shown_->owner)
        shown_->owner->setEnabled(shown_->ownerWasEnabled);
    QWidget* focus = shown_->ownerFocus;
    if (focus && focus->isVisible() && focus->isEnabled() &&
        QApplication::activeModalWidget() == focus->window())
        focus->setFocus(Qt::OtherFocusReason);
    // Let go before the main window is idle again, so that what waited runs before the steps
    // the main window kept for then (a book switch among them).
    shown_->book.reset();
    if (SetWindowBusy)
        SetWindowBusy(false);
    // The keys typed meanwhile go on once the window is idle, in order.
    if (shown_->keysHeld && HoldKeys)
        HoldKeys(false);
}

void BookWork::Waiting::wait() {
    // Only what paints, ticks and delivers results acts meanwhile: the window is disabled but for
    // the Cancel of a work that can be stopped, and keys are held. Input is taken from the window
    // system all the same, so that the window answers; without a holder of keys it waits there.
    if (!finished_)
        shown_->loop.exec(shown_->stoppable || shown_->keysHeld
                              ? QEventLoop::AllEvents
                              : QEventLoop::ExcludeUserInputEvents);
}

void BookWork::Waiting::finish() {
    finished_ = true;
    shown_->loop.quit();
}
