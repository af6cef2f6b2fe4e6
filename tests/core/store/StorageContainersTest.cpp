// The store's own containers: an entry's versions held in place until a second arrives, the
// sorted tables of the store, and the arenas a load makes its entries in. Each must read as
// the plain container it stands for through every change a store makes: adding, replacing,
// erasing, copying, undoing, merging and loading again.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BlockMaker.h"
#include "format/Threaded.h"
#include "store/EntryArena.h"
#include "store/EntryVersions.h"
#include "store/Storage.h"

namespace moxel {
namespace {

using test::int64Bytes;
using test::kNoteType;
using test::makeBlock;
using BlockPtr = Storage::BlockPtr;
using Reference = std::map<int64_t, BlockPtr>;

BlockPtr version(int64_t key) {
    return makeBlock({.key = key, .entryId = 1, .stamp = key});
}

// Every way of reading the versions gives what the reference map gives.
void expectSame(const EntryVersions& versions, const Reference& reference,
                const std::string& what) {
    ASSERT_EQ(versions.size(), reference.size()) << what;
    EXPECT_EQ(versions.empty(), reference.empty()) << what;
    EXPECT_TRUE(std::equal(versions.begin(), versions.end(), reference.begin(), reference.end()))
        << what;
    EXPECT_TRUE(
        std::equal(versions.rbegin(), versions.rend(), reference.rbegin(), reference.rend()))
        << what;
    for (int64_t key = -2; key <= 12; ++key) {
        auto found = versions.find(key);
        auto expected = reference.find(key);
        EXPECT_EQ(found == versions.end(), expected == reference.end()) << what << " find " << key;
        if (expected != reference.end()) {
            EXPECT_EQ(found->second, expected->second) << what << " find " << key;
            EXPECT_EQ(versions.at(key), expected->second) << what;
        } else {
            EXPECT_THROW(versions.at(key), std::out_of_range) << what << " at " << key;
        }
        auto bound = versions.lower_bound(key);
        auto expectedBound = reference.lower_bound(key);
        EXPECT_EQ(bound == versions.end(), expectedBound == reference.end()) << what;
        if (expectedBound != reference.end()) {
            EXPECT_EQ(bound->first, expectedBound->first) << what;
        }
    }
}

TEST(EntryVersionsTest, ReadsAsAMapForEveryOrderOfArrival) {
    const std::vector<std::pair<std::string, std::vector<int64_t>>> cases = {
        {"none", {}},
        {"one", {5}},
        {"one, key zero", {0}},
        {"two ascending", {3, 8}},
        {"two descending", {8, 3}},
        {"a repeated key", {4, 4}},
        {"many, mixed", {5, 1, 9, 3, 7, -1, 11, 5, 2}},
    };
    for (const auto& [what, keys] : cases) {
        EntryVersions versions;
        Reference reference;
        for (int64_t key : keys) {
            BlockPtr block = version(key);
            auto [it, added] = versions.emplace(key, block);
            auto [expected, expectedAdded] = reference.emplace(key, block);
            EXPECT_EQ(added, expectedAdded) << what;
            EXPECT_EQ(it->first, key) << what;
            EXPECT_EQ(it->second, expected->second) << what;
            expectSame(versions, reference, what + " while adding");
        }
        // A copy is equal and stands apart from its original.
        EntryVersions copy = versions;
        EXPECT_TRUE(copy == versions) << what;
        copy.emplace(100, version(100));
        EXPECT_FALSE(copy == versions) << what;
        expectSame(versions, reference, what + " after its copy changed");

        EntryVersions assigned;
        assigned.emplace(-50, version(-50));
        assigned = versions;
        expectSame(assigned, reference, what + " assigned");

        EntryVersions moved = std::move(copy);
        Reference movedReference = reference;
        movedReference.emplace(100, moved.at(100));
        expectSame(moved, movedReference, what + " moved");
        EXPECT_TRUE(copy.empty()) << what;  // NOLINT: a moved-from set is left empty
        moved = std::move(assigned);
        expectSame(moved, reference, what + " move-assigned");
    }
}

TEST(EntryVersionsTest, AVersionIsReplacedThroughItsIterator) {
    EntryVersions versions;
    versions.emplace(7, version(7));
    BlockPtr newer = version(7);
    versions.lower_bound(7)->second = newer;
    EXPECT_EQ(versions.at(7), newer);
    versions.emplace(9, version(9));
    BlockPtr newest = version(7);
    versions.find(7)->second = newest;
    EXPECT_EQ(versions.at(7), newest);
    EXPECT_EQ(versions.size(), 2u);
}

// The set is held in one of three forms: none, one version in place, or a map. Each form
// assigned over each other one, by copy and by move, owns what it took and leaves its source
// as it should.
TEST(EntryVersionsTest, EveryFormTakesTheOthersPlace) {
    const std::vector<std::vector<int64_t>> forms = {{}, {4}, {0}, {6, 2, 9}, {1, 3}};
    const std::vector<Reference> references = [&] {
        std::vector<Reference> made;
        for (const auto& keys : forms) {
            Reference reference;
            for (int64_t key : keys) reference.emplace(key, version(key));
            made.push_back(reference);
        }
        return made;
    }();
    auto build = [](const Reference& reference) {
        EntryVersions versions;
        for (const auto& [key, block] : reference) versions.emplace(key, block);
        return versions;
    };
    for (size_t from = 0; from < forms.size(); ++from) {
        for (size_t to = 0; to < forms.size(); ++to) {
            const std::string what =
                "form " + std::to_string(from) + " over form " + std::to_string(to);
            const EntryVersions source = build(references[from]);
            EntryVersions copied = build(references[to]);
            copied = source;
            expectSame(copied, references[from], what + " by copy");
            expectSame(source, references[from], what + ", the copied source");

            EntryVersions moving = build(references[from]);
            EntryVersions moved = build(references[to]);
            moved = std::move(moving);
            expectSame(moved, references[from], what + " by move");
            EXPECT_TRUE(moving.empty()) << what;  // NOLINT: a moved-from set is left empty
            moving.emplace(7, version(7));        // and usable
            expectSame(moving, Reference{{7, moving.at(7)}}, what + ", the moved-from set reused");
        }
        EntryVersions self = build(references[from]);
        const EntryVersions& same = self;
        self = same;
        expectSame(self, references[from], "form " + std::to_string(from) + " over itself");
    }
}

// The key of the last full version: with one version it is that one's; a map takes it over
// when the second arrives, and copies and moves carry it.
TEST(EntryVersionsTest, TheLastFullKeyGoesWithTheVersions) {
    EntryVersions versions;
    versions.emplace(5, version(5));
    EXPECT_EQ(versions.lastFull(), 5);
    versions.emplace(8, version(8));
    EXPECT_EQ(versions.lastFull(), 5);
    versions.emplace(2, version(2));
    EXPECT_EQ(versions.lastFull(), 5);
    versions.setLastFull(8);

    EntryVersions copy = versions;
    EXPECT_EQ(copy.lastFull(), 8);
    copy.setLastFull(2);
    EXPECT_EQ(versions.lastFull(), 8);
    EntryVersions assigned;
    assigned.emplace(1, version(1));
    assigned = copy;
    EXPECT_EQ(assigned.lastFull(), 2);
    EntryVersions moved = std::move(versions);
    EXPECT_EQ(moved.lastFull(), 8);
}

class Item : public Storage::Entry {
  public:
    explicit Item(const BlockPtr& block) { addVersion(block); }
    ~Item() override { ++destroyed; }
    EntryTypeCode typeCode() const override { return kNoteType; }
    static inline std::atomic<int> destroyed{0};
};

TEST(ParallelEntryArena, EntriesOutliveTheirScopeAndDieOnAnyThread) {
    Item::destroyed = 0;
    // Enough to fill the arena's first pieces and go on into a mapped one, with a stretch made
    // by an inner scope's arena among them.
    constexpr size_t kMade = 20000;
    std::vector<std::shared_ptr<Item>> items;
    auto makeUpTo = [&](size_t count) {
        while (items.size() < count)
            items.push_back(
                EntryArena::make<Item>(version(static_cast<int64_t>(items.size()) + 1)));
    };
    {
        EntryArena::Scope scope;
        makeUpTo(kMade / 2);
        {
            EntryArena::Scope inner;
            makeUpTo(kMade / 2 + 100);
        }
        makeUpTo(kMade);
    }
    // Made outside a scope: on the heap, as any entry.
    makeUpTo(kMade + 1);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->versions().begin()->first, static_cast<int64_t>(i) + 1);
    // Half go on another thread, the rest here, in no order; each arena goes with its last.
    std::shuffle(items.begin(), items.end(), std::mt19937(7));
    std::vector<std::shared_ptr<Item>> others(items.begin(), items.begin() + kMade / 2);
    items.erase(items.begin(), items.begin() + kMade / 2);
    std::thread other([&] { others.clear(); });
    items.clear();
    other.join();
    EXPECT_EQ(Item::destroyed, static_cast<int>(kMade) + 1);
}

// Memory touched ahead serves the arenas of every thread while it lives, running out part way;
// what none took goes back when it ends, and the entries cut from it live on and die anywhere.
TEST(ParallelEntryArena, ArenasTakeFromMemoryTouchedAheadAndOutliveIt) {
    Item::destroyed = 0;
    constexpr size_t kThreads = 3;
    constexpr size_t kEach = 30000;  // more than the 2 MiB touched ahead hold for three threads
    std::vector<std::vector<std::shared_ptr<Item>>> made(kThreads);
    {
        EntryArena::Ahead ahead(size_t{2} << 20, 2);
        std::vector<std::thread> makers;
        for (size_t t = 0; t < kThreads; ++t) {
            makers.emplace_back([&, t] {
                EntryArena::Scope scope;
                for (size_t i = 0; i < kEach; ++i)
                    made[t].push_back(
                        EntryArena::make<Item>(version(static_cast<int64_t>(t * kEach + i) + 1)));
            });
        }
        for (auto& maker : makers) maker.join();
        ahead.stop();
    }
    for (size_t t = 0; t < kThreads; ++t) {
        for (size_t i = 0; i < kEach; ++i)
            ASSERT_EQ(made[t][i]->versions().begin()->first, static_cast<int64_t>(t * kEach + i) + 1);
    }
    std::thread other([&] { made[0].clear(); });
    made[1].clear();
    other.join();
    made[2].clear();
    EXPECT_EQ(Item::destroyed, static_cast<int>(kThreads * kEach));
}

// The mapping of the process that holds the address: [begin, end), or {0, 0}.
std::pair<uintptr_t, uintptr_t> mappingOf(uintptr_t address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t dash = line.find('-');
        const uintptr_t begin = std::stoull(line.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
        if (begin <= address && address < end)
            return {begin, end};
    }
    return {0, 0};
}

// The resident pages of [begin, end), both on page bounds.
size_t residentPages(uintptr_t begin, uintptr_t end) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((end - begin) / page);
    if (in.empty() || mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0)
        return 0;
    return static_cast<size_t>(
        std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; }));
}

