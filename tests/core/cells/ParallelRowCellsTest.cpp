// Row builds on worker threads, each holding the store's read lock for its whole run, while the
// main thread changes the book under the write lock: the builds write only into their own rows.
// CI runs these tests under ThreadSanitizer.

#include <gtest/gtest.h>

#include <thread>

#include "RowFixture.h"
#include "rows/RowWalk.h"

namespace moxel {
namespace {

using namespace ColumnTag;

class ParallelRowCellsTest : public test::RowFixture {};

// Runs two reader threads against one writer. The edits touch only the comment and the source
// amount, while the filter looks for text from the description, so 11 rows must match whichever
// state of the book a round happens to see.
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
        // Odd rows are transfers with both sides set, even rows have a source alone: row 3 moves 3
        // from bank to wallet, row 4 has no destination.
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
    // Captures by reference and runs on both threads at once, so `ids` and `visible`, complete by
    // now, must stay alive and unchanged until both joins.
    auto build = [&] {
        for (int round = 0; round < 30; ++round) {
            std::this_thread::yield();  // the writer gets its turns
            // One lock spans look-up, fill, filter and sort, so a round sees a single state of the
            // book. The root is declared after the lock and is therefore destroyed before the lock
            // is released.
            const auto lock = m.store->readLock();
            auto root = std::make_shared<Node>(RowKind::kRoot, 0);
            for (int64_t id : ids)
                root->children.push_back(
                    std::make_shared<Node>(m.store->getEntry(EntryType::kTransaction, id)));
            RowCells::Fill(*root, visible, m.store, m.rowCollections(), usd);
            RowCells::ApplyFilter(*root, EntryType::kTransaction, Favourites::kAll, "Payment 1",
                                  [](const std::string& f, std::string_view c) {
                                      return c.find(f) != std::string_view::npos;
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
        // Fifty edits over twenty rows: rows 0 to 9 are changed three times, the rest twice.
        Transaction t = m.transactions->get(ids[static_cast<size_t>(i) % ids.size()]);
        t.setComment("edited " + std::to_string(i));
        t.sourceAmount += 1;
        // EXPECT and not ASSERT, because a fatal failure would return past the joins, and
        // destroying a std::thread that is still joinable ends the process.
        EXPECT_TRUE(m.transactions->update(t));
    }
    first.join();
    second.join();
}

// A long list is filled and matched in ranges on several threads: the cells and the rows shown are
// those of one thread, for rows of every flow under groups, with a row listed twice.
TEST_F(ParallelRowCellsTest, SeveralThreadsFillAndFilterAsOne) {
    const int64_t bank = addAccount("Bank", usd);
    const int64_t wallet = addAccount("Wallet", eur);
    const int64_t food = addCategory("Food");
    std::vector<Node::Ptr> entries;
    for (int i = 0; i < 120; ++i) {
        Transaction t;
        t.description = "Payment " + std::to_string(i);
        t.setComment(i % 7 ? "" : "note");
        t.date = DayTime(19'000 + i / 3, static_cast<uint32_t>(i) * 61'000);
        // The remainder by 3 picks the flow: 0 has a source alone, 1 a destination alone, 2 both.
        if (i % 3 != 1) {
            t.sourceAccountId = bank;
            t.sourceAmount = i * 1.25;
        }
        if (i % 3 != 0) {
            t.destinationAccountId = wallet;
            t.destinationAmount = i * 2.5;
        }
        t.categoryId = i % 2 ? food : 0;
        t.state.favorite = i % 5 == 0;
        const int64_t id = m.transactions->add(t);
        ASSERT_NE(id, 0);
        entries.push_back(std::make_shared<Node>(m.store->getEntry(EntryType::kTransaction, id)));
    }
    auto tree = [&] {
        auto root = std::make_shared<Node>(RowKind::kRoot, 0);
        for (size_t g = 0; g < 4; ++g) {
            auto group = std::make_shared<Node>(RowKind::kGroup, 0);
            group->name = "Group " + std::to_string(g);
            // Rows are dealt out in turn: group 1 gets rows 1, 5, 9 and so on, 30 rows a group.
            for (size_t i = g; i < entries.size(); i += 4) {
                // A copy, so that the two trees share no rows and cells written by one fill cannot
                // show up in the other.
                auto row = std::make_shared<Node>(*entries[i]);
                row->numberCells[kAmount] = static_cast<double>(i) - 50;
                group->children.push_back(row);
            }
            root->children.push_back(group);
        }
        // The same row under two groups: filled once, shown at its first place.
        root->children.back()->children.push_back(root->children.front()->children.front());
        return root;
    };
    const std::set<int> visible = {kName,    kDate,      kTime,    kAmount,   kAccount,
                                   kComment, kCategory,  kCreated, kFavourite, kSourceAmount,
                                   kDestinationAmount,   kEditLock};
    format::Parallelism one;
    one.cores = 1;
    format::Parallelism several;
    several.cores = 4;
    several.minBlocks = 1;

    // Fill takes no such parameter: the setting goes on the store before each call, while
    // ApplyFilter below gets it as its last argument.
    m.store->setParallelism(one);
    auto expected = tree();
    RowCells::Fill(*expected, visible, m.store, m.rowCollections(), usd);
    m.store->setParallelism(several);
    auto actual = tree();
    RowCells::Fill(*actual, visible, m.store, m.rowCollections(), usd);

    auto rowsOf = [](Node& root) {
        std::vector<Node*> rows;
        RowWalk::postOrder(root, [&rows](Node& each) { rows.push_back(&each); });
        return rows;
    };
    const auto want = rowsOf(*expected);
    const auto got = rowsOf(*actual);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i]->favorite, want[i]->favorite);
        // Fatal on a difference, since `w` steps along with the other map and would run past its
        // end.
        ASSERT_EQ(got[i]->textCells.size(), want[i]->textCells.size()) << i;
        auto w = want[i]->textCells.begin();
        for (const auto& [tag, cell] : got[i]->textCells) {
            EXPECT_EQ(tag, w->first);
            EXPECT_EQ(cell.text, w->second.text) << "tag " << tag;
            EXPECT_EQ(cell.entryId(), w->second.entryId());
            EXPECT_EQ(cell.icon(), w->second.icon());
            ++w;
        }
    }

