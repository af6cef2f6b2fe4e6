// A change of the books asked for while a register is being built on a worker does not wait for
// the build: the build, marked as one that may give way, drops its read lock at its next check,
// the change is stored, and the build runs again on the new content. CI runs the suites named
// Parallel... under ThreadSanitizer.

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CurrencyFixture.h"
#include "QueryStore.h"
#include "format/GiveWay.h"
#include "format/ReadWatch.h"
#include "rows/RowCells.h"
#include "store/BookLock.h"
#include "transactions/SuggestionList.h"
#include "transactions/TransactionIndex.h"

namespace moxel {
namespace {

using test::QueryStore;

const int32_t kToday = QueryStore::kToday;
namespace C = RegisterCell;
// A register grouped by day.
constexpr int64_t kByDay = 0;

// Formats as PlainFormatter does; the first number it formats inside a read that may give way,
// it holds the build there (checking for a waiting writer) until the latch opens. Should the
// writer never get in, it lets go after a minute, so that the test fails instead of hanging.
// Asked to await a writer, it holds the first number formatted after that until a writer waits
// for the book, checking nothing itself: the code that asked for the number must give way.
class LatchedFormatter : public PlainFormatter {
  public:
    std::string formatNumber(double value, int32_t least, int32_t greatest) const override {
        if (store && store->writerWaiting())
            ++formattedWhileAWriterWaits;
        if (format::giveWayState().allowed && awaitWriter.exchange(false)) {
            awaitingWriter = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!store->writerWaiting() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        if (format::giveWayState().allowed && armed.exchange(false)) {
            holding = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!open) {
                format::giveWayPoint();
                if (std::chrono::steady_clock::now() > deadline) {
                    ranOut = true;
                    break;
                }
                std::this_thread::yield();
            }
        }
        return PlainFormatter::formatNumber(value, least, greatest);
    }

    mutable std::atomic<bool> armed{true};
    mutable std::atomic<bool> holding{false};
    mutable std::atomic<bool> ranOut{false};
    std::atomic<bool> open{false};
    const Storage* store = nullptr;
    mutable std::atomic<bool> awaitWriter{false};
    mutable std::atomic<bool> awaitingWriter{false};
    // Numbers formatted while a writer waited for the book: a build that gives way formats few.
    mutable std::atomic<int> formattedWhileAWriterWaits{0};
};

int64_t cpuNanos(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}
// The processor time the process's other threads used so far: a build spread over several
// threads counts whole, the calling thread's own looking on does not.
int64_t othersCpuNanos() {
    return cpuNanos(CLOCK_PROCESS_CPUTIME_ID) - cpuNanos(CLOCK_THREAD_CPUTIME_ID);
}

// The ids of the rows filed under the account, in their order.
std::vector<int64_t> rowIds(const TransactionIndex& index, int64_t account) {
    std::vector<int64_t> ids;
    for (const TransactionIndex::Row& row : index.rowsOf(account)) ids.push_back(row.id());
    return ids;
}

Node* findRow(Node& row, int64_t id) {
    if (row.kind == EntryType::kTransaction && row.id == id)
        return &row;
    for (const auto& child : row.children)
        if (Node* found = findRow(*child, id))
            return found;
    return nullptr;
}

class ParallelGiveWayTest : public ::testing::TestWithParam<unsigned> {
  protected:
    ParallelGiveWayTest() {
        m.settings->formatter = formatter;
        formatter->store = m.store.get();
        usd = m.currency(2);
        User admin = QueryStore::admin();
        admin.defaultCurrency = usd;
        m.logIn(admin);
        account = m.addAccount("Cash", usd);
        for (int i = 0; i < 300; ++i)
            ids.push_back(m.put(QueryStore::movement(account, 0, 1.0 + i % 7, kToday - i % 90)));
        format::Parallelism parallelism;
        parallelism.cores = GetParam();
        parallelism.minBlocks = 1;
        m.store->setParallelism(parallelism);
    }

    std::shared_ptr<Node> build() {
        using namespace ColumnTag;
        const RowCells::FillOptions fill{{kName, kDate, kAmount, kSourceAmount},
                                         m.store,
                                         {m.settings, m.currencies, m.accounts, m.categories},
                                         usd};
        return m.transactions->buildViewRows(
            kToday - 100, kToday, kByDay, usd, {FilterItem(account, FilterKind::kAccount)},
            IncomeAndExpenses::kSplit, Transactions::TransferRows::kGrouped,
            Transactions::DescriptionRows::kFlat, Transactions::Placement::kByDate, &fill);
    }