// An arena that ends part way through a piece mapped for it keeps none of the piece's rest
// resident (the first write to a large page made all of it so), and its entries stay whole.
TEST(ParallelEntryArena, TheRestOfAMappedPieceGoesBackWhenItsScopeEnds) {
    Item::destroyed = 0;
    // Past the pieces from the heap and well into the mapped ones, ending inside a large page.
    constexpr size_t kMade = 120000;
    std::vector<std::shared_ptr<Item>> items;
    {
        EntryArena::Scope scope;
        while (items.size() < kMade)
            items.push_back(
                EntryArena::make<Item>(version(static_cast<int64_t>(items.size()) + 1)));
    }
    const auto last = reinterpret_cast<uintptr_t>(items.back().get());
    const auto [begin, end] = mappingOf(last);
    ASSERT_NE(end, 0U);
    // From the segment after the last entry's to the end of its large page, within the piece.
    constexpr uintptr_t kSegment = uintptr_t{64} << 10;
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    const uintptr_t rest = (last / kSegment + 1) * kSegment;
    const uintptr_t largePageEnd = std::min(end, (last / kLargePage + 1) * kLargePage);
    if (rest < largePageEnd) {
        EXPECT_EQ(residentPages(rest, largePageEnd), 0U);
    }
    // Heap memory made afterwards lands nowhere near them: the entries still read as made.
    std::vector<std::string> after(1000, std::string(1000, 'x'));
    for (size_t i = 0; i < items.size(); ++i)
        ASSERT_EQ(items[i]->versions().begin()->first, static_cast<int64_t>(i) + 1);
    items.clear();
    EXPECT_EQ(Item::destroyed, static_cast<int>(kMade));
}