    auto contains = [](const std::string& f, std::string_view c) {
        return c.find(f) != std::string_view::npos;
    };
    // Group name and row id in display order, so the comparison covers which rows match, their
    // group and their place.
    auto shown = [](const Node& root) {
        std::vector<std::pair<std::string, int64_t>> rows;
        for (const auto& group : root.visibleChildren)
            for (const auto& row : group->visibleChildren) rows.emplace_back(group->name, row->id);
        return rows;
    };
    // Ten passes over the same two trees: the cells stay from the one fill, the visible lists are
    // built anew by each filter.
    for (const Favourites favouritesOnly : {Favourites::kAll, Favourites::kOnly}) {
        for (const std::string text : {"Payment 1", "note", "Food", "nothing", ""}) {
            RowCells::ApplyFilter(*expected, EntryType::kTransaction, favouritesOnly, text,
                                  contains, one);
            RowCells::ApplyFilter(*actual, EntryType::kTransaction, favouritesOnly, text, contains,
                                  several);
            EXPECT_EQ(shown(*actual), shown(*expected)) << text << " " << static_cast<int>(favouritesOnly);
            if (text == "Payment 1" && favouritesOnly == Favourites::kAll) {
                // 1 + 10 + 20 rows. The fixed number matters because two empty results would also
                // be equal. The row listed twice is "Payment 0", which does not match and so adds
                // nothing.
                EXPECT_EQ(shown(*actual).size(), 31u);  // 1, 10 to 19, 100 to 119
            }
        }
    }
}

}  // namespace
}  // namespace moxel
