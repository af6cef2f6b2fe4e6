// An entry's current content kept up to date as its versions arrive, in any order and with
// replacements, checked against the composition rule applied from scratch after every version.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BlockMaker.h"
#include "store/Storage.h"

namespace moxel {
namespace {

using test::makeBlock;
using test::Version;
using Block = Storage::Block;
using BlockPtr = Storage::BlockPtr;
using Entry = Storage::Entry;

constexpr int64_t kId = 9;

// The rule the plain way: every full version walks all versions before it. Keeps its own copies of
// the versions, so that it marks its own hidden flags.
class Reference {
  public:
    void add(const Block& block) {
        auto it = versions_.find(block.key());
        if (it != versions_.end() && it->second->stamp() > block.stamp())
            return;
        auto copy = std::make_shared<Block>(block);
        copy->setHidden(false);
        versions_[block.key()] = std::move(copy);
        composed_ = compose();
    }
    const Block& composed() const { return composed_; }
    bool hidden(int64_t key) const { return versions_.at(key)->hidden(); }
    const std::map<int64_t, std::shared_ptr<Block>>& versions() const { return versions_; }

  private:
    Block compose() {
        Block result;
        bool removed = false;
        for (auto it = versions_.begin(); it != versions_.end(); ++it) {
            const Block& v = *it->second;
            if (v.status() != Status::kFull) {
                if (v.mark() == Mark::kRevoked)
                    continue;
                for (const auto& [fid, value] : v.fields) result.fields[fid] = value;
                result.copyHeaderFrom(v);
                continue;
            }
            removed = v.mark() == Mark::kRevoked;
            result.fields.clear();
            for (auto earlier = versions_.begin(); earlier != it; ++earlier) {
                if (earlier->second->mark() == Mark::kHeader) {
                    result.fields = earlier->second->fields;
                } else {
                    earlier->second->setHidden(true);
                }
            }
            for (const auto& [fid, value] : v.fields) result.fields[fid] = value;
            result.copyHeaderFrom(v);
        }
        if (removed)
            result.setStatus(Status::kRemoved);
        return result;
    }

    std::map<int64_t, std::shared_ptr<Block>> versions_;
    Block composed_;
};

std::string describe(const Block& b) {
    std::string s = "key " + std::to_string(b.key()) + " stamp " + std::to_string(b.stamp()) +
                    " mark " + std::to_string(b.mark()) + " status " + std::to_string(b.status()) +
                    " user " + std::to_string(b.userId()) + " fields";
    for (const auto& [fid, value] : b.fields)
        s.append(" ").append(std::to_string(fid)).append("=").append(value);
    return s;
}

void expectSame(const Entry& entry, const Reference& reference, const std::string& where) {
    const Block got = entry.currentBlock();
    const Block& want = reference.composed();
    ASSERT_EQ(describe(got), describe(want)) << where;
    ASSERT_EQ(entry.versions().size(), reference.versions().size()) << where;
    for (const auto& [key, version] : entry.versions()) {
        ASSERT_EQ(version->hidden(), reference.hidden(key)) << where << ", version " << key;
    }
}

// What an entry notes as read() last saw it: the content's stamp and writer, the first version's.
struct Writers {
    int64_t stamp = 0;
    int64_t userId = 0;
    int64_t createdStamp = 0;
    int64_t createdBy = 0;
    uint8_t status = 0;
    friend bool operator==(const Writers&, const Writers&) = default;
};

Writers writersOf(const Entry& entry) {
    return {entry.stamp(), entry.userId(), entry.createdStamp(), entry.createdBy(), entry.status()};
}

// Reads `block` into the entry and says what it must note: the block's header, the creator from
// the first version.
Writers readInto(Entry& entry, const Block& block) {
    entry.read(block);
    Writers want{block.stamp(), block.userId(), block.stamp(), block.userId(), block.status()};
    if (!entry.versions().empty()) {
        want.createdStamp = entry.versions().begin()->second->stamp();
        want.createdBy = entry.versions().begin()->second->userId();
    }
    return want;
}

void PrintTo(const Writers& w, std::ostream* out) {
    *out << "stamp " << w.stamp << " user " << w.userId << " created " << w.createdStamp
         << " by " << w.createdBy << " status " << int(w.status);
}

enum class Order { kAscending, kDescending, kRandom };

struct Run {
    const char* name;
    Order order;
    uint32_t seed;
    // How often a version is a full one: rarely, and the versions after the last full one grow
    // many, so that the entry keeps its composed Block and indexes them.
    int fullPercent = 25;
    // Header versions away from the header key: entries built by hand, composed from scratch.
    bool irregular = false;
};

// Versions of one entry: a header version under its key now and then (also revoked, as undo
// stores it), full versions, changes and removals, plain, revoked or restored, and keys that come
// again with newer, equal or older stamps.
class VersionMaker {
  public:
    VersionMaker(const Run& run) : run_(run), random_(run.seed) {}

