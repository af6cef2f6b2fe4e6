#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kit {

// Gives the memory the allocator holds free back to the system once background work has ended.
// A page built on a worker, a description index or a load leave their temporary rows freed in
// the allocator's per-thread pools, where they stay resident: on a large book each burst of work
// left some hundred megabytes behind, and visiting the pages again kept adding to it.
//
// Giving back walks every pool, taking each one's lock in turn, for up to a few hundred
// milliseconds on a large book: it runs on a thread of its own, never the window's. Requests
// made while it runs are served by one more pass after it. While it holds the window thread's
// pool, every allocation there waits: a pass starts only once the window thread has slept a
// while (it takes a worker's result just when the worker ended, which is when a pass is asked
// for), or after kMostQuietWaitMs whatever it does.
class MemoryReturn {
  public:
    // `giveBack` does the work; by default the allocator's trim.
    explicit MemoryReturn(std::function<void()> giveBack = {});
    ~MemoryReturn();
    MemoryReturn(const MemoryReturn&) = delete;
    MemoryReturn& operator=(const MemoryReturn&) = delete;

    // Asks for a pass; returns at once. Any thread.
    void request();
    // The passes finished so far.
    uint64_t passes() const;
    // Waits until no pass runs or waits; false after `ms` milliseconds.
    bool waitForIdle(int ms);

    // The process's one, which the workers use. Its pass is replaced by a test.
    static MemoryReturn& instance();

    // From here on, every block of kLargeBlockBytes or more gets a mapping of its own, given back
    // whole when freed. The allocator's own bar rises after each such free, up to 32 MB, so that
    // a save's, an open's or an import's buffers came from the shared pools instead, where the
    // small blocks made beside them kept their pages resident. Called once, at the start.
    static void mapLargeBlocksApart();
    static constexpr int kLargeBlockBytes = 256 * 1024;
    void setGiveBack(std::function<void()> giveBack);
    // Whether the window thread is asleep now (by default the process's main thread as the
    // system reports it), and how long a pass waits for it at most. Replaced by a test.
    void setWindowAsleep(std::function<bool()> asleep, int mostWaitMs = kMostQuietWaitMs);
    static constexpr int kQuietPolls = 5, kQuietPollMs = 10, kMostQuietWaitMs = 2000;

  private:
    void run();
    void waitForQuietWindow(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::function<void()> giveBack_;
    std::function<bool()> windowAsleep_;
    int mostQuietWaitMs_ = kMostQuietWaitMs;
    bool requested_ = false;
    bool running_ = false;
    bool stopping_ = false;
    uint64_t passes_ = 0;
    std::thread thread_;  // last: started once the members above exist
};

}  // namespace kit
