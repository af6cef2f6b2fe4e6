// The store's sorted table must read as a std::map through every change: appends, inserts and
// erases anywhere (which split, join and drop chunks), bulk fills, copies, moves and swaps.

#include "base/ChunkedMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace moxel {
namespace {

using Table = ChunkedMap<int64_t, int64_t>;
using Reference = std::map<int64_t, int64_t>;
// Signed, so that key arithmetic such as kChunk * 10 - 3 stays in int64_t.
constexpr int64_t kChunk = static_cast<int64_t>(Table::kChunk);

// Every way of reading the table gives what the reference gives; `probes` keys are looked up,
// present or not.
void expectSame(const Table& table, const Reference& reference, const std::string& what,
                const std::vector<int64_t>& probes = {}) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its next
    // change.
    ASSERT_EQ(table.size(), reference.size()) << what;
    EXPECT_EQ(table.empty(), reference.empty()) << what;
    // With both ends given, std::equal also fails when one side runs out first, so a walk that
    // stops early is caught even if size() is right.
    ASSERT_TRUE(std::equal(table.begin(), table.end(), reference.begin(), reference.end(),
                           [](const auto& a, const auto& b) {
                               return a.first == b.first && a.second == b.second;
                           }))
        << what;
    EXPECT_TRUE(std::equal(table.rbegin(), table.rend(), reference.rbegin(), reference.rend(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }))
        << what;
    EXPECT_EQ(std::distance(table.begin(), table.end()),
              static_cast<std::ptrdiff_t>(reference.size()))
        << what;
    // Chunk by chunk, as a pass split between threads reads it.
    std::vector<int64_t> byChunks;
    for (size_t c = 0; c < table.chunkCount(); ++c) {
        // Equal starts would mean an empty chunk, and the table must not keep any.
        EXPECT_FALSE(table.chunkBegin(c) == table.chunkBegin(c + 1)) << what << " chunk " << c;
        for (auto it = table.chunkBegin(c); it != table.chunkBegin(c + 1); ++it)
            byChunks.push_back(it->first);
    }
    // The start of the chunk after the last is end(), which is what lets the loop above use
    // chunkBegin(c + 1) as its limit every time.
    EXPECT_TRUE(table.chunkBegin(table.chunkCount()) == table.end()) << what;
    std::vector<int64_t> keys;
    for (const auto& [key, value] : reference) keys.push_back(key);
    EXPECT_EQ(byChunks, keys) << what;
    for (int64_t key : probes) {
        auto found = table.find(key);
        auto expected = reference.find(key);
        // Both sides must agree on whether the key is there before either iterator is
        // dereferenced.
        ASSERT_EQ(found == table.end(), expected == reference.end()) << what << " find " << key;
        EXPECT_EQ(table.count(key), reference.count(key)) << what;
        if (expected != reference.end()) {
            EXPECT_EQ(found->second, expected->second) << what;
            EXPECT_EQ(table.at(key), expected->second) << what;
        } else {
            EXPECT_THROW(table.at(key), std::out_of_range) << what << " at " << key;
        }
        auto lower = table.lower_bound(key);
        auto expectedLower = reference.lower_bound(key);
        ASSERT_EQ(lower == table.end(), expectedLower == reference.end()) << what << " " << key;
        if (expectedLower != reference.end()) {
            EXPECT_EQ(lower->first, expectedLower->first);
        }
        auto upper = table.upper_bound(key);
        auto expectedUpper = reference.upper_bound(key);
        ASSERT_EQ(upper == table.end(), expectedUpper == reference.end()) << what << " " << key;
        if (expectedUpper != reference.end()) {
            EXPECT_EQ(upper->first, expectedUpper->first);
        }
        // Stepping back from the bound has to work from end() and from the first item of a chunk,
        // where the previous item lies in another chunk.
        if (upper != table.begin()) {
            EXPECT_EQ(std::prev(upper)->first, std::prev(expectedUpper)->first) << what;
        }
    }
}

// Gives each key with its two neighbours, so lookups hit, fall just short and go just past. The
// list starts with 3 probes and grows by 3 a key, so it stops after 1000 keys to keep big tables
// quick to check. The key after the last one is added regardless, so a search past the end is
// tried even then.
std::vector<int64_t> probesAround(const Reference& reference) {
    std::vector<int64_t> probes{-1, 0, 1};
    for (const auto& [key, value] : reference) {
        if (probes.size() > 3000) break;
        probes.push_back(key - 1);
        probes.push_back(key);
        probes.push_back(key + 1);
    }
    if (!reference.empty()) probes.push_back(reference.rbegin()->first + 1);
    return probes;
}

