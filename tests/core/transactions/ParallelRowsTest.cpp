// Account, category and register rows built on two worker threads, in a loop, while the main
// thread adds, edits, undoes and merges: the builds hold the store's read lock, the changes its
// write lock, and nothing a build writes is shared. CI runs the suites named Parallel... under
// ThreadSanitizer, which reports any access the locks leave unordered.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "CurrencyFixture.h"
#include "QueryStore.h"
#include "RowTestTools.h"
#include "rows/RowCells.h"

namespace moxel {
namespace {

using test::QueryStore;

const int32_t kToday = QueryStore::kToday;

class ParallelRowsTest : public ::testing::Test {
  protected:
    ParallelRowsTest() {
        m.settings->formatter = std::make_shared<PlainFormatter>();
        usd = m.currency(2);
        eur = m.currency(2);
        m.currencies->setRate(eur, usd, 2.0, kToday - 1000);
        User admin = QueryStore::admin();
        admin.defaultCurrency = usd;
        m.logIn(admin);
        group = m.addAccount("Group", usd);
        accounts = {m.addAccount("Cash", usd, group), m.addAccount("Euros", eur, group),
                    m.addAccount("Bank", usd)};
        categories = {m.addCategory("Food"), m.addCategory("Rent")};
        categories.push_back(m.addCategory("Flat", categories[1]));
        for (int i = 0; i < 60; ++i) put(i);
    }

    // A transaction of account i % 3 and category i % 3, some before 1970, some transfers.
    int64_t put(int i) {
        Transaction t = QueryStore::movement(accounts[i % 3], i % 4 == 0 ? accounts[(i + 1) % 3] : 0,
                                             1.0 + i % 7, kToday - 100 + i % 90 - (i % 11 == 0 ? 30000 : 0));
        t.categoryId = categories[static_cast<size_t>(i) % 3];
        t.description = i % 2 == 0 ? "Even" : "Odd";
        return m.put(t);
    }

    // Adds a transaction and edits it, each as its own action; `change` alters the edit further.
    void addThenEdit(int i, const std::function<void(Transaction&)>& change = {}) {
        m.store->beginAction(kActionAdd);
        const int64_t id = put(1000 + i);
        m.store->beginAction(kActionEdit);
        Transaction edited = m.transactions->get(id);
        edited.sourceAmount += 1.0;
        edited.destinationAmount += 1.0;
        if (change)
            change(edited);
        EXPECT_TRUE(m.transactions->update(edited));
    }

    // A transaction as another copy of the books sends it.
    void merge(int i) {
        Transaction t = QueryStore::movement(0, accounts[i % 3], 2.5, kToday - i % 50);
        t.setId(m.store->newId());
        auto block = std::make_shared<Storage::Block>();
        t.write(*block);
        block->setEntryId(t.id());
        block->setEntryType(EntryType::kTransaction);
        block->setKey(t.id());
        block->setStamp(m.store->newId());
        block->setUserId(FixedId::kAdministrator);
        std::string stream;
        Storage::Block::writeTo(*block, stream);
        ASSERT_TRUE(m.store->applyChanges(stream, format::Crc::kChecked));
    }

    // Each account's balance as a plain sum over the stored transactions, in the default
    // currency, summed over the accounts.
    double expectedTotal() {
        auto lock = m.store->readLock();
        double total = 0.0;
        for (const auto& t : listTransactions(*m.store)) {
            if (t->date.days > kToday)
                continue;
            for (size_t a = 0; a < accounts.size(); ++a) {
                const double rate = a == 1 ? 2.0 : 1.0;
                if (t->sourceAccountId == accounts[a])
                    total -= t->sourceAmount * rate;
                if (t->destinationAccountId == accounts[a])
                    total += t->destinationAmount * rate;
            }
        }
        return total;
    }

