#pragma once

#include <QObject>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace kit {

enum class Priority { Normal, Lowest };  // Linux ignores thread priorities; kept as the hint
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
                      std::function<void(R&&)> done, Priority priority = Priority::Normal) {
        // The result crosses threads under our own lock, so the hand-over is plain to any
        // race detector whatever Qt does inside.
        struct Slot {
            std::mutex mutex;
            R value{};
        };
        auto slot = std::make_shared<Slot>();
        launch(
            context,
            [work = std::move(work), slot](const StopToken& stop) {
                R value{};
                try {
                    value = work(stop);
                } catch (const std::exception& e) {
                    qWarning("worker failed: %s", e.what());
                } catch (...) {
                    qWarning("worker failed");
                }
                std::lock_guard lock(slot->mutex);
                slot->value = std::move(value);
            },
            [done = std::move(done), slot] {
                R value;
                {
                    std::lock_guard lock(slot->mutex);
                    value = std::move(slot->value);
                }
                done(std::move(value));
            },
            priority);
    }

    // Asks every running worker to stop (their StopToken says so); returns at once.
    static void requestStopAll();
    // Joins every worker; false when one still runs after `ms` milliseconds. Results of the
    // joined workers are delivered by the event loop as usual.
    static bool waitForIdle(int ms);
    static int running();

  private:
    static void launch(QObject* context, std::function<void(const StopToken&)> work,
                       std::function<void()> done, Priority priority);
};

}  // namespace kit