// One named change, made alike to the table and to the reference. The name appears in the failure
// messages.
struct Step {
    const char* what;
    void (*apply)(Table&, Reference&);
};

// Each step changes both and is checked; the steps build on each other.
const Step kSteps[] = {
    {"appends across several chunks",
     [](Table& t, Reference& r) {
         // Keys go up in tens, leaving gaps for the later steps to insert into.
         for (int64_t k = 0; k < 3 * kChunk + 17; ++k) {
             t.emplace(k * 10, k);
             r.emplace(k * 10, k);
         }
     }},
    {"inserts into a full chunk split it",
     [](Table& t, Reference& r) {
         // Keys 15, 25 and so on up to 395 fall between the keys already there, near the front of
         // the table.
         for (int64_t k = 1; k < 40; ++k) {
             t.emplace(k * 10 + 5, -k);
             r.emplace(k * 10 + 5, -k);
         }
     }},
    {"an insert below every key and one between two chunks",
     [](Table& t, Reference& r) {
         t.emplace(-50, 1);
         r.emplace(-50, 1);
         const int64_t between = kChunk * 10 - 3;  // after the first chunk's last key
         t.emplace(between, 2);
         r.emplace(between, 2);
     }},
    {"an existing key is not replaced by emplace, and operator[] writes in place",
     [](Table& t, Reference& r) {
         // Key 100 came from the first step with the value 10; the refused emplace must leave it
         // alone.
         EXPECT_FALSE(t.emplace(100, 99).second);
         EXPECT_FALSE(r.emplace(100, 99).second);
         t[100] = 7;
         r[100] = 7;
         // A missing key starts at 0, so this leaves 3.
         t[101] += 3;  // a new key through operator[]
         r[101] += 3;
         t.insert({102, 8});
         r.insert({102, 8});
     }},
    {"erasing the first of a chunk, and a whole chunk",
     [](Table& t, Reference& r) {
         const int64_t first = kChunk * 10;  // a chunk's first key at the start
         EXPECT_EQ(t.erase(first), r.erase(first));
         // The key has just gone, so a second erase reports nothing removed.
         EXPECT_EQ(t.erase(first), 0u);
         // Takes away the last kChunk + 17 of the keys appended in the first step.
         for (int64_t k = 2 * kChunk; k < 3 * kChunk + 17; ++k) {
             EXPECT_EQ(t.erase(k * 10), r.erase(k * 10));
         }
     }},
    {"erases through iterators, which return the next item",
     [](Table& t, Reference& r) {
         auto it = t.lower_bound(200);
         auto expected = r.lower_bound(200);
         while (it != t.end() && it->first < 2000) {
             // The iterator moves on by the value erase returns. An increment as well would skip
             // every other item.
             it = t.erase(it);
             expected = r.erase(expected);
             ASSERT_EQ(it == t.end(), expected == r.end());
             if (it != t.end()) {
                 ASSERT_EQ(it->first, expected->first);
             }
         }
     }},
    {"erasing until chunks join",
     [](Table& t, Reference& r) {
         for (int64_t k = 3000; k < kChunk * 10 + 500; k += 10) {
             t.erase(k);
             r.erase(k);
         }
     }},
    {"random inserts and erases anywhere",
     [](Table& t, Reference& r) {
         // The fixed seed gives the same sequence on each run, so a failure can be repeated.
         std::mt19937 random(11);
         for (int i = 0; i < 20000; ++i) {
             // Keys run from -100 to 7899. The cast comes before the subtraction, since the
             // generator's unsigned result would otherwise wrap instead of going negative.
             const int64_t key = static_cast<int64_t>(random() % 8000) - 100;
             if (random() % 3 == 0) {
                 EXPECT_EQ(t.erase(key), r.erase(key));
             } else {
                 // Two draws in three insert. The returned flags must agree on whether the key was
                 // new, as many keys come up again.
                 EXPECT_EQ(t.emplace(key, i).second, r.emplace(key, i).second);
             }
         }
     }},
    {"erasing everything from the back",
     [](Table& t, Reference& r) {
         // The loop asks the reference alone, so it relies on both holding the same number of
         // items; std::prev on an empty table would be invalid.
         while (!r.empty()) {
             t.erase(std::prev(t.end()));
             r.erase(std::prev(r.end()));
         }
     }},
    {"appends into an emptied table",
     [](Table& t, Reference& r) {
         // One item more than a chunk holds, so the table has to start a second chunk after being
         // emptied.
         for (int64_t k = 0; k < kChunk + 1; ++k) {
             t.emplace_hint(t.end(), k, k);
             r.emplace_hint(r.end(), k, k);
         }
     }},
};

