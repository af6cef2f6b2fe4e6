// Row builds on worker threads, each holding the store's read lock for its whole run, while the
// main thread changes the book under the write lock: the builds write only into their own rows.
// CI runs these tests under ThreadSanitizer.

#include <gtest/gtest.h>

#include <thread>

#include "RowFixture.h"

namespace moxel {
namespace {

using namespace ColumnTag;

class ParallelRowCellsTest : public test::RowFixture {};

TEST_F(ParallelRowCellsTest, FillAndFilterWhileTheBookChanges) {
    const int64_t bank = addAccount("Bank", usd);
    const int64_t wallet = addAccount("Wallet", eur);
    const int64_t food = addCategory("Food");
    std::vector<int64_t> ids;
    for (int i = 0; i < 20; ++i) {
        Transaction t;
        t.description = "Payment " + std::to_string(i);
        t.sourceAccountId = bank;
        t.sourceAmount = i;
        if (i % 2) {
            t.destinationAccountId = wallet;
            t.destinationAmount = i;
        }
        t.categoryId = food;
        ids.push_back(m.transactions->add(t));
        ASSERT_NE(ids.back(), 0);
    }
    const std::set<int> visible = {kName,     kDate,     kAmount,    kAccount, kSourceAmount,
                                   kCategory, kEditLock, kFavourite, kUser,    kCreated};
    auto build = [&] {
        for (int round = 0; round < 30; ++round) {
            std::this_thread::yield();  // the writer gets its turns
            const auto lock = m.store->readLock();
            auto root = std::make_shared<Node>(RowKind::kRoot, 0);
            for (int64_t id : ids)
                root->children.push_back(
                    std::make_shared<Node>(m.store->getEntry(EntryType::kTransaction, id)));
            RowCells::Fill(*root, visible, m.store, usd);
            RowCells::ApplyFilter(*root, EntryType::kTransaction, Favourites::kAll, "Payment 1",
                                  [](const std::string& f, const std::string& c) {
                                      return c.find(f) != std::string::npos;
                                  });
            RowCells::SortVisibleByColumn(*root, kAmount, SortOrder::kAscending,
                                          test::compareFolded);
            EXPECT_EQ(root->visibleChildren.size(), 11u);  // 1 and 10 to 19
        }
    };
    std::thread first(build);
    std::thread second(build);
    // Every change takes the store's write lock itself.
    for (int i = 0; i < 50; ++i) {
        Transaction t = m.transactions->get(ids[static_cast<size_t>(i) % ids.size()]);
        t.comment = "edited " + std::to_string(i);
        t.sourceAmount += 1;
        EXPECT_TRUE(m.transactions->update(t));
    }
    first.join();
    second.join();
}

}  // namespace
}  // namespace moxel