// A collection whose entries a load makes in its arenas.
class Items : public Storage::Interface {
  public:
    using Interface::Interface;
    Storage::EntryPtr createEntry(const BlockPtr& block) override {
        return EntryArena::make<Item>(block);
    }
    std::vector<EntryTypeCode> entryTypes() const override { return {kNoteType}; }
};

class ParallelStoreContainers : public ::testing::TestWithParam<bool> {
  protected:
    std::shared_ptr<Storage> store() const {
        auto s = std::make_shared<Storage>();
        s->setParallelism(GetParam() ? test::threadedEverywhere() : test::serial());
        auto items = std::make_shared<Items>(s);
        s->registerInterface(1, items);
        keep.push_back(items);
        auto administrator = std::make_shared<Storage::Entry>();
        administrator->setId(FixedId::kAdministrator);
        s->setCurrentUser(administrator);
        return s;
    }
    mutable std::vector<std::shared_ptr<Storage::Interface>> keep;

    static std::string saved(const Storage& s) {
        std::string out;
        s.save(out);
        return out;
    }
    // What every version and entry reads as, in the store's order.
    static std::string listing(const Storage& s) {
        std::string out;
        for (const auto& [key, block] : s.versions()) {
            out += std::to_string(key) + (block->hidden() ? "h " : " ");
        }
        for (const auto& [type, byId] : s.entries()) {
            for (const auto& [id, entry] : byId) {
                out += "|" + std::to_string(id) + ":" + std::to_string(entry->versions().size()) +
                       ":" + std::to_string(entry->status()) + ":" +
                       std::to_string(Storage::Entry::getInt64(entry->currentBlock(), 100));
            }
        }
        return out;
    }
};