    BlockPtr next(int step) {
        Version v;
        v.entryId = kId;
        v.userId = pick(4);
        if (chance(12)) {
            v.key = Storage::headerKey(kId);
            v.mark = chance(20) ? Mark::kRevoked : Mark::kHeader;
            v.status = Status::kFull;
        } else {
            v.key = keyFor(step);
            v.status = chance(run_.fullPercent) ? Status::kFull
                       : chance(15)             ? Status::kRemoved
                                                : Status::kChanged;
            v.mark = chance(20) ? Mark::kRevoked : chance(10) ? Mark::kRestored : Mark::kPlain;
            if (run_.irregular && chance(5))
                v.mark = Mark::kHeader;
        }
        for (int n = pick(4); n > 0; --n) {
            v.fields[static_cast<int32_t>(1 + pick(6))] =
                std::string("v").append(std::to_string(step));
        }
        v.stamp = 1000 + step;
        if (auto before = stamps_.find(v.key); before != stamps_.end() && chance(30)) {
            v.stamp = before->second - pick(2);  // as old as the stored one, or older
        }
        stamps_[v.key] = std::max(stamps_[v.key], v.stamp);
        return makeBlock(v);
    }

  private:
    int64_t keyFor(int step) {
        if (!used_.empty() && chance(20))
            return used_[pick(static_cast<int>(used_.size()))];
        int64_t key = 0;
        switch (run_.order) {
            case Order::kAscending:
                key = kId + 1 + step;
                break;
            case Order::kDescending:
                key = 100000 - step;
                break;
            case Order::kRandom:
                key = kId + 1 + pick(100000);
                break;
        }
        used_.push_back(key);
        return key;
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return pick(100) < percent; }

