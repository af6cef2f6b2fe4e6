#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "rows/Node.h"

namespace moxel {
namespace {

Node::Children rowsNumbered(int count) {
    Node::Children rows;
    for (int i = 0; i < count; ++i) rows.push_back(std::make_shared<Node>(RowKind::kGroup, i));
    return rows;
}

std::vector<int64_t> idsOf(const Node::Children& rows) {
    std::vector<int64_t> ids;
    for (const auto& row : rows) ids.push_back(row->id);
    return ids;
}

// A list made in one go lies in order, link after link, but where one slab ends and the next
// begins; the heap would have put each link wherever it had room.
TEST(ListMemory, AListMadeInOneGoLiesInOrder) {
    const Node::Children rows = rowsNumbered(10000);
    size_t apart = 0;
    const char* last = nullptr;
    for (const auto& row : rows) {
        const char* at = reinterpret_cast<const char*>(&row);
        if (last && (at < last || at - last > 64))
            ++apart;
        last = at;
    }
    EXPECT_LT(apart, 40u);  // about one slab in 500 links
}

// The lists share one stateless allocator: links move between lists, whichever thread made
// them, and every list operation keeps its rows.
TEST(ListMemory, ListsSpliceSortSwapAndMoveTheirLinks) {
    Node::Children first = rowsNumbered(5);
    Node::Children second;
    std::thread([&] { second = rowsNumbered(3); }).join();
    first.splice(first.begin(), second, std::next(second.begin()));
    EXPECT_EQ(idsOf(first), (std::vector<int64_t>{1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(idsOf(second), (std::vector<int64_t>{0, 2}));
    first.sort([](const Node::Ptr& a, const Node::Ptr& b) { return a->id > b->id; });
    EXPECT_EQ(idsOf(first), (std::vector<int64_t>{4, 3, 2, 1, 1, 0}));
    first.swap(second);
    EXPECT_EQ(idsOf(first), (std::vector<int64_t>{0, 2}));
    Node::Children moved = std::move(second);
    EXPECT_EQ(moved.size(), 6u);
    first.merge(moved, [](const Node::Ptr& a, const Node::Ptr& b) { return a->id < b->id; });
    EXPECT_EQ(first.size(), 8u);
}

// Lists made on workers and freed on other threads, some while their makers still take from
// the same slabs: once every list and every worker is gone, so are the workers' slabs.
TEST(ParallelListMemory, LinksFreedOnOtherThreadsFreeTheirSlabs) {
    rowsNumbered(1);  // the main thread's own slab, held from now on
    const size_t before = ListMemory::slabsHeld();
    std::mutex guard;
    std::vector<Node::Children> made;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int k = 0; k < 20; ++k) {
                Node::Children rows = rowsNumbered(1000 + w);
                const std::lock_guard<std::mutex> lock(guard);
                made.push_back(std::move(rows));
            }
        });
    for (int k = 0; k < 40;) {
        Node::Children taken;
        {
            const std::lock_guard<std::mutex> lock(guard);
            if (made.empty())
                continue;
            taken = std::move(made.back());
            made.pop_back();
        }
        EXPECT_GE(taken.size(), 1000u);
        ++k;
    }
    for (auto& worker : workers) worker.join();
    EXPECT_GT(ListMemory::slabsHeld(), before);
    std::thread freer([&] { made.clear(); });
    freer.join();
    EXPECT_EQ(ListMemory::slabsHeld(), before);
}

}  // namespace
}  // namespace moxel
