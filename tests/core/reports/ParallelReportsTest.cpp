// The reports walk their transactions on several threads in stretches of days and count what the
// threads kept in the order of the days: every report must come out cell for cell, to the last
// bit, as on one thread. CI runs the suites named Parallel... under ThreadSanitizer.

#include "ReportsFixture.h"
#include "transactions/TemplateTransaction.h"

namespace moxel {
namespace {

using test::day;
const int32_t kToday = test::QueryStore::kToday;

class ParallelReports : public test::ReportsFixture {
  protected:
    ParallelReports() {
        target = m.currency(2);
        other = m.currency(3);
        m.currencies->setRate(other, target, 0.7, day(2019, 1, 1));
        m.currencies->setRate(other, target, 1.3, day(2022, 6, 1));
        c = m.addAccount("C", other);
        const int64_t food = m.addCategory("Food");
        categories = {0, food, m.addCategory("Bread", food), m.addCategory("Rent")};
        // Amounts whose sums round differently when added in another order.
        const std::vector<int64_t> accounts = {a, b, c};
        for (int i = 0; i < 900; ++i) {
            const int64_t one = accounts[static_cast<size_t>(i) % 3];
            const int64_t two = accounts[static_cast<size_t>(i / 3) % 3];
            const int64_t source = i % 4 == 1 ? 0 : one;
            const int64_t destination = i % 4 == 0 ? 0 : (two == one || i % 4 == 1 ? two : 0);
            Extra extra;
            extra.inCategory(categories[static_cast<size_t>(i) % categories.size()])
                .described("text " + std::to_string(i % 23))
                .times(0.1 * (i % 5 + 1));
            if (i % 11 == 0)
                extra.uncleared();
            if (i % 13 == 0)
                extra.amortized(static_cast<uint32_t>(i % 7 + 1));
            // Several on one day, over three years up to some days after today.
            put(source == 0 && destination == 0 ? a : source, destination, 0.1 + i / 3.0 + 1e-7 * i,
                kToday - 1100 + (i * 7) / 5, extra);
        }
        Transaction repeated = test::QueryStore::movement(0, b, 4.2, kToday + 1);
        repeated.description = "text 5";
        m.store->addEntry(test::QueryStore::dailyRule(repeated, 2, kToday + 1, kToday + 9));
    }

    void useThreads(unsigned cores) {
        format::Parallelism parallelism;
        parallelism.cores = cores;
        parallelism.minBlocks = 1;
        m.store->setParallelism(parallelism);
    }

    // Every report kind over the book, by month and by quarter.
    std::vector<Node::Ptr> everyReport() {
        std::vector<Node::Ptr> all;
        const int32_t start = kToday - 700;
        const int32_t end = kToday + 10;
        for (int period : {Reports::kMonth, Reports::kQuarter}) {
            for (int type :
                 {Reports::kCashFlow, Reports::kBalance, Reports::kExpenses, Reports::kIncome}) {
                for (int64_t dimension : {4, 7}) {
                    all.push_back(reports->byClassifier(dimension, target, start, end, {}, period,
                                                        type, RowsShown::kRelevant,
                                                        TotalRow::kAppended));
                }
                all.push_back(reports->byAccount(target, start, end, {}, period, type,
                                                 RowsShown::kRelevant, TotalRow::kAppended));
                all.push_back(reports->byAccount(target, start, end,
                                                 {FilterItem(c, FilterKind::kAccount)}, period,
                                                 type, RowsShown::kAll, TotalRow::kAppended));
                for (RowsShown shown : {RowsShown::kRelevant, RowsShown::kAll}) {
                    all.push_back(reports->byDescription(target, start, end, {}, period, type,
                                                         shown, TotalRow::kAppended));
                }
            }
            Reports::PeriodColumns columns;
            for (Amortization spread : {Amortization::kSpread, Amortization::kIgnored}) {
                all.push_back(reports->profitAndLoss(
                    0, 4, end, target, {}, period, 30, columns, IncomeAndExpenses::kSplit,
                    Reports::PreviousYear::kCompared, spread, Transactions::Placement::kByDate));
            }
        }
        return all;
    }

