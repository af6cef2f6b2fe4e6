#pragma once

// A page builds its rows on a worker and takes them when the window thread's event loop delivers
// the result; some builds start from a zero-delay timer after the call. A bench step that times
// a page therefore runs the event loop until the page is quiet, and counts the time until then.

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "kit/FreeLater.h"
#include "kit/MemoryReturn.h"
#include "kit/Worker.h"

namespace moxel {

// Runs the event loop until `quiet` holds (by default: no worker runs; a worker counts until the
// window thread has taken its result) and that held for `holdMs`, so that a result that starts
// more work, or a timer, is seen too; `eachTurn`, when given, is called after every turn of the
// loop. Returns the ms from `start` until it became quiet: the hold itself is not counted.
inline double settleFrom(std::chrono::steady_clock::time_point start, double holdMs = 200,
                         const std::function<bool()>& quiet = {},
                         const std::function<void()>& eachTurn = {}) {
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    constexpr double kGiveUpMs = 600'000;
    double quietSince = -1;
    while (since(start) < kGiveUpMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (eachTurn)
            eachTurn();
        if (quiet ? !quiet() : kit::Worker::running() > 0) {
            quietSince = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (quietSince < 0)
            quietSince = since(start);
        if (since(start) - quietSince >= holdMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return quietSince < 0 ? since(start) : quietSince;
}

// The ms of `action` until the page is quiet again, then of `paint` (the hold between them not
// counted).
template <class Action, class Paint>
double settledMs(Action&& action, Paint&& paint) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::forward<Action>(action)();
    const double settled = settleFrom(start);
    const auto painting = Clock::now();
    std::forward<Paint>(paint)();
    return settled + std::chrono::duration<double, std::milli>(Clock::now() - painting).count();
}
template <class Action>
double settledMs(Action&& action) {
    return settledMs(std::forward<Action>(action), [] {});
}

// Before the first timed step: the book's and the pages' own work started so far (the suggestion
// index, the balances, a first build) ends, what it freed is freed and given back, so that none
// of it is counted against a step.
inline void settleBackground() {
    (void)settleFrom(std::chrono::steady_clock::now(), 500);
    kit::waitForFreed();
    (void)kit::MemoryReturn::instance().waitForIdle(60'000);
    (void)settleFrom(std::chrono::steady_clock::now());
}

// The rows of a list once settled, each group row's own under it counted as well: the figure
// that shows a step measured real rows.
inline int countRows(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    int rows = model.rowCount(parent);
    for (int row = 0; row < model.rowCount(parent); ++row)
        rows += countRows(model, model.index(row, 0, parent));
    return rows;
}

}  // namespace moxel
