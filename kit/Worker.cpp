#include "kit/Worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "kit/MemoryReturn.h"

namespace kit {

namespace {

constexpr int kLowerNice = 3;
constexpr int kLowestNice = 10;

// Announces the end of one worker on the main thread. The worker only posts it an empty event:
// a signal emitted on a thread Qt did not start would adopt that thread into Qt's own
// bookkeeping, and the hand-over would rest on Qt's locks rather than ours.
class Relay : public QObject {
    Q_OBJECT

  public:
    static QEvent::Type endType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

  signals:
    void ended();

  protected:
    bool event(QEvent* e) override {
        if (e->type() != endType())
            return QObject::event(e);
        emit ended();
        return true;
    }
};

// The running workers, each on a std::thread: a QThread cannot be joined, and a QThread deleted
// while it runs ends the process. A worker is joined when it reports its end, by waitForIdle, or
// when the registry itself ends with the program.
class Registry : public QObject {
  public:
    struct Job {
        std::thread thread;
        std::stop_source stop;
        std::unique_ptr<Relay> relay;
        AtExit atExit = AtExit::Finish;
        // Set under mutex_ once the worker no longer touches the job. Atomic as well: after a
        // child process was started with vfork-like clone (QProcess does), ThreadSanitizer no
        // longer sees the main thread take mutex_, and would report the flag as a race.
        std::atomic<bool> finished = false;
        // The worker's thread as the kernel names it, once it has begun (0 before), and
        // whether it is to run lowered from its beginning; both under mutex_.
        pid_t tid = 0;
        bool lowered = false;
    };

    // The memory return lives longer than the registry, which asks it for passes.
    Registry() { MemoryReturn::instance(); }
    ~Registry() override {
        requestStopAll();
        for (auto& [serial, job] : jobs_) job.thread.join();
    }

    // Serials, not pointers, name the jobs: a new job may reuse an ended one's address.
    void launch(QObject* context, std::function<void(const StopToken&)> work,
                std::function<void()> done, Priority priority, AtExit atExit) {
        if (holding_ && atExit == AtExit::Leave) {
            held_.push_back({context, std::move(work), std::move(done), priority});
            return;
        }
        const uint64_t serial = ++lastSerial_;
        Job& job = jobs_[serial];
        job.atExit = atExit;
        job.relay = std::make_unique<Relay>();
        Relay* relay = job.relay.get();
        // Bound to `context`: the connection ends with it.
        QObject::connect(relay, &Relay::ended, context, std::move(done));
        QObject::connect(relay, &Relay::ended, this, [this, serial] { join(serial); });
        // The worker reaches its own node only: the map's structure is the main thread's.
        job.thread = std::thread([this, finished = &job.finished, tid = &job.tid,
                                  lowered = &job.lowered, relay, priority, work = std::move(work),
                                  token = job.stop.get_token()] {
            {
                // Under mutex_, so that lowerLeavable misses no thread that begins meanwhile.
                std::lock_guard lock(mutex_);
                *tid = ::gettid();
                // Linux keeps a nice value per thread; the scheduler priorities need rights.
                if (priority == Priority::Lowest || *lowered) [[maybe_unused]]
                    const int niced = ::setpriority(PRIO_PROCESS, *tid, kLowestNice);
                else if (priority == Priority::Lower) [[maybe_unused]]
                    const int niced = ::setpriority(PRIO_PROCESS, *tid, kLowerNice);
            }
            work(token);
            QCoreApplication::postEvent(relay, new QEvent(Relay::endType()));
            std::lock_guard lock(mutex_);
            finished->store(true, std::memory_order_release);
            ended_.notify_all();
        });
    }

    void join(uint64_t serial) {
        const auto it = jobs_.find(serial);
        if (it == jobs_.end())
            return;  // joined by waitForIdle already
        it->second.thread.join();
        jobs_.erase(it);
        // What the work freed is given back once no worker runs: while one does, it would take
        // much of it again.
        if (jobs_.empty())
            MemoryReturn::instance().request();
    }

    void requestStopAll() {
        for (auto& [serial, job] : jobs_) job.stop.request_stop();
    }

    void lowerLeavable() {
        std::lock_guard lock(mutex_);
        for (auto& [serial, job] : jobs_) {
            if (job.atExit != AtExit::Leave || job.lowered ||
                job.finished.load(std::memory_order_relaxed))
                continue;
            job.lowered = true;
            if (job.tid != 0) [[maybe_unused]]
                const int niced = ::setpriority(PRIO_PROCESS, job.tid, kLowestNice);
        }
    }

    void holdLeavable() { holding_ = true; }

    void startHeld() {
        holding_ = false;
        std::vector<Held> held = std::move(held_);
        held_.clear();
        for (Held& job : held)
            if (job.context)  // a window gone meanwhile takes no result
                launch(job.context, std::move(job.work), std::move(job.done), job.priority,
                       AtExit::Leave);
    }

    int held() const { return static_cast<int>(held_.size()); }

    bool waitForIdle(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (!waitUntil(deadline, [](const Job&) { return true; }))
            return false;
        joinAll();
        return true;
    }

    bool endForExit(int graceMs) {
        requestStopAll();
        waitUntil(std::nullopt, [](const Job& job) { return job.atExit == AtExit::Finish; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        if (!waitUntil(deadline, [](const Job&) { return true; }))
            return false;
        joinAll();
        return true;
    }

    int running() const { return static_cast<int>(jobs_.size()); }

  private:
    // Whether every job `counts` had finished by `deadline` (none: however long it takes).
    template <class Counts>
    bool waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline, Counts counts) {
        const auto ended = [this, &counts] {
            for (const auto& [serial, job] : jobs_)
                if (counts(job) && !job.finished.load(std::memory_order_acquire))
                    return false;
            return true;
        };
        std::unique_lock lock(mutex_);
        if (!deadline) {
            ended_.wait(lock, ended);
            return true;
        }
        return ended_.wait_until(lock, *deadline, ended);
    }

    void joinAll() {
        for (auto& [serial, job] : jobs_) {
            job.thread.join();
            // The end event may still wait in the queue: the relay lives until it was handled
            // (a deferred delete comes after the events posted before it).
            job.relay.release()->deleteLater();
        }
        const bool joined = !jobs_.empty();
        jobs_.clear();
        if (joined)
            MemoryReturn::instance().request();
    }

    // Work asked for while holding_, not started yet; main thread only.
    struct Held {
        QPointer<QObject> context;
        std::function<void(const StopToken&)> work;
        std::function<void()> done;
        Priority priority = Priority::Normal;
    };
    bool holding_ = false;
    std::vector<Held> held_;

    std::map<uint64_t, Job> jobs_;  // nodes added and removed on the main thread only
    uint64_t lastSerial_ = 0;
    std::mutex mutex_;
    std::condition_variable ended_;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void Worker::launch(QObject* context, std::function<void(const StopToken&)> work,
                    std::function<void()> done, Priority priority, AtExit atExit) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    registry().launch(context, std::move(work), std::move(done), priority, atExit);
}

void Worker::requestStopAll() {
    registry().requestStopAll();
}

void Worker::lowerLeavable() {
    registry().lowerLeavable();
}

void Worker::holdLeavable() {
    registry().holdLeavable();
}

void Worker::startHeld() {
    registry().startHeld();
}

int Worker::held() {
    return registry().held();
}

bool Worker::waitForIdle(int ms) {
    return registry().waitForIdle(ms);
}

bool Worker::endForExit(int graceMs) {
    return registry().endForExit(graceMs);
}

int Worker::running() {
    return registry().running();
}

}  // namespace kit

#include "Worker.moc"