    // Whether two report trees hold the same rows with the same cells, bit for bit.
    int64_t target = 0;
    int64_t other = 0;
    int64_t c = 0;
    std::vector<int64_t> categories;
};

TEST_F(ParallelReports, EveryReportIsTheSameOnAnyNumberOfThreads) {
    useThreads(1);
    const std::vector<Node::Ptr> alone = everyReport();
    ASSERT_FALSE(alone.empty());
    ASSERT_GT(alone[0]->children.size(), 2u);
    for (unsigned cores : {2u, 3u, 8u}) {
        useThreads(cores);
        const std::vector<Node::Ptr> threaded = everyReport();
        ASSERT_EQ(threaded.size(), alone.size());
        for (size_t i = 0; i < alone.size(); ++i)
            test::expectSameRows(*alone[i], *threaded[i],
                       std::to_string(cores) + " threads, report " + std::to_string(i));
    }
}

// The stretches, taken in turn, hand over readQueryRows' rows in its order with its amounts:
// several transactions a day, transfers between selected accounts, the occurrences of a template
// and a first day within the book.
TEST_F(ParallelReports, StretchesTakenInTurnAreTheRowsOfTheQuery) {
    const int32_t firstDay = kToday - 500;
    const int32_t lastDay = kToday + 8;
    for (const FilterList& filter :
         {FilterList{},
          FilterList{FilterItem(a, FilterKind::kAccount), FilterItem(c, FilterKind::kAccount)}}) {
        std::vector<TransactionRow> rows;
        auto lock = m.store->readLock();
        m.transactions->readQueryRows(target, firstDay, lastDay, filter,
                                      Transactions::Placement::kByDate,
                                      Transactions::RowTotals::kAmounts,
                                      [&rows](const TransactionRow& row) { rows.push_back(row); });
        ASSERT_GT(rows.size(), 200u);
        lock.unlock();
        for (unsigned cores : {1u, 3u, 5u}) {
            useThreads(cores);
            lock.lock();
            std::vector<std::vector<TransactionRow>> stretches;
            m.transactions->readQueryStretches(
                target, firstDay, lastDay, filter, Transactions::Placement::kByDate,
                [&stretches](size_t count) { stretches.resize(count); },
                [&stretches](size_t k, const std::shared_ptr<Transaction>& entry,
                             const TransactionRow& row) {
                    EXPECT_EQ(row.entry, nullptr);
                    stretches[k].push_back(row);
                    stretches[k].back().entry = entry;
                });
            lock.unlock();
            EXPECT_EQ(stretches.size(), cores == 1 ? 1u : 2u * cores);
            std::vector<TransactionRow> taken;
            for (const auto& stretch : stretches)
                taken.insert(taken.end(), stretch.begin(), stretch.end());
            ASSERT_EQ(taken.size(), rows.size()) << cores << " threads";
            for (size_t i = 0; i < rows.size(); ++i) {
                SCOPED_TRACE(i);
                // Each query makes the occurrences anew: they are told apart by their days.
                if (rows[i].entry->templateId() == 0) {
                    EXPECT_EQ(taken[i].entry, rows[i].entry);
                }
                EXPECT_EQ(taken[i].entry->date.days, rows[i].entry->date.days);
                EXPECT_EQ(taken[i].amount, rows[i].amount);
                EXPECT_EQ(taken[i].sourceAmount, rows[i].sourceAmount);
                EXPECT_EQ(taken[i].destinationAmount, rows[i].destinationAmount);
                EXPECT_EQ(taken[i].tax, rows[i].tax);
            }
        }
    }
}

}  // namespace
}  // namespace moxel
