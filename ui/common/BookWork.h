#pragma once

// A long change of the books (an import of many rows) run on a worker thread, so that the window
// keeps painting and answering: the window that asked shows the work's progress and takes no
// input (the keys typed meanwhile are held and handed on after it, where the focus was), and the
// main window is busy meanwhile (no save, autosave or other command reads or
// writes the books while the worker writes them); what arrives meanwhile and would change the
// books (a download's or a synchronisation's result) waits for the work (services/BookGate.h).
// The caller goes on with the result, as after a call. Main thread only.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "kit/Worker.h"

class QWidget;

class BookWork {
  public:
    // Set by the main window: marks it busy (true) and idle again (false) around the work.
    static std::function<void(bool)> SetWindowBusy;
    // Set by the main window: holds the keys typed into any window (true) and hands them on
    // (false) around a work that takes no input, so that the window thread takes every key at
    // once (kit::BusyKeys::holdEveryWindow). Without it such a work leaves the keys queued in
    // the window system until it ends.
    static std::function<void(bool)> HoldKeys;

    // What a work that can be stopped shows, and its Cancel: `caption` with the items done (%1)
    // of `total` (%2), both as `done` answers (asked on the main thread, from what the work
    // counts in atomics), the bar as `thousandths` answers, and `stop` set once Cancel was
    // pressed, which the work reads. The window then answers the progress window's input
    // (Cancel, Escape).
    struct Stoppable {
        QString caption;
        int64_t total = 0;
        std::function<int64_t()> done;
        std::function<int()> thousandths;
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    };

    // Runs `work` on a worker thread and returns what it returned (a default R when it threw).
    // Meanwhile `owner` shows a progress bar: `progress` in thousandths, a busy bar while it is
    // below 0 (as it starts); with `stoppable`, its count and a Cancel.
    template <class R>
    static R Run(QWidget* owner, std::function<R(std::atomic<int>& progress)> work,
                 std::optional<Stoppable> stoppable = std::nullopt) {
        auto progress = std::make_shared<std::atomic<int>>(-1);
        std::optional<R> result;
        Waiting waiting(owner, progress, std::move(stoppable));
        kit::Worker::start<R>(
            waiting.context(),
            [work = std::move(work), progress](const kit::StopToken&) { return work(*progress); },
            [&result, &waiting](R&& value) {
                result = std::move(value);
                waiting.finish();
            });
        waiting.wait();
        return result ? std::move(*result) : R{};
    }

  private:
    // The progress shown, the input held back and the main window busy, for its lifetime.
    class Waiting {
      public:
        Waiting(QWidget* owner, std::shared_ptr<std::atomic<int>> progress,
                std::optional<Stoppable> stoppable);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
        // What the worker's result is delivered to; lives until wait returns.
        QObject* context() { return &context_; }
        // Runs the event loop until finish was called.
        void wait();
        void finish();

      private:
        struct Shown;
        QObject context_;
        std::unique_ptr<Shown> shown_;
        bool finished_ = false;
    };
};