    Run run_;
    std::mt19937 random_;
    std::vector<int64_t> used_;
    std::map<int64_t, int64_t> stamps_;
};

void PrintTo(const Run& run, std::ostream* out) {
    *out << run.name;
}

class IncrementalComposition : public ::testing::TestWithParam<Run> {};

TEST_P(IncrementalComposition, EveryStepEqualsTheRuleAppliedFromScratch) {
    VersionMaker maker(GetParam());
    Entry entry;
    Reference reference;
    // A copy taken halfway goes on by itself: it shares the composed Block until one of them
    // changes, and builds its own index of the later versions.
    std::unique_ptr<Entry> twin;
    Reference twinReference;
    // The stamps and writers stay as the last read() left them, whatever versions come after:
    // read now and then from the content, sometimes from a Block whose header was edited.
    Writers noted;
    Writers twinNoted;
    std::mt19937 reads(GetParam().seed);
    constexpr int kSteps = 400;
    for (int step = 0; step < kSteps; ++step) {
        const BlockPtr block = maker.next(step);
        const std::string where = "step " + std::to_string(step) + ": " + describe(*block);
        entry.addVersion(block);
        reference.add(*block);
        expectSame(entry, reference, where);
        ASSERT_EQ(writersOf(entry), noted) << where;
        switch (reads() % 4) {
            case 0:
                noted = readInto(entry, entry.currentBlock());
                break;
            case 1: {
                Block edited = entry.currentBlock();
                edited.setStamp(edited.stamp() + 1 + step % 2);
                if (step % 3 == 0)
                    edited.setUserId(77);
                noted = readInto(entry, edited);
                break;
            }
            default:
                break;
        }
        ASSERT_EQ(writersOf(entry), noted) << where;
        if (step == kSteps / 2) {
            twin = std::make_unique<Entry>(entry);
            twinReference = reference;
            twinNoted = noted;
        }
        if (twin) {
            // Its own Block objects, so that its hidden flags are its own.
            auto own = std::make_shared<Block>(*block);
            own->setHidden(false);
            twin->addVersion(own);
            twinReference.add(*own);
            ASSERT_EQ(writersOf(*twin), twinNoted) << where;
        }
    }
    ASSERT_TRUE(twin);
    const Block twinGot = twin->currentBlock();
    EXPECT_EQ(describe(twinGot), describe(twinReference.composed()));
    twinNoted = readInto(*twin, twinGot);
    EXPECT_EQ(writersOf(*twin), twinNoted);
    EXPECT_EQ(twinNoted.stamp, twinReference.composed().stamp());
    EXPECT_EQ(twinNoted.userId, twinReference.composed().userId());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, IncrementalComposition,
    ::testing::Values(Run{"ascending", Order::kAscending, 1},
                      Run{"ascending2", Order::kAscending, 2},
                      Run{"descending", Order::kDescending, 3},
                      Run{"descending2", Order::kDescending, 4}, Run{"random", Order::kRandom, 5},
                      Run{"random2", Order::kRandom, 6}, Run{"random3", Order::kRandom, 7},
                      Run{"ascendingLongTails", Order::kAscending, 9, 2},
                      Run{"descendingLongTails", Order::kDescending, 10, 2},
                      Run{"randomLongTails", Order::kRandom, 11, 2},
                      Run{"randomLongTails2", Order::kRandom, 12, 1},
                      Run{"irregular", Order::kRandom, 8, 25, true}),
    [](const ::testing::TestParamInfo<Run>& info) { return std::string(info.param.name); });

// --- the composed Block is the caller's own ---

TEST(CurrentBlock, IsTheCallersOwnAndSafeToLoopOver) {
    Entry entry;
    entry.addVersion(makeBlock({.key = Storage::headerKey(kId),
                                .entryId = kId,
                                .stamp = 1,
                                .mark = Mark::kHeader,
                                .fields = {{1, "header"}}}));
    entry.addVersion(makeBlock({.key = kId, .entryId = kId, .stamp = 2, .fields = {{2, "full"}}}));

    // The loop a caller writes reads from a Block that lives for the whole loop.
    std::vector<std::string> seen;
    for (const auto& [fid, value] : entry.currentBlock().fields) seen.emplace_back(value);
    EXPECT_EQ(seen, (std::vector<std::string>{"header", "full"}));

    const Block taken = entry.currentBlock();
    entry.addVersion(makeBlock({.key = 20,
                                .entryId = kId,
                                .stamp = 3,
                                .status = Status::kChanged,
                                .fields = {{2, "new"}}}));
    EXPECT_EQ(entry.currentBlock().fields.at(2), "new");
    EXPECT_EQ(taken.fields.at(2), "full");
}

// --- stamps and writers where the versions do not give them ---

TEST(EntryWriters, WithoutVersionsAreWhatWasReadOrAssumed) {
    Entry entry;
    EXPECT_EQ(writersOf(entry), Writers{});
    entry.assumeWriters(500, 987654);
    EXPECT_EQ(writersOf(entry), (Writers{0, 500, 0, 987654, 0}));

    const BlockPtr shown = makeBlock({.key = kId,
                                      .entryId = kId,
                                      .stamp = 30,
                                      .status = Status::kRemoved,
                                      .userId = 4});
    Block withParent = *shown;
    Entry::setInt64(withParent, Field::kParent, 12);
    const Writers want = readInto(entry, withParent);
    EXPECT_EQ(writersOf(entry), (Writers{30, 4, 30, 4, Status::kRemoved}));
    EXPECT_EQ(writersOf(entry), want);
    EXPECT_EQ(entry.parentId(), 12);
    entry.assumeWriters(6, 7);
    EXPECT_EQ(writersOf(entry), (Writers{30, 6, 30, 7, Status::kRemoved}));

    // Reading a Block that sets nothing leaves nothing behind.
    entry.read(Block{});
    EXPECT_EQ(writersOf(entry), Writers{});
    EXPECT_EQ(entry.parentId(), 0);
    EXPECT_TRUE(entry.access().empty());
}

TEST(EntryWriters, ACopyReadFromAnEditedBlockLeavesTheOriginalAsItWas) {
    Entry entry;
    entry.addVersion(makeBlock({.key = kId, .entryId = kId, .stamp = 10, .userId = 3}));
    entry.addVersion(makeBlock(
        {.key = 20, .entryId = kId, .stamp = 20, .status = Status::kChanged, .userId = 5}));
    entry.read(entry.currentBlock());
    const Writers stored{20, 5, 10, 3, Status::kChanged};
    ASSERT_EQ(writersOf(entry), stored);

    Entry copy(entry);
    Block edited = copy.currentBlock();
    edited.setStamp(99);
    edited.setUserId(8);
    edited.setStatus(Status::kRemoved);
    copy.read(edited);
    EXPECT_EQ(writersOf(copy), (Writers{99, 8, 10, 3, Status::kRemoved}));
    EXPECT_EQ(writersOf(entry), stored);

    // A version the copy takes on does not move what it read; its next read does.
    copy.addVersion(makeBlock(
        {.key = 30, .entryId = kId, .stamp = 30, .status = Status::kChanged, .userId = 6}));
    EXPECT_EQ(writersOf(copy), (Writers{99, 8, 10, 3, Status::kRemoved}));
    copy.read(copy.currentBlock());
    EXPECT_EQ(writersOf(copy), (Writers{30, 6, 10, 3, Status::kChanged}));
    EXPECT_EQ(writersOf(entry), stored);
}

TEST(EntryWriters, FollowTheLastVersionThatIsNotRevokedHoweverManyAreRevoked) {
    Entry entry;
    entry.addVersion(makeBlock({.key = kId, .entryId = kId, .stamp = 10, .userId = 3}));
    int64_t key = 20;
    for (int revoked = 0; revoked < 20; ++revoked) {
        entry.addVersion(makeBlock({.key = key,
                                    .entryId = kId,
                                    .stamp = key,
                                    .status = Status::kChanged,
                                    .mark = Mark::kRevoked,
                                    .userId = 9}));
        ++key;
        const Writers want = readInto(entry, entry.currentBlock());
        ASSERT_EQ(writersOf(entry), want) << revoked;
        ASSERT_EQ(want, (Writers{10, 3, 10, 3, 0})) << revoked;
    }
}

// --- many versions of one entry ---

TEST(ManyVersions, ComposeToTheLastOfThemWhateverTheirOrder) {
    constexpr int kVersions = 20000;
    for (bool ascending : {true, false}) {
        Entry entry;
        std::vector<BlockPtr> made;
        for (int i = 0; i < kVersions; ++i) {
            const int n = ascending ? i : kVersions - 1 - i;
            // Every tenth a full version; the others change field 2.
            const uint8_t status = n % 10 == 0 ? Status::kFull : Status::kChanged;
            made.push_back(makeBlock({.key = kId + n,
                                      .entryId = kId,
                                      .stamp = 100 + n,
                                      .status = status,
                                      .fields = {{2, std::to_string(n)}, {3 + n % 10, "x"}}}));
            entry.addVersion(made.back());
        }
        const Block current = entry.currentBlock();
        EXPECT_EQ(current.key(), kId + kVersions - 1) << ascending;
        EXPECT_EQ(current.fields.at(2), std::to_string(kVersions - 1)) << ascending;
        // The last full version is n = 19990: its fields and those of the nine changes after it.
        EXPECT_EQ(current.fields.size(), 11u) << ascending;
        size_t shown = 0;
        for (const auto& block : made) shown += block->hidden() ? 0 : 1;
        EXPECT_EQ(shown, 10u) << ascending;
    }
}

}  // namespace
}  // namespace moxel