TEST_P(ParallelStoreContainers, ALoadedStoreChangesUndoesMergesAndReloadsAsOneBuiltByHand) {
    // Many entries, most with one version, some with several (and a header version).
    std::vector<BlockPtr> body;
    for (int64_t id = 1; id <= 3000; ++id) {
        body.push_back(
            makeBlock({.key = id, .entryId = id, .stamp = id, .fields = {{100, int64Bytes(id)}}}));
    }
    for (int64_t id = 10; id <= 3000; id += 97) {
        body.push_back(makeBlock({.key = 10000 + id,
                                  .entryId = id,
                                  .stamp = 10000 + id,
                                  .status = Status::kChanged,
                                  .fields = {{100, int64Bytes(-id)}}}));
    }
    body.push_back(makeBlock(
        {.key = -20, .entryId = 20, .stamp = 5, .mark = Mark::kHeader, .fields = {{1, "head"}}}));
    std::sort(body.begin(), body.end(),
              [](const BlockPtr& a, const BlockPtr& b) { return a.get()->key() < b.get()->key(); });

    auto loaded = store();
    auto byHand = store();
    ASSERT_TRUE(loaded->load(test::encode(body), format::Crc::kChecked));
    for (const BlockPtr& block : body) byHand->storeBlock(block, Storage::Origin::kOutside);
    EXPECT_EQ(listing(*loaded), listing(*byHand));

    // The same changes on both: a second version for a loaded single one, a new entry, and a
    // merge whose keys land among the loaded ones.
    for (const auto& s : {loaded, byHand}) {
        s->storeBlock(makeBlock({.key = 50000,
                                 .entryId = 7,
                                 .stamp = 50000,
                                 .status = Status::kChanged,
                                 .fields = {{100, int64Bytes(70)}}}),
                      Storage::Origin::kLocal);
        s->storeBlock(
            makeBlock(
                {.key = 60000, .entryId = 60000, .stamp = 60000, .fields = {{100, int64Bytes(6)}}}),
            Storage::Origin::kLocal);
        std::vector<BlockPtr> merged = {
            makeBlock(
                {.key = 2500, .entryId = 2500, .stamp = 70000, .fields = {{100, int64Bytes(1)}}}),
            makeBlock(
                {.key = 5000, .entryId = 5000, .stamp = 70001, .fields = {{100, int64Bytes(2)}}}),
            makeBlock({.key = 10107,
                       .entryId = 107,
                       .stamp = 70002,
                       .status = Status::kChanged,
                       .fields = {{100, int64Bytes(3)}}}),
        };
        Storage::MergeOptions options;
        options.checkWriters = false;
        EXPECT_TRUE(s->mergeBlocks(merged, options));
    }
    EXPECT_EQ(listing(*loaded), listing(*byHand));
    EXPECT_EQ(saved(*loaded), saved(*byHand));
    EXPECT_EQ(Storage::Entry::getInt64(loaded->getEntry(kNoteType, 7)->currentBlock(), 100), 70);
    EXPECT_EQ(Storage::Entry::getInt64(loaded->getEntry(kNoteType, 107)->currentBlock(), 100), 3);

    // An undone change of a loaded entry (its versions get keys from the clock, so it is checked
    // on the loaded store alone).
    loaded->beginAction(kActionEdit);
    loaded->storeBlock(makeBlock({.key = loaded->newId(),
                                  .entryId = 8,
                                  .stamp = loaded->newId(),
                                  .status = Status::kChanged,
                                  .fields = {{100, int64Bytes(80)}}}),
                       Storage::Origin::kLocal);
    EXPECT_EQ(Storage::Entry::getInt64(loaded->getEntry(kNoteType, 8)->currentBlock(), 100), 80);
    EXPECT_EQ(loaded->undo(), 1);
    EXPECT_EQ(Storage::Entry::getInt64(loaded->getEntry(kNoteType, 8)->currentBlock(), 100), 8);

    // Loaded again, twice over the same store: the same versions and entries, the same bytes.
    auto reloaded = store();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(reloaded->load(saved(*loaded), format::Crc::kChecked));
        EXPECT_EQ(listing(*reloaded), listing(*loaded)) << round;
        EXPECT_EQ(saved(*reloaded), saved(*loaded)) << round;
    }
    // A loaded entry outlives its store, and the arena it was made in.
    auto entry = reloaded->getEntry(kNoteType, 20);
    keep.clear();
    loaded.reset();
    byHand.reset();
    reloaded.reset();
    EXPECT_EQ(Storage::Entry::getInt64(entry->currentBlock(), 100), 20);
    EXPECT_EQ(Storage::Entry::getField(entry->currentBlock(), 1), "head");
}