    // Puts 200 more transactions; the ids of the first `count` plain expenses of the first
    // account.
    std::vector<int64_t> moreWithExpenses(size_t count) {
        for (int i = 0; i < 200; ++i) put(i);
        std::vector<int64_t> ids;
        auto lock = m.store->readLock();
        for (const auto& t : listTransactions(*m.store))
            if (t->sourceAccountId == accounts[0] && t->destinationAccountId == 0 &&
                ids.size() < count)
                ids.push_back(t->id());
        return ids;
    }

    // Threaded paths taken from the smallest lists on, on that many threads.
    static format::Parallelism threads(unsigned cores) {
        format::Parallelism parallelism;
        parallelism.cores = cores;
        parallelism.minBlocks = 1;
        return parallelism;
    }

    // The register of the group's accounts over the whole book, built on that many threads.
    std::shared_ptr<Node> registerOf(int64_t grouping, Transactions::DescriptionRows descriptions,
                                     unsigned cores, const RowCells::FillOptions* fill = nullptr) {
        m.store->setParallelism(threads(cores));
        return m.transactions->buildViewRows(
            kToday - 40000, kToday, grouping, usd, {FilterItem(group, FilterKind::kAccount)},
            IncomeAndExpenses::kSplit, Transactions::TransferRows::kGrouped, descriptions,
            Transactions::Placement::kByDate, fill);
    }

