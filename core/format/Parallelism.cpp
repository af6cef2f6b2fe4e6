#include "Parallelism.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace moxel::format {

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

namespace detail {
namespace {

// Set in the child of a fork, which has the pool's memory but none of its threads.
std::atomic<bool> forked{false};

// Threads that wait for ranges to run, all at one nice value. It grows so that every range waiting
// to start has a free thread, and never shrinks: a range may wait for another one, or split its
// work again, so none may wait for a thread. It lives as long as the process: ended with the static
// objects, it would pull the threads away from any of them that still split work as they end.
class Pool {
  public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void run(size_t count, void (*call)(void*, size_t), void* context) {
        Job job{call, context, count, 0, 0, {}};
        std::unique_lock<std::mutex> lock(mutex_);
        // Started before the job is queued: a thread that cannot start leaves nothing behind.
        while (free_ < unclaimed_ + count) {
            threads_.emplace_back([this] { work(); });
            ++free_;
        }
        queue_.push_back(&job);
        unclaimed_ += count;
        wake_.notify_all();
        job.finished.wait(lock, [&job] { return job.done == job.count; });
    }

  private:
    // Lives on its caller's stack until its last range is done.
    struct Job {
        void (*call)(void*, size_t);
        void* context;
        size_t count;
        size_t next = 0;  // the next range to start
        size_t done = 0;
        std::condition_variable finished;
    };

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            Job* job = queue_.front();
            const size_t k = job->next++;
            if (job->next == job->count)
                queue_.pop_front();
            --unclaimed_;
            --free_;
            lock.unlock();
            job->call(job->context, k);
            lock.lock();
            ++free_;
            // Told under the lock: once the caller sees the job done, its stack (and the job
            // with it) may be gone.
            if (++job->done == job->count)
                job->finished.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job*> queue_;  // jobs with ranges not yet started
    std::vector<std::thread> threads_;
    size_t unclaimed_ = 0;  // ranges not yet started, over the queue
    size_t free_ = 0;       // threads not running a range
};

// A pool per nice value: Linux keeps one per thread, and a thread starts with its maker's. The
// ranges of a background job that lowered its own run as low, and threads made for it never
// serve the window's work.
constexpr int kLeastNice = -20;
constexpr int kMostNice = 19;

Pool& poolFor(int nice) {
    static std::array<std::atomic<Pool*>, kMostNice - kLeastNice + 1> pools{};
    static std::mutex making;
    std::atomic<Pool*>& slot = pools[static_cast<size_t>(nice - kLeastNice)];
    if (Pool* pool = slot.load(std::memory_order_acquire))
        return *pool;
    const std::lock_guard<std::mutex> lock(making);
    static const bool watched = [] {
        pthread_atfork(nullptr, nullptr, [] { forked = true; });
        return true;
    }();
    (void)watched;
    if (!slot.load(std::memory_order_relaxed))
        slot.store(new Pool, std::memory_order_release);
    return *slot.load(std::memory_order_relaxed);
}

}  // namespace

bool runPooled(size_t count, void (*call)(void*, size_t), void* context) {
    if (forked)
        return false;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if ((nice == -1 && errno != 0) || nice < kLeastNice || nice > kMostNice)
        return false;
    poolFor(nice).run(count, call, context);
    return true;
}

}  // namespace detail
}  // namespace moxel::format