// A key held twice, which no save writes: when both versions are of one entry the first is kept;
// when they are of two entries the body is refused and the store stays as it was.
TEST_P(ParallelStoreContainers, ARepeatedKeyKeepsItsFirstVersionAndAKeyOfTwoEntriesIsRefused) {
    std::vector<BlockPtr> body;
    for (int64_t id = 1; id <= 200; ++id) {
        body.push_back(
            makeBlock({.key = id, .entryId = id, .stamp = id, .fields = {{100, int64Bytes(id)}}}));
    }
    const BlockPtr second = makeBlock({.key = 300,
                                       .entryId = 60,
                                       .stamp = 300,
                                       .status = Status::kChanged,
                                       .fields = {{100, int64Bytes(-60)}}});
    std::vector<BlockPtr> repeated = body;
    repeated.push_back(
        makeBlock({.key = 50, .entryId = 50, .stamp = 50, .fields = {{100, int64Bytes(-50)}}}));
    repeated.push_back(second);
    repeated.push_back(
        makeBlock({.key = 120, .entryId = 120, .stamp = 400, .fields = {{100, int64Bytes(-1)}}}));

    auto loaded = store();
    ASSERT_TRUE(loaded->load(test::encode(repeated), format::Crc::kChecked));
    auto byHand = store();
    for (const BlockPtr& block : body) byHand->storeBlock(block, Storage::Origin::kOutside);
    byHand->storeBlock(second, Storage::Origin::kOutside);
    EXPECT_EQ(listing(*loaded), listing(*byHand));
    EXPECT_EQ(saved(*loaded), saved(*byHand));
    EXPECT_EQ(Storage::Entry::getInt64(loaded->getEntry(kNoteType, 50)->currentBlock(), 100), 50);
    EXPECT_EQ(Storage::Entry::getInt64(loaded->getEntry(kNoteType, 60)->currentBlock(), 100), -60);
    EXPECT_EQ(Storage::Entry::getInt64(loaded->getEntry(kNoteType, 120)->currentBlock(), 100), 120);

    const std::string list = listing(*loaded);
    const std::string bytes = saved(*loaded);
    for (const int64_t key : {int64_t{1}, int64_t{70}, int64_t{200}}) {
        std::vector<BlockPtr> clash = body;
        clash.push_back(makeBlock(
            {.key = key, .entryId = 900, .stamp = 500, .fields = {{100, int64Bytes(900)}}}));
        EXPECT_FALSE(loaded->load(test::encode(clash), format::Crc::kChecked)) << key;
        EXPECT_EQ(listing(*loaded), list) << key;
        EXPECT_EQ(saved(*loaded), bytes) << key;
    }
}

