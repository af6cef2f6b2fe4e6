#include "kit/Worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cstdint>
#include <map>

namespace kit {

namespace {

// The running workers. A QThread destroyed while it runs ends the process, so a thread object
// is deleted only after it has been joined: when it reports its end, by waitForIdle, or when the
// registry itself ends with the program.
class Registry : public QObject {
  public:
    struct Job {
        std::unique_ptr<QThread> thread;
        std::stop_source stop;
    };

    ~Registry() override {
        for (auto& [serial, job] : jobs_) job.stop.request_stop();
        for (auto& [serial, job] : jobs_) job.thread->wait();
    }

    uint64_t add(Job job) {
        jobs_.emplace(++lastSerial_, std::move(job));
        return lastSerial_;
    }

    // Serials, not pointers, name the jobs: a new thread may reuse an ended one's address.
    void ended(uint64_t serial) {
        const auto it = jobs_.find(serial);
        if (it == jobs_.end()) return;  // joined by waitForIdle already
        it->second.thread->wait();
        jobs_.erase(it);
    }

    void requestStopAll() {
        for (auto& [serial, job] : jobs_) job.stop.request_stop();
    }

    bool waitForIdle(int ms) {
        const QDeadlineTimer deadline(ms);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (!it->second.thread->wait(deadline)) return false;
            it = jobs_.erase(it);
        }
        return true;
    }

    int running() const { return static_cast<int>(jobs_.size()); }

  private:
    std::map<uint64_t, Job> jobs_;
    uint64_t lastSerial_ = 0;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void Worker::launch(QObject* context, std::function<void(const StopToken&)> work,
                    std::function<void()> done, Priority priority) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    Registry& jobs = registry();
    std::stop_source stop;
    std::unique_ptr<QThread> thread(
        QThread::create([work = std::move(work), token = stop.get_token()] { work(token); }));
    QThread* const raw = thread.get();
    // Bound to `context`: Qt drops the call when `context` ends before it runs.
    QObject::connect(raw, &QThread::finished, context, std::move(done), Qt::QueuedConnection);
    const uint64_t serial = jobs.add({std::move(thread), stop});
    QObject::connect(raw, &QThread::finished, &jobs, [serial] { registry().ended(serial); },
                     Qt::QueuedConnection);
    raw->start(priority == Priority::Lowest ? QThread::LowestPriority : QThread::InheritPriority);
}

void Worker::requestStopAll() {
    registry().requestStopAll();
}

bool Worker::waitForIdle(int ms) {
    return registry().waitForIdle(ms);
}

int Worker::running() {
    return registry().running();
}

}  // namespace kit
