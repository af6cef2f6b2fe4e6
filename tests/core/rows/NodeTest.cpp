#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rows/Node.h"

namespace moxel {
namespace {

TEST(NodeTest, RowOfItsOwnKindStartsEmpty) {
    auto row = std::make_shared<Node>(RowKind::kRoot, 0);
    EXPECT_EQ(row->kind, 0);
    EXPECT_EQ(row->id, 0);
    EXPECT_TRUE(row->name.empty());
    EXPECT_EQ(row->unchecked, 0);
    EXPECT_EQ(row->favorite, 0);
    EXPECT_EQ(row->parent, nullptr);
    EXPECT_EQ(row->entry, nullptr);
    EXPECT_TRUE(row->numberCells.empty());
    EXPECT_TRUE(row->pairCells.empty());
    EXPECT_TRUE(row->textCells.empty());
    EXPECT_TRUE(row->children.empty());
    EXPECT_TRUE(row->visibleChildren.empty());

    Node group(-6, 42);
    EXPECT_EQ(group.kind, -6);
    EXPECT_EQ(group.id, 42);
}

TEST(NodeTest, RowForAnEntryTakesItsTypeAndIdAndSharesIt) {
    auto category = std::make_shared<Storage::Entry>();
    auto block = std::make_shared<Storage::Block>();
    block->setEntryType(406);
    category->addVersion(block);
    category->setId(100000);
    {
        Node row(category);
        EXPECT_EQ(row.kind, 406);
        EXPECT_EQ(row.id, 100000);
        EXPECT_EQ(row.entry, category);
        EXPECT_EQ(category.use_count(), 2);
        EXPECT_TRUE(row.name.empty());
        EXPECT_TRUE(row.numberCells.empty());
        EXPECT_TRUE(row.children.empty());
    }
    EXPECT_EQ(category.use_count(), 1);  // releasing the row leaves the entry to its owner

    Node none(std::shared_ptr<Storage::Entry>{});
    EXPECT_EQ(none.kind, RowKind::kRoot);
    EXPECT_EQ(none.entry, nullptr);
}

TEST(NodeTest, CellMapsAreIndependentPerTagAndCopyWhole) {
    Node row(3, 0);
    EXPECT_EQ(row.numberCells[403], 0.0);  // reading a missing cell creates it with 0
    EXPECT_EQ(row.numberCells.size(), 1u);

    row.numberCells[403] = 12.5;
    row.textCells[403] = TextCell{TextCell::kEntry, 9, 4, "Food"};
    row.pairCells[24300] = {1.0, 2.0};
    row.textCells.erase(403);
    EXPECT_EQ(row.numberCells.at(403), 12.5);  // the number outlives the text of its tag
    row.numberCells[403] = 1.0;
    row.textCells[403] = TextCell{};
    EXPECT_EQ(row.textCells.at(403).kind(), TextCell::kPlain);
    EXPECT_EQ(row.textCells.at(403).entryId(), 0);
    EXPECT_EQ(row.numberCells.at(403), 1.0);

    row.numberCells[9] = 3.0;
    Node other(3, 1);
    other.numberCells = row.numberCells;
    EXPECT_EQ(other.numberCells, row.numberCells);
    // Walked in ascending tag order.
    EXPECT_EQ(other.numberCells.begin()->first, 9);
}

TEST(NodeTest, CellsWalkInTagOrderAndKeepTheirValuesWhereTheyAre) {
    Node row(RowKind::kRoot, 0);
    double& first = row.numberCells[50];
    TextCell& text = row.textCells[7];
    text.text = "a text longer than the short-string buffer";
    for (int32_t tag : {9, -3, 120, 0, 51, 8, 2000, -40, 60, 1}) {
        row.numberCells[tag] = tag;
        row.textCells[tag].text = std::to_string(tag);
    }
    first = 1.5;  // still the value under its tag after ten cells were added before and after it
    EXPECT_EQ(row.numberCells.at(50), 1.5);
    EXPECT_EQ(&row.textCells.at(7), &text);
    std::vector<int32_t> tags;
    for (const auto& [tag, value] : row.numberCells) tags.push_back(tag);
    EXPECT_EQ(tags, (std::vector<int32_t>{-40, -3, 0, 1, 8, 9, 50, 51, 60, 120, 2000}));
    EXPECT_EQ(std::prev(row.numberCells.end())->first, 2000);
    EXPECT_EQ(row.numberCells.lower_bound(10)->first, 50);

    // Erasing many cells gathers the others; what is left reads as before, also in a copy.
    for (int round = 0; round < 20; ++round) {
        row.textCells.erase(9);
        row.textCells[9].text = "again " + std::to_string(round);
    }
    EXPECT_EQ(row.textCells.erase(12345), 0u);
    EXPECT_EQ(row.textCells.size(), 11u);
    EXPECT_EQ(row.textCells.at(9).text, "again 19");
    EXPECT_EQ(row.textCells.at(7).text, "a text longer than the short-string buffer");
    Node copy = row;
    EXPECT_EQ(copy.textCells.size(), row.textCells.size());
    EXPECT_EQ(copy.numberCells, row.numberCells);
    for (const auto& [tag, cell] : row.textCells) EXPECT_EQ(copy.textCells.at(tag).text, cell.text);
    EXPECT_THROW(static_cast<void>(copy.numberCells.at(4)), std::out_of_range);
}

// A row's values lie in blocks that never move, each new block as large as all before it; a key
// names its value by a slot counted over the blocks. Every value reads back under its own tag
// however many blocks the cells grew into, in whatever order they were added, after erases, when
// they were gathered into one block again, copied or moved.
TEST(NodeTest, CellsOverManyBlocksReadTheirOwnValues) {
    struct Case {
        int cells;
        int stride;      // tags are (i * stride) % kTags: ascending, descending or scattered
        int eraseEvery;  // then every such cell is erased (0: none)
    };
    constexpr int kTags = 1009;
    const Case cases[] = {{3, 1, 0},    {40, 1, 0},   {40, -1, 0},  {200, 37, 0},
                          {200, 37, 2}, {500, 11, 3}, {100, 13, 1}, {1, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cells << " cells, stride " << c.stride);
        NodeCells<double> cells;
        NodeCells<TextCell> texts;
        std::map<int32_t, double> expected;
        std::map<int32_t, const double*> places;
        std::map<int32_t, const TextCell*> textPlaces;
        for (int i = 0; i < c.cells; ++i) {
            const int32_t tag = ((i * c.stride) % kTags + kTags) % kTags - 300;
            const double value = tag * 1.5 + 0.25;
            cells[tag] = value;
            texts[tag].text = "text of " + std::to_string(tag) + " past the short buffer";
            expected[tag] = value;
            places[tag] = &cells.at(tag);
            textPlaces[tag] = &texts.at(tag);
        }
        ASSERT_EQ(cells.size(), expected.size());
        auto readsAsExpected = [&](const NodeCells<double>& numbers,
                                   const NodeCells<TextCell>& words) {
            ASSERT_EQ(numbers.size(), expected.size());
            ASSERT_EQ(words.size(), expected.size());
            auto want = expected.begin();
            for (const auto& [tag, value] : numbers) {
                EXPECT_EQ(tag, want->first);
                EXPECT_EQ(value, want->second);
                EXPECT_EQ(words.at(tag).text,
                          "text of " + std::to_string(tag) + " past the short buffer");
                ++want;
            }
            for (const auto& [tag, value] : expected) {
                ASSERT_NE(numbers.get(tag), nullptr);
                EXPECT_EQ(*numbers.get(tag), value);
                EXPECT_EQ(numbers.find(tag)->second, value);
            }
        };
        readsAsExpected(cells, texts);
        // Added one by one, the cells kept every value where it was made.
        for (const auto& [tag, place] : places) EXPECT_EQ(&cells.at(tag), place);
        for (const auto& [tag, place] : textPlaces) EXPECT_EQ(&texts.at(tag), place);

        if (c.eraseEvery > 0) {
            int k = 0;
            for (auto it = expected.begin(); it != expected.end();) {
                if (k++ % c.eraseEvery == 0) {
                    EXPECT_EQ(cells.erase(it->first), 1u);
                    EXPECT_EQ(texts.erase(it->first), 1u);
                    it = expected.erase(it);
                } else {
                    ++it;
                }
            }
            readsAsExpected(cells, texts);
            // Cells added after the erases still go to their places.
            for (int32_t tag : {-1000, 5000, 17}) {
                cells[tag] = tag + 0.5;
                texts[tag].text = "text of " + std::to_string(tag) + " past the short buffer";
                expected[tag] = tag + 0.5;
            }
            readsAsExpected(cells, texts);
        }
        const NodeCells<double> copy = cells;
        const NodeCells<TextCell> textCopy = texts;
        EXPECT_EQ(copy, cells);
        readsAsExpected(copy, textCopy);
        NodeCells<double> moved = std::move(cells);
        NodeCells<TextCell> movedTexts = std::move(texts);
        readsAsExpected(moved, movedTexts);
    }
}

// A cell costs its value and a key of a tag and a slot: a long register holds some thirty cells
// on each of a few hundred thousand rows.
TEST(NodeTest, ACellCostsItsValueAndAKeyOfEightBytes) {
    EXPECT_EQ(NodeCells<double>::kBytesPerCell, sizeof(double) + 8);
    EXPECT_EQ(NodeCells<TextCell>::kBytesPerCell, sizeof(TextCell) + 8);
    EXPECT_EQ((NodeCells<std::pair<double, double>>::kBytesPerCell),
              sizeof(std::pair<double, double>) + 8);
}

TEST(NodeTest, CellsGivenMemoryReadAsHeapCellsAndOutliveItsOtherUsers) {
    // Room for a few cells only: the rest come from the heap, as do all after the seal.
    auto memory = std::make_shared<CellMemory>(10 * NodeCells<TextCell>::kBytesPerCell);
    Node row(RowKind::kRoot, 0);
    row.textCells.useMemory(memory);
    Node plain(RowKind::kRoot, 0);
    auto fill = [](Node& r, int from, int to) {
        for (int tag = from; tag < to; ++tag)
            r.textCells[tag * 7 % 40].text = "cell text past the short buffer " + std::to_string(tag);
    };
    fill(row, 0, 20);
    fill(plain, 0, 20);
    memory->seal();
    memory.reset();  // the cells hold the last share
    fill(row, 20, 40);
    fill(plain, 20, 40);
    for (int round = 0; round < 30; ++round) {
        row.textCells.erase(round);
        plain.textCells.erase(round);
    }
    ASSERT_EQ(row.textCells.size(), plain.textCells.size());
    for (const auto& [tag, cell] : plain.textCells) EXPECT_EQ(row.textCells.at(tag).text, cell.text);

    // Moved, swapped and copied, the cells keep their texts; moved from, they take the heap.
    Node moved(RowKind::kRoot, 0);
    moved.textCells = std::move(row.textCells);
    row.textCells[3].text = "after the move";
    Node copy = moved;
    moved.textCells.swap(row.textCells);
    EXPECT_EQ(row.textCells.size(), plain.textCells.size());
    for (const auto& [tag, cell] : plain.textCells) {
        EXPECT_EQ(row.textCells.at(tag).text, cell.text);
        EXPECT_EQ(copy.textCells.at(tag).text, cell.text);
    }
    EXPECT_EQ(moved.textCells.at(3).text, "after the move");

    // Cells that hold something take no memory.
    auto more = std::make_shared<CellMemory>(4096);
    moved.textCells.useMemory(more);
    EXPECT_EQ(more.use_count(), 1);
}

TEST(NodeTest, CellsAddedWithAHintReadAsCellsAddedByTag) {
    // In tag order at the end, out of order, at a tag already held, and with a hint not at the end.
    const std::vector<std::pair<int32_t, double>> adds = {
        {3, 1.0}, {8, 2.0}, {20, 3.0}, {5, 4.0}, {20, 5.0}, {1, 6.0}, {30, 7.0}, {30, 8.0}};
    NodeCells<double> hinted;
    NodeCells<double> plain;
    for (const auto& [tag, value] : adds) {
        const auto it = hinted.emplace_hint(hinted.end(), tag, value);
        EXPECT_EQ(it->first, tag);
        plain.try_emplace(tag, value);
    }
    hinted.emplace_hint(hinted.begin(), 9, 9.0);
    plain.try_emplace(9, 9.0);
    EXPECT_EQ(hinted, plain);
    std::vector<int32_t> tags;
    for (const auto& [tag, value] : hinted) tags.push_back(tag);
    EXPECT_EQ(tags, (std::vector<int32_t>{1, 3, 5, 8, 9, 20, 30}));
    EXPECT_EQ(hinted.at(20), 3.0);  // a held tag keeps its value
}

TEST(NodeTest, CellsAppendedInOneGoReadAsCellsAddedByTag) {
    using Cells = std::vector<std::pair<int32_t, double>>;
    struct Case {
        Cells held, appended;
    };
    const Case cases[] = {
        {{}, {{3, 1.0}, {8, 2.0}, {20, 3.0}}},             // an empty set, ascending
        {{{1, 9.0}}, {{3, 1.0}, {8, 2.0}}},                // past every held tag
        {{{5, 9.0}}, {{3, 1.0}, {8, 2.0}}},                // below a held tag
        {{}, {{8, 2.0}, {3, 1.0}, {8, 5.0}}},              // out of order, a tag twice
        {{{3, 9.0}}, {{3, 1.0}, {4, 2.0}}},                // a held tag keeps its value
        {{}, {}},
    };
    for (const Case& c : cases) {
        NodeCells<double> appended;
        NodeCells<double> plain;
        for (const auto& [tag, value] : c.held) {
            appended.try_emplace(tag, value);
            plain.try_emplace(tag, value);
        }
        const double* first = c.held.empty() ? nullptr : &appended.at(c.held.front().first);
        appended.appendSorted(c.appended.data(), c.appended.size(), 4);
        for (const auto& [tag, value] : c.appended) plain.try_emplace(tag, value);
        EXPECT_EQ(appended, plain);
        if (first) {  // values stay where they are
            EXPECT_EQ(first, &appended.at(c.held.front().first));
        }
        appended.try_emplace(2, 7.0);  // later cells still go to their place
        plain.try_emplace(2, 7.0);
        EXPECT_EQ(appended, plain);
    }
}

TEST(NodeTest, RowsMadeInMemoryKeepItUntilTheLastIsFreed) {
    auto memory = std::make_shared<CellMemory>(4096);
    const std::weak_ptr<CellMemory> watched = memory;
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    for (int64_t id : {1, 2, 3}) {
        auto row = std::allocate_shared<Node>(SharedCellAllocator<Node>(memory), 45, id);
        row->numberCells.useMemory(memory);
        row->numberCells[7] = static_cast<double>(id);
        root->children.push_back(row);
    }
    // Past its room, a row comes from the heap and reads the same.
    auto small = std::make_shared<CellMemory>(16);
    auto fromHeap = std::allocate_shared<Node>(SharedCellAllocator<Node>(small), 45, 9);
    EXPECT_FALSE(small->holds(fromHeap.get()));
    EXPECT_TRUE(memory->holds(root->children.front().get()));
    memory->seal();
    memory.reset();

    // A row handed out keeps the memory after the tree and its builder let go.
    std::shared_ptr<Node> kept = *std::next(root->children.begin());
    root.reset();
    ASSERT_FALSE(watched.expired());
    EXPECT_EQ(kept->id, 2);
    EXPECT_EQ(kept->numberCells.at(7), 2.0);
    kept.reset();
    EXPECT_TRUE(watched.expired());
}

// Freed memory is kept for the next fills by the part of it that was written: a fill reserves
// room for its longest rows and writes a fraction of it, so that three lists' worth of large,
// barely written pieces are all there for the next three fills.
TEST(NodeTest, FreedCellMemoryIsKeptByWhatWasWritten) {
    constexpr size_t kPiece = size_t{300} << 20;
    constexpr size_t kLargePage = size_t{2} << 20;
    const size_t before = CellMemory::keptBytes();
    {
        std::vector<std::shared_ptr<CellMemory>> pieces;
        for (int i = 0; i < 3; ++i) {
            pieces.push_back(std::make_shared<CellMemory>(kPiece));
            auto* start = static_cast<char*>(pieces.back()->take(kLargePage + 1, 8));
            ASSERT_NE(start, nullptr);
            start[0] = 1;
        }
    }
    // Each counts the two large pages it handed out, not the 300 MiB it reserved.
    EXPECT_EQ(CellMemory::keptBytes(), before + 3 * 2 * kLargePage);
    std::vector<std::shared_ptr<CellMemory>> again;
    for (int i = 0; i < 3; ++i) again.push_back(std::make_shared<CellMemory>(kPiece));
    EXPECT_EQ(CellMemory::keptBytes(), before);
}

TEST(NodeTest, ChildrenKeepTheirOrderAndTheTreeReleasesThem) {
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    std::weak_ptr<Node> grandchild;
    for (int64_t id : {5, 1, 3}) root->children.push_back(std::make_shared<Node>(45, id));
    {
        auto deep = std::make_shared<Node>(45, 9);
        grandchild = deep;
        root->children.front()->children.push_back(deep);
    }
    std::vector<int64_t> ids;
    for (const auto& child : root->children) ids.push_back(child->id);
    EXPECT_EQ(ids, (std::vector<int64_t>{5, 1, 3}));
    EXPECT_TRUE(root->visibleChildren.empty());  // only a filter fills it

    root.reset();
    EXPECT_TRUE(grandchild.expired());  // reachable through children lists alone, still released
}


// Cells given memory (a long list's rows) share their key arrays with every row that holds the
// same tags in the same slots, and read, grow, shrink, copy and move as cells of their own do.
TEST(NodeTest, CellsGivenMemoryShareTheirKeysAndReadAsHeapCells) {
    using Cells = std::vector<std::pair<int32_t, double>>;
    struct Case {
        const char* what;
        Cells made;                    // appended in one go
        std::vector<int32_t> added;    // then added one by one (a held tag keeps its value)
        std::vector<int32_t> erased;   // then erased
    };
    const Case cases[] = {
        {"made only", {{-403, 1.0}, {400, 2.0}, {403, 3.0}}, {}, {}},
        {"a cell added past the last", {{400, 2.0}, {403, 3.0}}, {421}, {}},
        {"a cell added among them", {{400, 2.0}, {421, 3.0}}, {403, 9}, {}},
        {"a held tag added again", {{400, 2.0}, {403, 3.0}}, {403, 400}, {}},
        {"cells erased", {{400, 2.0}, {403, 3.0}, {421, 4.0}}, {}, {403, 12345}},
        {"added then erased", {{400, 2.0}}, {410, 5, 600}, {400, 5}},
        {"none made", {}, {7, 3}, {7}},
    };
    auto memory = std::make_shared<CellMemory>(64 * 1024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = [&](NodeCells<double>& cells) {
            cells.appendSorted(c.made.data(), c.made.size(), 1);
            for (int32_t tag : c.added) cells.try_emplace(tag, tag * 0.5);
            for (int32_t tag : c.erased) cells.erase(tag);
        };
        NodeCells<double> first, second, plain;
        first.useMemory(memory);
        second.useMemory(memory);
        run(first);
        const size_t pooledBefore = PooledKeys::pooledKeys();
        run(second);
        run(plain);
        EXPECT_EQ(first, plain);
        EXPECT_EQ(second, plain);
        EXPECT_FALSE(plain.keysPooled());
        if (c.erased.empty() && !c.made.empty()) {
            // The second row found every array the first one made.
            EXPECT_TRUE(first.keysPooled());
            EXPECT_TRUE(second.keysPooled());
            EXPECT_EQ(PooledKeys::pooledKeys(), pooledBefore);
        }
        for (const auto& [tag, value] : plain) {
            ASSERT_NE(first.get(tag), nullptr) << tag;
            EXPECT_EQ(*first.get(tag), value);
            EXPECT_EQ(first.count(tag), 1u);
        }
        // A value changed in one row is that row's alone.
        if (!plain.empty()) {
            const int32_t tag = plain.begin()->first;
            first[tag] = -1.0;
            EXPECT_EQ(second.at(tag), plain.at(tag));
            first[tag] = plain.at(tag);
        }
        // Copied, moved, swapped and cleared, the cells read as before; cleared, they take cells
        // again.
        const NodeCells<double> copy = first;
        EXPECT_EQ(copy, plain);
        NodeCells<double> moved = std::move(second);
        EXPECT_EQ(moved, plain);
        NodeCells<double> other;
        other.swap(moved);
        EXPECT_EQ(other, plain);
        EXPECT_TRUE(moved.empty());
        first.clear();
        EXPECT_TRUE(first.empty());
        first.try_emplace(8, 8.0);
        EXPECT_EQ(first.at(8), 8.0);
        EXPECT_EQ(first.size(), 1u);
    }
}

// A filled row's text cells are moved into arrays of exactly their number: given memory, the
// keys are pooled and every text reads back under its tag, in tag order.
TEST(NodeTest, TextCellsTakenCompactReadTheirTexts) {
    struct Case {
        std::vector<int32_t> tags;
        bool withMemory;
    };
    const Case cases[] = {{{9, 400, 403, -403, -421}, true},
                          {{9, 400, 403, -403, -421}, false},
                          {{}, true},
                          {{406}, true}};
    auto memory = std::make_shared<CellMemory>(64 * 1024);
    for (const Case& c : cases) {
        NodeCells<TextCell> filled;
        for (int32_t tag : c.tags)
            filled[tag].text = "text of " + std::to_string(tag) + " past the short buffer";
        NodeCells<TextCell> packed;
        if (c.withMemory)
            packed.useMemory(memory);
        packed.takeCompact(filled);
        EXPECT_TRUE(filled.empty());
        ASSERT_EQ(packed.size(), c.tags.size());
        EXPECT_EQ(packed.keysPooled(), c.withMemory && !c.tags.empty());
        std::vector<int32_t> sorted = c.tags;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int32_t> walked;
        for (const auto& [tag, cell] : packed) {
            walked.push_back(tag);
            EXPECT_EQ(cell.text, "text of " + std::to_string(tag) + " past the short buffer");
        }
        EXPECT_EQ(walked, sorted);
        // A cell added later goes to its place.
        packed[1].text = "one";
        sorted.insert(std::lower_bound(sorted.begin(), sorted.end(), 1), 1);
        walked.clear();
        for (const auto& [tag, cell] : packed) walked.push_back(tag);
        EXPECT_EQ(walked, sorted);
        EXPECT_EQ(packed.at(1).text, "one");
    }
}

// A register's rows fill no pair cells, and hold none until one is written: reading, copying,
// moving and assigning a row reads the same whether its pairs were ever made or not.
TEST(NodeTest, PairCellsAreMadeOnTheFirstWriteAndCopyWithTheRow) {
    using Pairs = NodeCells<std::pair<double, double>>;
    const struct {
        const char* what;
        Pairs pairs;
    } cases[] = {
        {"none", {}},
        {"one", {{202401, {1.5, 2}}}},
        {"several", {{-3, {0, 0}}, {7, {-1, 1}}, {202402, {4, 0.5}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node row(RowKind::kRoot, 0);
        // Reading cells never written makes none.
        EXPECT_EQ(row.pairCells.find(7), row.pairCells.end());
        EXPECT_EQ(row.pairCells.lower_bound(7), row.pairCells.end());
        EXPECT_EQ(row.pairCells.begin(), row.pairCells.end());
        EXPECT_EQ(row.pairCells.erase(7), 0u);
        EXPECT_THROW(static_cast<void>(row.pairCells.at(7)), std::out_of_range);
        EXPECT_FALSE(row.pairCells.made());
        // Written through a hint taken before they were made, as a report adds its periods.
        auto hint = row.pairCells.lower_bound(0);
        for (const auto& [tag, pair] : c.pairs) hint = row.pairCells.emplace_hint(hint, tag, pair);
        EXPECT_EQ(row.pairCells, c.pairs);
        EXPECT_EQ(row.pairCells.size(), c.pairs.size());

        Node copy = row;
        EXPECT_EQ(copy.pairCells, c.pairs);
        EXPECT_EQ(copy.pairCells.made(), !c.pairs.empty());
        copy.pairCells[99] = {9, 9};  // a copy's cells are its own
        EXPECT_EQ(row.pairCells, c.pairs);
        EXPECT_EQ(copy.pairCells.at(99), std::make_pair(9.0, 9.0));

        // Assigned over a row that holds pairs, and moved.
        copy = row;
        EXPECT_EQ(copy.pairCells, row.pairCells);
        Node moved = std::move(copy);
        EXPECT_EQ(moved.pairCells, c.pairs);
        const Pairs asCells = moved.pairCells;
        EXPECT_EQ(asCells, c.pairs);
        double sum = 0;
        for (const auto& [tag, pair] : std::as_const(moved).pairCells) sum += pair.first;
        double expected = 0;
        for (const auto& [tag, pair] : c.pairs) expected += pair.first;
        EXPECT_EQ(sum, expected);
    }
}

}  // namespace
}  // namespace moxel