    // Runs `attempt` as a page's build on a worker does: again after giving way, once the writer
    // is done.
    void runAsAPage(std::atomic<int>& attempts, const std::function<void()>& attempt) {
        for (;;) {
            ++attempts;
            try {
                const format::GiveWayScope mayGiveWay;
                attempt();
                return;
            } catch (const format::GaveWay&) {
            }
            m.store->waitForWriters();
        }
    }

    // Stores a new amount of the transaction while the build holds the read lock and has not
    // ended; then lets the build go on.
    void storeAmountWhileTheBuildHolds(int64_t id, double amount) {
        Transaction edited = m.transactions->get(id);
        edited.sourceAmount = amount;
        edited.destinationAmount = amount;
        EXPECT_TRUE(m.transactions->update(edited));
        EXPECT_FALSE(formatter->ranOut) << "the edit waited for the build to end";
        formatter->open = true;
    }

    std::shared_ptr<LatchedFormatter> formatter = std::make_shared<LatchedFormatter>();
    QueryStore m;
    int64_t usd = 0, account = 0;
    std::vector<int64_t> ids;
};

// On one thread, and spread over several (where the ranges' threads must give way too).
INSTANTIATE_TEST_SUITE_P(Threads, ParallelGiveWayTest, ::testing::Values(1u, 3u));

TEST_P(ParallelGiveWayTest, AnEditIsStoredWhileABuildHoldsTheReadLockAndTheBuildShowsIt) {
    m.store->beginAction(kActionEdit);
    std::atomic<int> attempts{0};
    std::shared_ptr<Node> built;
    std::thread worker([&] { runAsAPage(attempts, [&] { built = build(); }); });
    while (!formatter->holding) std::this_thread::yield();

    // The build holds the read lock and does not end before the latch opens: the edit is stored
    // all the same, while the latch is still shut.
    storeAmountWhileTheBuildHolds(ids[5], 1234.5);
    worker.join();

    EXPECT_GE(attempts, 2);
    ASSERT_TRUE(built);
    Node* row = findRow(*built, ids[5]);
    ASSERT_NE(row, nullptr);
    EXPECT_DOUBLE_EQ(row->numberCells[C::kAmount], -1234.5);
}

// A build that gives way lets go of the rows it made so far only once its read is dropped: freed
// while it unwinds, under the read, a long register's rows would keep the writer waiting for
// tens of milliseconds. As on the overview, the register is built under a read of the page's own.
TEST_P(ParallelGiveWayTest, ARegisterThatGivesWayFreesItsRowsAfterItsRead) {
    // A transaction the build reads and the writer leaves alone: its count is the store's, the
    // account index's (made by a first build) and this test's, and those of the build's rows
    // while they live.
    formatter->armed = false;
    build();
    formatter->armed = true;
    const std::shared_ptr<Transaction> watched = m.transactions->find(ids[6]);
    const long unread = watched.use_count();
    std::atomic<int> attempts{0};
    long underTheRead = 0;
    long afterTheRead = 0;
    std::shared_ptr<Node> built;
    std::thread worker([&] {
        runAsAPage(attempts, [&] {
            auto lock = m.store->readLock();
            try {
                built = build();
            } catch (const format::GaveWay&) {
                if (attempts == 1) {
                    underTheRead = watched.use_count();
                    lock.unlock();
                    afterTheRead = watched.use_count();
                }
                throw;
            }
        });
    });
    while (!formatter->holding) std::this_thread::yield();
    storeAmountWhileTheBuildHolds(ids[5], 777.0);
    worker.join();

    EXPECT_GE(attempts, 2);
    EXPECT_GT(underTheRead, unread) << "the rows made so far were freed under the read";
    EXPECT_EQ(afterTheRead, unread) << "the rows made so far outlived the read";
    ASSERT_TRUE(built);
    Node* row = findRow(*built, ids[5]);
    ASSERT_NE(row, nullptr);
    EXPECT_DOUBLE_EQ(row->numberCells[C::kAmount], -777.0);
}

// A register built on a worker is narrowed and totalled there, under the same read: a writer
// that comes while it is, or just before, finds it giving way too, whether the rows' visible
// lists are being made afresh or their totals and shares summed.
TEST_P(ParallelGiveWayTest, NarrowingABuiltRegisterGivesWayToAWaitingWriter) {
    // More rows than the walks check for a writer in.
    for (int i = 0; i < 3000; ++i) m.put(QueryStore::movement(account, 0, 2.0, kToday - i % 90));
    auto makeVisibleLists = [](const std::shared_ptr<Node>& rows) {
        RowCells::ApplyFilter(*rows, EntryType::kTransaction, Favourites::kAll, std::string(),
                              [](const std::string&, std::string_view) { return true; });
    };
    struct Narrowing {
        const char* name;
        // Whether the writer waits before the narrowing begins, or comes while a share of the
        // totals is being formatted.
        bool writerFirst;
        std::function<void(const std::shared_ptr<Node>&)> run;
    };
    const Narrowing narrowings[] = {
        {"the visible lists made afresh", true, makeVisibleLists},
        {"the totals and shares", false,
         [this, makeVisibleLists](const std::shared_ptr<Node>& rows) {
             makeVisibleLists(rows);
             formatter->awaitWriter = true;
             m.transactions->fillRowCells(rows, usd, true);
         }},
    };
    formatter->armed = false;
    for (const Narrowing& narrowing : narrowings) {
        formatter->awaitingWriter = false;
        std::atomic<bool> built{false};
        std::atomic<bool> gaveWay{false};
        std::thread worker([&] {
            const format::GiveWayScope mayGiveWay;
            const auto lock = m.store->readLock();
            const std::shared_ptr<Node> rows = build();
            built = true;
            if (narrowing.writerFirst)
                while (!m.store->writerWaiting()) std::this_thread::yield();
            try {
                narrowing.run(rows);
            } catch (const format::GaveWay&) {
                gaveWay = true;
            }
        });
        while (!built || (!narrowing.writerFirst && !formatter->awaitingWriter))
            std::this_thread::yield();
        { const auto writing = m.store->writeLock(); }
        worker.join();
        EXPECT_TRUE(gaveWay) << narrowing.name << " did not give way to the waiting writer";
    }
}

// The awaiting-approval group of a register grouped by day holds every uncleared transaction of
// the book dated up to today, whatever days the register shows: on a large imported book, a
// quarter of it. Its rows, made and filled on the build's worker, give way to a writer that waits
// for the book within a few rows, as the register's own do; a walk of them all would keep the
// writer waiting until the build ended.
TEST_P(ParallelGiveWayTest, TheAwaitingApprovalRowsGiveWayToAWaitingWriter) {
    for (int i = 0; i < 3000; ++i) {
        Transaction t = QueryStore::movement(account, 0, 2.0, kToday - i % 90);
        t.state.status = kStatusUncleared;
        m.put(t);
    }
    constexpr int64_t kByDayAwaitingApproval = -2;
    using namespace ColumnTag;
    const RowCells::FillOptions fill{{kName, kDate, kAmount, kSourceAmount},
                                     m.store,
                                     {m.settings, m.currencies, m.accounts, m.categories},
                                     usd};
    formatter->armed = false;
    formatter->awaitWriter = true;
    std::atomic<bool> gaveWay{false};
    std::thread worker([&] {
        const format::GiveWayScope mayGiveWay;
        try {
            // Days after every transaction: the awaiting-approval rows are the build's only ones.
            m.transactions->buildViewRows(
                kToday + 10, kToday + 20, kByDayAwaitingApproval, usd,
                {FilterItem(account, FilterKind::kAccount)}, IncomeAndExpenses::kSplit,
                Transactions::TransferRows::kGrouped, Transactions::DescriptionRows::kFlat,
                Transactions::Placement::kByDate, &fill);
        } catch (const format::GaveWay&) {
            gaveWay = true;
        }
    });
    while (!formatter->awaitingWriter) std::this_thread::yield();
    { const auto writing = m.store->writeLock(); }
    worker.join();
    EXPECT_TRUE(gaveWay);
    // Two amounts a row: the 3,000 rows after the first would format 6,000.
    EXPECT_LT(formatter->formattedWhileAWriterWaits, 1000)
        << "the awaiting-approval rows went on being made while a writer waited";
}

// The account index is made afresh by the first read that needs it once the book is loaded, under
// the read lock, while the other reads that need it wait for it. Made by a page's build, it
// gives way to a waiting writer as the build's own walks do, and so does a read waiting for it:
// the writer waits for neither of them to end. The index made afterwards holds what the writer
// stored. Measured in processor time, against making the whole index in the same run, so that a
// loaded machine does not count against it.
TEST_P(ParallelGiveWayTest, TheAccountIndexMadeAfreshGivesWayAndSoDoReadsWaitingForIt) {
    const int64_t card = m.addAccount("Card", usd);
    // Not in date order, as an imported book is not: the index sorts each account's rows.
    for (int i = 0; i < 40000; ++i)
        ids.push_back(m.put(QueryStore::movement(account, 0, 1.0 + i % 5, kToday - i * 7 % 90)));
    // The watchdog's clocks of the readers, as in every test.
    const double watched = BookLock::watchThreshold();
    if (watched <= 0)
        BookLock::watch(20);
    const int64_t beforeWhole = cpuNanos(CLOCK_PROCESS_CPUTIME_ID);
    {
        const auto lock = m.store->readLock();
        TransactionIndex(TransactionIndex::Grouping::kByAccount).rebuild(*m.store);
    }
    const int64_t wholeIndex = cpuNanos(CLOCK_PROCESS_CPUTIME_ID) - beforeWhole;

    // The first read makes the index; the second, begun after it, waits for it. A read that gave
    // way begins again only once the write was measured.
    std::atomic<bool> reading[2] = {false, false};
    std::atomic<bool> done[2] = {false, false};
    std::atomic<bool> measured{false};
    auto read = [&](int k) {
        for (;;) {
            try {
                const format::GiveWayScope mayGiveWay;
                const auto lock = m.store->readLock();
                reading[k] = true;
                m.transactions->accountIndex();
                break;
            } catch (const format::GaveWay&) {
            }
            measured.wait(false);
            m.store->waitForWriters();
        }
        done[k] = true;
    };
    const int64_t start = othersCpuNanos();
    std::thread first(read, 0);
    while (!reading[0]) std::this_thread::yield();
    std::thread second(read, 1);
    // The writer comes once a fifth of the index's work is done.
    while (!(done[0] && done[1]) && !(reading[1] && othersCpuNanos() - start >= wholeIndex / 5))
        std::this_thread::yield();
    Transaction moved = m.transactions->get(ids[10]);
    moved.sourceAccountId = card;
    // What every thread of the reads (their ranges' threads too) worked from now until it last
    // dropped its read: what the write waited for.
    const std::vector<format::ReadWatch::ReaderClock> readers = format::ReadWatch::readerClocks();
    EXPECT_TRUE(m.transactions->update(moved));
    int64_t readersWork = 0;
    for (const format::ReadWatch::ReaderClock& reader : readers)
        readersWork += std::max<int64_t>(
            0, format::ReadWatch::cpuAtLastLeave(reader.thread) - reader.cpuNanos);
    measured = true;
    measured.notify_all();
    first.join();
    second.join();
    if (watched <= 0)
        BookLock::watch(0);

    EXPECT_LT(readersWork, wholeIndex / 4)
        << "the reads went on making the index for " << static_cast<double>(readersWork) / 1e6
        << " ms of processor time while the write waited (the whole index took "
        << static_cast<double>(wholeIndex) / 1e6 << " ms)";
    const auto lock = m.store->readLock();
    const TransactionIndex& kept = m.transactions->accountIndex();
    TransactionIndex fresh(TransactionIndex::Grouping::kByAccount);
    fresh.rebuild(*m.store);
    EXPECT_EQ(rowIds(kept, account), rowIds(fresh, account));
    EXPECT_EQ(rowIds(kept, card), std::vector<int64_t>{ids[10]});
}

// The description suggestions built afresh (as a picker's loader builds them after a large
// change, on a worker that may give way) give way to a writer that waits for the book, and the
// list then offers what the writer stored.
TEST_P(ParallelGiveWayTest, AnEditIsStoredWhileTheDescriptionSuggestionsAreBuiltAfresh) {
    Transaction described = m.transactions->get(ids[7]);
    described.description = "Before";
    ASSERT_TRUE(m.transactions->update(described));
    std::atomic<bool> locked{false};
    std::atomic<int> attempts{0};
    std::shared_ptr<const SuggestionList> list;
    std::thread reader([&] {
        for (;;) {
            ++attempts;
            try {
                const format::GiveWayScope mayGiveWay;
                const auto lock = m.store->readLock();
                // The first attempt begins its build only once the writer waits for the book.
                if (!locked.exchange(true))
                    while (!m.store->writerWaiting()) std::this_thread::yield();
                list = m.transactions->buildDescriptionSuggestions();
                return;
            } catch (const format::GaveWay&) {
            }
            m.store->waitForWriters();
        }
    });
    while (!locked) std::this_thread::yield();
    described.description = "After";
    EXPECT_TRUE(m.transactions->update(described));
    reader.join();

    // A writer that waited for the build would have let the first attempt end with "Before": the
    // build gave way, and the list it ended with was built after the write. (A flag set after the
    // update returned could not say so: the build may run again between the lock's release and
    // the flag.)
    EXPECT_GE(attempts, 2) << "the build did not give way to the waiting writer";
    ASSERT_TRUE(list);
    std::vector<std::string> names;
    list->forEach([&names](const Node& row) { names.push_back(row.name); });
    EXPECT_NE(std::find(names.begin(), names.end(), "After"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Before"), names.end());
}

// Neither does a build that may give way begin while a writer waits, nor does one on a thread
// without that mark (the window's own, a save's) ever give way: a writer waits for it.
TEST_P(ParallelGiveWayTest, OnlyAReadThatMayGiveWayGivesWay) {
    auto holding = m.store->readLock();
    std::atomic<bool> written{false};
    Transaction edited = m.transactions->get(ids[1]);
    edited.sourceAmount = 99.0;
    std::thread writer([&] {
        EXPECT_TRUE(m.transactions->update(edited));
        written = true;
    });
    while (!m.store->writerWaiting()) std::this_thread::yield();
    bool gaveWay = false;
    std::thread reader([&] {
        const format::GiveWayScope mayGiveWay;
        try {
            const auto lock = m.store->readLock();
        } catch (const format::GaveWay&) {
            gaveWay = true;
        }
    });
    reader.join();
    EXPECT_TRUE(gaveWay);
    // Not marked: taken beside the held read, as a nested read must be.
    { const auto nested = m.store->readLock(); }
    EXPECT_FALSE(written);
    EXPECT_NO_THROW(format::giveWayPoint());
    holding.unlock();
    writer.join();
    EXPECT_TRUE(written);
}

// Writers arriving at any point of a build afresh (the filing, either sort, the slots being
// made) find it giving way; whatever point it gave way at, the list it ends with is whole and
// offers what the writers stored last.
TEST_P(ParallelGiveWayTest, SuggestionsGivingWayAtAnyPointOfTheirBuildEndWhole) {
    for (int i = 0; i < 3000; ++i) {
        Transaction t = QueryStore::movement(account, 0, 2.0, kToday - i % 90);
        t.description = "Text " + std::to_string(i * 7919 % 3001);
        ids.push_back(m.put(t));
    }
    std::atomic<bool> done{false};
    std::atomic<int> gaveWay{0};
    std::thread reader([&] {
        // Every other list is kept, as a shown picker keeps its list: the changes are then taken
        // in beside slots that are read, and otherwise into slots whose texts are moved.
        std::shared_ptr<const SuggestionList> kept;
        for (int attempt = 0; !done; ++attempt) {
            try {
                const format::GiveWayScope mayGiveWay;
                const auto lock = m.store->readLock();
                auto list = m.transactions->buildDescriptionSuggestions();
                kept = attempt % 2 ? list : nullptr;
            } catch (const format::GaveWay&) {
                ++gaveWay;
            }
            m.store->waitForWriters();
        }
    });
    std::mt19937 random(7);
    // On a loaded machine the reader may not run while the first writes wait, so the writes go on
    // until it has given way once; a build that never gives way still fails below.
    constexpr int kRounds = 60;
    constexpr int kMostRounds = 2000;
    for (int round = 0; round < kRounds || (gaveWay == 0 && round < kMostRounds); ++round) {
        // Staggered, so that the writes meet the build in its different stretches.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        Transaction edited = m.transactions->get(ids[300 + round]);
        edited.description = "Edited " + std::to_string(round);
        ASSERT_TRUE(m.transactions->update(edited));
    }
    done = true;
    reader.join();
    EXPECT_GT(gaveWay, 0);

    std::set<std::string> offered;
    m.transactions->buildDescriptionSuggestions()->forEach(
        [&offered](const Node& row) { offered.insert(row.name); });
    std::set<std::string> expected;
    for (int64_t id : ids) {
        const std::string text = m.transactions->get(id).description.str();
        if (!text.empty())
            expected.insert(text);
    }
    EXPECT_EQ(offered, expected);
}

}  // namespace
}  // namespace moxel
