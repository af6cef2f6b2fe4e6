#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "format/Parallelism.h"

namespace moxel::format {
namespace {

// Ranges that wait for one another: each arrives and waits until `expected` have, or gives up
// after a while (false) instead of hanging the test.
class Meeting {
  public:
    explicit Meeting(size_t expected) : expected_(expected) {}
    bool arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [this] { return arrived_ >= expected_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t arrived_ = 0;
    const size_t expected_;
};

int niceOfThisThread() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// A process confined to fewer cores than the machine has (a container, `taskset`) must not
// plan threads for the whole machine: on two cores, eight threads only fight over them.
TEST(ParallelismTest, DefaultThreadsFollowTheCoresThisProcessMayUse) {
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    int first = 0;
    while (!CPU_ISSET(first, &original)) ++first;

    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const unsigned confined = usableCores();
    const Parallelism parallelism;
    ASSERT_EQ(sched_setaffinity(0, sizeof(original), &original), 0);

    EXPECT_EQ(confined, 1u);
    EXPECT_EQ(parallelism.cores, 1u);
    EXPECT_EQ(parallelism.threadsFor(1'000'000), 1u);
    EXPECT_EQ(usableCores(), static_cast<unsigned>(CPU_COUNT(&original)));
}

// Each range runs once, all of them at the same time (a range may wait for another), on
// threads kept from one call to the next rather than started anew.
TEST(ParallelForRanges, RangesRunTogetherOnThreadsKeptBetweenCalls) {
    constexpr unsigned kThreads = 4;
    std::set<pid_t> threadIds;
    for (int call = 0; call < 10; ++call) {
        Meeting meeting(kThreads);
        std::mutex guard;
        std::vector<std::pair<size_t, size_t>> ranges;
        bool allMet = true;
        forRanges(1001, kThreads, [&](size_t begin, size_t end) {
            const bool met = meeting.arrive();
            const std::lock_guard<std::mutex> lock(guard);
            allMet = allMet && met;
            ranges.emplace_back(begin, end);
            threadIds.insert(::gettid());
        });
        ASSERT_TRUE(allMet);
        std::sort(ranges.begin(), ranges.end());
        ASSERT_EQ(ranges.size(), kThreads);
        EXPECT_EQ(ranges.front().first, 0u);
        EXPECT_EQ(ranges.back().second, 1001u);
        for (size_t k = 1; k < ranges.size(); ++k) EXPECT_EQ(ranges[k].first, ranges[k - 1].second);
    }
    // Threads started for each call would number forty.
    EXPECT_LE(threadIds.size(), 2 * kThreads);
}

// A range that splits its work again, while every kept thread is busy, still has its ranges
// run together; an exception in one range comes back to the caller once all have ended.
TEST(ParallelForRanges, NestedCallsAndExceptions) {
    Meeting outer(3);
    std::atomic<int> innerMet{0};
    forRanges(3, 3, [&](size_t, size_t) {
        ASSERT_TRUE(outer.arrive());
        Meeting inner(3);
        forRanges(3, 3, [&](size_t, size_t) {
            if (inner.arrive())
                ++innerMet;
        });
    });
    EXPECT_EQ(innerMet.load(), 9);

    std::atomic<int> finished{0};
    EXPECT_THROW(forRanges(4, 4,
                           [&](size_t begin, size_t) {
                               if (begin == 2)
                                   throw std::runtime_error("out of memory");
                               std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               ++finished;
                           }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 3);
    std::atomic<size_t> covered{0};
    forRanges(100, 4, [&](size_t begin, size_t end) { covered += end - begin; });
    EXPECT_EQ(covered.load(), 100u);
}

// A background job that lowered its own priority runs its ranges as low, and the threads made
// for it do not run the ranges of a caller at the usual priority.
TEST(ParallelForRanges, RangesRunAtTheirCallersNiceValue) {
    const int usual = niceOfThisThread();
    if (usual >= 19)
        GTEST_SKIP() << "the tests already run at the lowest priority";
    auto nicesOfRanges = [] {
        std::mutex guard;
        std::set<int> nices;
        Meeting meeting(3);
        forRanges(3, 3, [&](size_t, size_t) {
            meeting.arrive();
            const std::lock_guard<std::mutex> lock(guard);
            nices.insert(niceOfThisThread());
        });
        return nices;
    };
    std::set<int> background;
    std::thread job([&] {
        ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19), 0);
        background = nicesOfRanges();
    });
    job.join();
    EXPECT_EQ(background, std::set<int>{19});
    EXPECT_EQ(nicesOfRanges(), std::set<int>{usual});
}

// Every item is taken once, in pieces of at most the size asked, each thread's in rising
// order; a thread held back on its first piece leaves all the others to the other threads.
TEST(ParallelForPieces, ThreadsTakeTheNextPieceAsTheyFinish) {
    constexpr size_t kItems = 10'000;
    constexpr size_t kPiece = 100;
    constexpr unsigned kThreads = 4;
    std::vector<int> taken(kItems, 0);
    std::mutex guard;
    std::vector<std::vector<size_t>> startsByThread(kThreads);
    std::atomic<size_t> piecesDone{0};
    std::atomic<bool> heldBack{false};
    bool othersTookTheRest = false;
    forPieces(kItems, kThreads, kPiece, [&](unsigned thread, size_t begin, size_t end) {
        ASSERT_LT(thread, kThreads);
        ASSERT_LE(end - begin, kPiece);
        for (size_t i = begin; i < end; ++i) ++taken[i];
        {
            const std::lock_guard<std::mutex> lock(guard);
            startsByThread[thread].push_back(begin);
        }
        if (!heldBack.exchange(true)) {
            // The first piece started waits until every other piece is done.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (piecesDone.load() < kItems / kPiece - 1 &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            othersTookTheRest = piecesDone.load() == kItems / kPiece - 1;
        }
        ++piecesDone;
    });
    EXPECT_TRUE(othersTookTheRest);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), 1), static_cast<std::ptrdiff_t>(kItems));
    for (const auto& starts : startsByThread)
        EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));

    std::vector<std::pair<size_t, size_t>> alone;
    forPieces(kItems, 1, kPiece, [&](unsigned thread, size_t begin, size_t end) {
        EXPECT_EQ(thread, 0u);
        alone.emplace_back(begin, end);
    });
    EXPECT_EQ(alone, (std::vector<std::pair<size_t, size_t>>{{0, kItems}}));
}

}  // namespace
}  // namespace moxel::format
