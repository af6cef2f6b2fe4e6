#pragma once

#include <QObject>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>

namespace kit {

// Lowest: the thread runs at nice 10, below the window and the other workers but not idle: a
// thread at nice 19 gets so little of a busy machine that one preempted while it holds the book's
// read lock may keep an edit on the window thread waiting.
// Lower: nice 3, for work the window waits to show (a page's build): on a machine with more
// threads ready than processors the window thread comes first, and the work still gets about half
// the share of one at the window's priority.
enum class Priority { Normal, Lower, Lowest };
// What the end of the program does with a worker that still runs: waits for it, or leaves it to
// the end of the process. Only work that writes nothing, or only whole files put in place at once,
// and whose result nobody needs once the window is gone (a book being read) may be left.
enum class AtExit { Finish, Leave };
using StopToken = std::stop_token;

// Background work with its result handed back to a window. Every worker runs on a thread of its
// own (a pool would starve behind a long poll on two cores); a registry keeps them all, so the
// program can stop and join every one before it ends.
// Every member is called on the main thread.
class Worker {
  public:
    // Runs `work` on a new thread, then `done` with its result, queued on the main thread, only
    // while `context` lives. `work` must capture copies only, never `context` or a widget: the
    // window may close while it runs. When `work` throws, `done` gets a default R.
    template <class R>
    static void start(QObject* context, std::function<R(const StopToken&)> work,
                      std::function<void(R&&)> done, Priority priority = Priority::Normal,
                      AtExit atExit = AtExit::Finish) {
        // The result crosses threads under our own lock, so the hand-over is plain to any
        // race detector whatever Qt does inside.
        struct Slot {
            std::mutex mutex;
            R value{};
            std::string failure;  // reported on the main thread
        };
        auto slot = std::make_shared<Slot>();
        launch(
            context,
            [work = std::move(work), slot](const StopToken& stop) {
                R value{};
                std::string failure;
                try {
                    value = work(stop);
                } catch (const std::exception& e) {
                    failure = e.what();
                } catch (...) {
                    failure = "unknown exception";
                }
                std::lock_guard lock(slot->mutex);
                slot->value = std::move(value);
                slot->failure = std::move(failure);
            },
            [done = std::move(done), slot] {
                R value;
                {
                    std::lock_guard lock(slot->mutex);
                    value = std::move(slot->value);
                    if (!slot->failure.empty())
                        qWarning("worker failed: %s", slot->failure.c_str());
                }
                done(std::move(value));
            },
            priority, atExit);
    }

    // Asks every running worker to stop (their StopToken says so); returns at once.
    static void requestStopAll();
    // Runs the workers started so far that the end of the program may leave (a page's build)
    // at the lowest priority from now on, so that work which must finish before the end (the
    // save on closing) gets the processors first. Those started later run as asked.
    static void lowerLeavable();
    // From now on, work the end of the program may leave is held instead of started: while the
    // window closes, a page's build asked for meanwhile would only take the processors from the
    // save the end waits for, and its result would have nowhere to go. startHeld() starts what
    // was held, in the order asked, when the close is called off; at the end it never runs.
    static void holdLeavable();
    static void startHeld();
    // The work held so far (not counted by running()).
    static int held();
    // Joins every worker; false when one still runs after `ms` milliseconds. Results of the
    // joined workers are delivered by the event loop as usual.
    static bool waitForIdle(int ms);
    static int running();
    // At the end of the program: asks every worker to stop, waits for every one that must finish
    // and up to `graceMs` milliseconds for those that may be left. True when none runs any more;
    // false when one that may be left still does: the process must then end without running the
    // destructors of statics (std::_Exit), which would wait for it or pull its data away.
    static bool endForExit(int graceMs);

  private:
    static void launch(QObject* context, std::function<void(const StopToken&)> work,
                       std::function<void()> done, Priority priority, AtExit atExit);
};

}  // namespace kit
