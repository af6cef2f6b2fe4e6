// The kept indexes' table of a value per id: built in id order, then changed as the store hands
// out new ids (appended) and merges bring older ones (kept beside), it reads what was set. A
// table built in one pass takes new ids without moving what it holds: on a large book a move
// copies the whole array on the thread storing the change.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/IdTable.h"

namespace moxel {
namespace {

using Table = IdTable<int64_t>;

// A table of the ids 10, 20, ... (count of them), each valued its id plus one.
Table built(size_t count) {
    Table::Slots slots = Table::sized(count);
    for (size_t i = 0; i < count; ++i) {
        const auto id = static_cast<int64_t>(10 * (i + 1));
        slots[i] = {id, id + 1};
    }
    Table table;
    table.assign(std::move(slots));
    return table;
}

TEST(IdTableTest, BuiltTableTakesNewIdsWithoutMovingWhatItHolds) {
    for (size_t count : {size_t{1}, size_t{1000}, size_t{300'000}}) {
        SCOPED_TRACE(count);
        Table table = built(count);
        const int64_t* first = table.find(10);
        ASSERT_NE(first, nullptr);
        const auto last = static_cast<int64_t>(10 * count);
        // As many new ids as the table was built with, each after the last.
        for (size_t i = 1; i <= count; ++i) table.at(last + static_cast<int64_t>(i)) = -1;
        EXPECT_EQ(table.find(10), first);
        EXPECT_EQ(*table.find(10), 11);
        EXPECT_EQ(*table.find(last), last + 1);
        EXPECT_EQ(*table.find(last + static_cast<int64_t>(count)), -1);
    }
}

TEST(IdTableTest, ReadsWhatWasSetWhateverTheOrderOfIds) {
    Table table = built(100);  // 10 .. 1000
    table.at(1005) = 7;        // a new id, appended
    table.at(15) = 8;          // between built ids: a merged change of an older one
    table.at(5) = 9;           // before the first
    table.at(20) = 21 * 2;     // a built one, changed
    struct Case {
        int64_t id;
        bool set;
        int64_t value;
    };
    const std::vector<Case> cases = {{10, true, 11},  {20, true, 42}, {1000, true, 1001},
                                     {1005, true, 7}, {15, true, 8},  {5, true, 9},
                                     {25, false, 0},  {0, false, 0},  {2000, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const int64_t* value = table.find(c.id);
        ASSERT_EQ(value != nullptr, c.set);
        if (value) {
            EXPECT_EQ(*value, c.value);
        }
    }
    // at() of an id never set makes it read as T{}.
    EXPECT_EQ(table.at(25), 0);
    EXPECT_NE(table.find(25), nullptr);
    table.clear();
    EXPECT_EQ(table.find(10), nullptr);
    EXPECT_EQ(table.find(1005), nullptr);
}

}  // namespace
}  // namespace moxel