TEST(ChunkedMapTest, ReadsAsAStdMapThroughEveryKindOfChange) {
    Table table;
    Reference reference;
    expectSame(table, reference, "empty", {0, 5});
    // The order in kSteps matters: later steps use keys and gaps left by earlier ones, such as key
    // 100 or the emptied table at the end.
    for (const Step& step : kSteps) {
        step.apply(table, reference);
        expectSame(table, reference, step.what, probesAround(reference));
    }
}

TEST(ChunkedMapTest, AFillInPiecesMatchesTheSameItemsInserted) {
    // Nothing, one item, exactly one full chunk, one item over, and five chunks with the last
    // three items short.
    for (size_t n : {size_t{0}, size_t{1}, Table::kChunk, Table::kChunk + 1, 5 * Table::kChunk - 3}) {
        Table table;
        table.emplace(-1, -1);  // replaced by the fill
        // Chunks filled out of order, one at a time, as threads would.
        table.assignSorted(
            n,
            [](size_t chunks, const auto& fill) {
                // Each call covers the half-open range from c to c + 1. The test-then-decrement
                // suits an unsigned counter: 3 chunks give 2, 1, 0, and 0 chunks give no call.
                for (size_t c = chunks; c-- > 0;) fill(c, c + 1);
            },
            [&](size_t chunkBegin, size_t chunkEnd, const auto& put) {
                // Turns a range of chunks into a range of items. The minimum stops the last chunk
                // at n: with kChunk + 1 items, chunk 1 puts just the item at index kChunk.
                for (size_t i = chunkBegin * Table::kChunk;
                     i < std::min(n, chunkEnd * Table::kChunk); ++i)
                    put(i, static_cast<int64_t>(i) * 3, static_cast<int64_t>(i));
            });
        Reference reference;
        for (size_t i = 0; i < n; ++i) reference.emplace(static_cast<int64_t>(i) * 3, i);
        const std::string what = "filled with " + std::to_string(n);
        expectSame(table, reference, what, probesAround(reference));
        // Edits after a fill split its full chunks.
        table.emplace(4, 4);
        reference.emplace(4, 4);
        // For two or more items this key is above all the others, so it is an append; for fewer it
        // goes in below the 4 just added.
        table.emplace(static_cast<int64_t>(n) * 3, 0);
        reference.emplace(static_cast<int64_t>(n) * 3, 0);
        expectSame(table, reference, what + " and edited", probesAround(reference));
    }
}

TEST(ChunkedMapTest, CopiesMovesAndSwapsKeepTheirOwnItems) {
    // Shared pointers as values give the table items that need real copying and destroying, which
    // plain integers would not show.
    ChunkedMap<int64_t, std::shared_ptr<int>> table;
    for (int k = 0; k < 2 * static_cast<int>(kChunk); ++k) table.emplace(k, std::make_shared<int>(k));
    auto copy = table;
    copy.erase(5);
    // Dropping the copy's pointers must leave the original's references alive, which the reads
    // below confirm.
    copy.clear();
    EXPECT_EQ(table.size(), 2 * Table::kChunk);
    EXPECT_EQ(*table.at(5), 5);
    // Shared pointers compare by address, so equal tables must hold the very same objects, not
    // equal numbers.
    EXPECT_EQ(table, decltype(table)(table));

    auto moved = std::move(table);
    EXPECT_TRUE(table.empty());  // NOLINT: a moved-from table is empty and still usable
    table.emplace(1, nullptr);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(moved.size(), 2 * Table::kChunk);
    // The small table and the full one change places, so the last value, 2 * kChunk - 1, is now
    // found through the other name.
    moved.swap(table);
    EXPECT_EQ(moved.size(), 1u);
    EXPECT_EQ(*table.rbegin()->second, 2 * static_cast<int>(kChunk) - 1);
    table = decltype(table)();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.begin(), table.end());
}

}  // namespace
}  // namespace moxel