// The versions of several types interleaved in the stream: of one the ids ascend with the keys,
// of another they fall, and a third has a version of an early entry late in the stream.
TEST_P(ParallelStoreContainers, TypesInterleavedInTheStreamLoadAsStoredOneByOne) {
    constexpr EntryTypeCode kFalling = kNoteType + 1;
    constexpr EntryTypeCode kLate = kNoteType + 2;
    std::vector<BlockPtr> body;
    for (int64_t key = 1; key <= 900; ++key) {
        const EntryTypeCode type = key % 3 == 0 ? kNoteType : key % 3 == 1 ? kFalling : kLate;
        const int64_t id = type == kFalling ? 1000 - key : key;
        body.push_back(makeBlock(
            {.key = key, .entryId = id, .stamp = key, .fields = {{100, int64Bytes(id)}}, .type = type}));
    }
    body.push_back(makeBlock({.key = 1000,
                              .entryId = 2,
                              .stamp = 1000,
                              .status = Status::kChanged,
                              .fields = {{100, int64Bytes(-2)}},
                              .type = kLate}));
    auto loaded = store();
    ASSERT_TRUE(loaded->load(test::encode(body), format::Crc::kChecked));
    auto byHand = store();
    for (const BlockPtr& block : body) byHand->storeBlock(block, Storage::Origin::kOutside);
    EXPECT_EQ(listing(*loaded), listing(*byHand));
    EXPECT_EQ(saved(*loaded), saved(*byHand));
    EXPECT_EQ(loaded->entries().at(kFalling).size(), 300u);
    EXPECT_EQ(Storage::Entry::getInt64(loaded->getEntry(kLate, 2)->currentBlock(), 100), -2);
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelStoreContainers, ::testing::Bool());

}  // namespace
}  // namespace moxel
