/*
 * Moves the release of large data off the calling thread. freeLater() hands a last share to the
 * single Freer, whose thread starts with the first item, takes shares from the queue one by one
 * and drops them. One mutex guards the queue and both flags; wake_ tells the thread of work or of
 * the end, done_ tells waiters that the queue has drained.
 */
#include "kit/FreeLater.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace kit {

namespace {

class Freer {
  public:
    // The thread returns only on an empty queue, so the join also waits for everything still
    // queued.
    ~Freer() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void add(std::shared_ptr<const void> held) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(held));
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough: the last share may be popped but still being freed, which
        // busy_ shows.
        done_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return;  // ending, with nothing left
            std::shared_ptr<const void> held = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            // Unlocked while freeing, so that callers of add() are not held up and a destructor
            // that itself calls freeLater() does not deadlock.
            lock.unlock();
            held.reset();
            lock.lock();
            busy_ = false;
            if (queue_.empty())
                done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::shared_ptr<const void>> queue_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

// Ends (and frees what is left) before the statics made before it: what rows hold (shared
// texts, kept cell memory) was set up before the first list was freed.
Freer& freer() {
    static Freer instance;
    return instance;
}

}  // namespace

void freeLater(std::shared_ptr<const void> held) {
    if (!held)
        return;
    if (held.use_count() > 1) {
        held.reset();
        return;
    }
    freer().add(std::move(held));
}

void waitForFreed() {
    freer().wait();
}

}  // namespace kit