    QueryStore m;
    int64_t usd = 0, eur = 0, group = 0;
    std::vector<int64_t> accounts;
    std::vector<int64_t> categories;
};

TEST_F(ParallelRowsTest, RowBuildsOnWorkersWhileTheMainThreadChangesTheBooks) {
    std::atomic<bool> stop{false};
    std::atomic<int> builds{0};
    auto worker = [&](int which) {
        while (!stop) {
            if (which == 0) {
                auto root = m.accounts->BuildAccountRows(kToday, TotalRow::kAppended,
                                                         Accounts::Balances::kComputed);
                auto lock = m.store->readLock();
                EXPECT_FALSE(root->children.empty());
            } else {
                auto categoryRows = m.categories->BuildCategoryRows(
                    CategoryDirectory::kCategories, usd, kToday - 60, kToday, {});
                auto register_ = m.transactions->buildViewRows(
                    kToday - 200, kToday, which % 2 == 0 ? 0 : 4, usd,
                    {FilterItem(group, FilterKind::kAccount)}, IncomeAndExpenses::kSplit,
                    Transactions::TransferRows::kGrouped, Transactions::DescriptionRows::kGrouped,
                    Transactions::Placement::kByDate);
                test::showAll(*register_);
                m.transactions->fillRowCells(register_, usd);
                m.accounts->BuildAccountRows(kToday, TotalRow::kLeftOut,
                                             Accounts::Balances::kLeftOut);
            }
            ++builds;
        }
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);

    for (int i = 0; i < 40; ++i) {
        addThenEdit(i);
        if (i % 3 == 0) {
            EXPECT_EQ(m.store->undo(), 1);
        }
        if (i % 4 == 0)
            merge(i);
        if (i % 5 == 0) {
            Category renamed = m.categories->get(categories[2]);
            renamed.categoryName = "Flat " + std::to_string(i);
            EXPECT_TRUE(m.categories->update(renamed));
        }
    }
    // Let the workers see the last state too.
    const int seen = builds;
    while (builds < seen + 4) std::this_thread::yield();
    stop = true;
    first.join();
    second.join();

    auto root =
        m.accounts->BuildAccountRows(kToday, TotalRow::kAppended, Accounts::Balances::kComputed);
    EXPECT_NEAR(root->numberCells[AccountCell::kBalance], expectedTotal(), 1e-6);
    auto lock = m.store->readLock();
    EXPECT_EQ(m.transactions->accountIndex().size(), listTransactions(*m.store).size());
}

// The kept indexes (account rows and their sums, the tallies, the suggestion slots) read on two
// workers while the main thread adds, edits, undoes, redoes, merges and loads: the workers fill
// only the caches they own a mutex for, and the suggestions they keep are never changed.
TEST_F(ParallelRowsTest, KeptIndexesReadOnWorkersWhileTheMainThreadChangesTheBooks) {
    // More rows in the first account than lie between two kept sums.
    for (int i = 0; i < 900; ++i) put(i * 3);
    std::string saved;
    m.store->save(saved);
    const FilterList cash{FilterItem(accounts[0], FilterKind::kAccount)};
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    auto worker = [&](int which) {
        while (!stop) {
            std::shared_ptr<const SuggestionList> suggestions;
            {
                auto lock = m.store->readLock();
                const auto rows =
                    m.transactions->readQuery(usd, kToday - 60 - which * 20, kToday, cash,
                                              Transactions::Placement::kByDate);
                suggestions = m.transactions->buildDescriptionSuggestions();
                const TransactionIndex& index = m.transactions->accountIndex();
                uint64_t tallied = index.loose().size();
                for (const auto& [pair, tally] : index.pairs()) tallied += tally.count;
                EXPECT_LE(rows.size(), tallied);
                // Two texts, three categories, three kinds.
                EXPECT_LE(suggestions->size(), 18u);
            }
            // Walked with no lock held, as a picker walks it: what changes meanwhile goes into
            // copies.
            size_t walked = 0;
            suggestions->forEach([&walked](const Node& row) { walked += !row.name.empty(); });
            EXPECT_EQ(walked, suggestions->size());
            // The main thread waits for the lock: two readers whose reads overlap would keep it
            // out for ever (reads that cannot give way do not queue behind a writer), so each
            // steps aside while one waits.
            m.store->waitForWriters();
            ++reads;
        }
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);

    for (int i = 0; i < 40; ++i) {
        addThenEdit(i, [i](Transaction& edited) {
            edited.state.status = i % 2 == 0 ? kStatusUncleared : kStatusCleared;
            edited.description = i % 2 == 0 ? "Even" : "Odd";
        });
        if (i % 3 == 0) {
            EXPECT_EQ(m.store->undo(), 1);
        }
        if (i % 6 == 0) {
            EXPECT_EQ(m.store->redo(), 1);
        }
        if (i % 4 == 0)
            merge(i);
        if (i == 20) {
            ASSERT_TRUE(m.store->load(saved, format::Crc::kChecked));
        }
    }
    const int seen = reads;
    while (reads < seen + 4) std::this_thread::yield();
    stop = true;
    first.join();
    second.join();

    EXPECT_EQ(m.transactions->count(), listTransactions(*m.store).size());
}

// A long register's rows are made in ranges on several threads and then placed in order: the
// trees are those made on one, for every grouping, with split members and description groups.
TEST_F(ParallelRowsTest, RegisterRowsMadeOnSeveralThreadsAreThoseMadeOnOne) {
    const std::vector<int64_t> members = moreWithExpenses(6);
    ASSERT_EQ(members.size(), 6u);
    ASSERT_NE(m.transactions->makeGroup({members[0], members[3], members[5]}, "Shop"), 0);
    ASSERT_NE(m.transactions->makeGroup({members[1], members[4]}, "Market"), 0);

    // Each row as depth, kind, id and its number cells, in tree order.
    using Line = std::tuple<int, int64_t, int64_t, std::vector<std::pair<int32_t, double>>>;
    std::function<void(const Node&, int, std::vector<Line>&)> lines =
        [&](const Node& row, int depth, std::vector<Line>& out) {
            std::vector<std::pair<int32_t, double>> cells;
            for (const auto& [tag, value] : row.numberCells) cells.emplace_back(tag, value);
            out.emplace_back(depth, row.kind, row.id, std::move(cells));
            for (const auto& child : row.children) lines(*child, depth + 1, out);
        };
    for (int64_t grouping : {0, -2, 1, 4}) {
        for (auto descriptions :
             {Transactions::DescriptionRows::kFlat, Transactions::DescriptionRows::kGrouped}) {
            SCOPED_TRACE(testing::Message() << grouping << " " << static_cast<int>(descriptions));
            auto build = [&](unsigned cores) {
                auto root = registerOf(grouping, descriptions, cores);
                std::vector<Line> out;
                lines(*root, 0, out);
                return std::pair{out, m.transactions->rowSequence.load()};
            };
            const auto expected = build(1);
            const auto actual = build(4);
            EXPECT_GT(expected.first.size(), 100u);
            EXPECT_EQ(actual.first, expected.first);
            EXPECT_EQ(actual.second, expected.second);
        }
    }
}

// A register filled as its rows are made, each transaction row on the thread that made it, reads
// as one built on one thread and filled afterwards: every row's texts and favourite mark, for
// every grouping, with split headers, description groups, the awaiting-approval group and
// classifier rows.
TEST_F(ParallelRowsTest, RegisterRowsFilledAsTheyAreMadeReadAsRowsFilledAfter) {
    const std::vector<int64_t> members = moreWithExpenses(8);
    ASSERT_EQ(members.size(), 8u);
    // Waiting for approval: two alone and one in the split.
    for (int64_t id : {members[2], members[5], members[7]}) {
        Transaction waiting = m.transactions->get(id);
        waiting.state.status = kStatusUncleared;
        ASSERT_TRUE(m.transactions->update(waiting));
    }
    ASSERT_NE(m.transactions->makeGroup({members[0], members[2]}, "Shop"), 0);
    Transaction favourite = m.transactions->get(members[3]);
    favourite.state.favorite = 1;
    favourite.state.status = kStatusCleared;
    ASSERT_TRUE(m.transactions->update(favourite));

    using namespace ColumnTag;
    const RowCells::FillOptions options{
        {kName, kFavourite, kEditLock, kDate, kTime, kQuantity, kAmount, kComment, kCategory,
         kPayee, kAccount, kSourceAmount, kDestinationAmount, kBalance, kStatus, kCreated},
        m.store,
        {m.settings, m.currencies, m.accounts, m.categories},
        usd};
    // Each row as depth, kind, id, favourite mark and its texts, in tree order.
    using Text = std::tuple<int32_t, int, int64_t, int64_t, std::string>;
    using Line = std::tuple<int, int64_t, int64_t, int, std::vector<Text>>;
    std::function<void(const Node&, int, std::vector<Line>&)> lines =
        [&](const Node& row, int depth, std::vector<Line>& out) {
            std::vector<Text> texts;
            for (const auto& [tag, cell] : row.textCells)
                texts.emplace_back(tag, cell.kind(), cell.entryId(), cell.icon(), cell.text.str());
            out.emplace_back(depth, row.kind, row.id, row.favorite, std::move(texts));
            for (const auto& child : row.children) lines(*child, depth + 1, out);
        };
    for (int64_t grouping : {0, -2, 1, 4}) {
        for (auto descriptions :
             {Transactions::DescriptionRows::kFlat, Transactions::DescriptionRows::kGrouped}) {
            SCOPED_TRACE(testing::Message() << grouping << " " << static_cast<int>(descriptions));
            auto build = [&](unsigned cores, const RowCells::FillOptions* fill) {
                auto root = registerOf(grouping, descriptions, cores, fill);
                if (!fill)
                    RowCells::Fill(*root, options.visibleTags, options.storage, options.collections,
                                   options.currencyId);
                std::vector<Line> out;
                lines(*root, 0, out);
                return out;
            };
            const auto expected = build(1, nullptr);
            const auto actual = build(4, &options);
            EXPECT_GT(expected.size(), 100u);
            EXPECT_EQ(actual, expected);
        }
    }
}

}  // namespace
}  // namespace moxel
