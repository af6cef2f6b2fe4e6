#include "store/Storage.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "base/Clock.h"
#include "format/BulkMemory.h"
#include "store/EntryArena.h"
#include "store/VersionHistory.h"

namespace moxel {

using Block = Storage::Block;
using BlockPtr = Storage::BlockPtr;
using EntryPtr = Storage::EntryPtr;

Storage::EntryPtr Storage::Interface::createEntry(const BlockPtr&) { return nullptr; }

Storage::Storage() : history_(std::make_unique<VersionHistory>(*this)) {}

Storage::~Storage() = default;

int64_t Storage::newId() {
    const uint64_t ticks = static_cast<uint64_t>(Clock::current().utcTicks());
    ++idCounter_;
    int64_t id = static_cast<int64_t>(ticks * 100u + idCounter_);
    // Ids order versions and stamps: they must not go backwards when the clock is set back, nor
    // fall behind a stamp that came in from a copy whose clock runs ahead (a local change of that
    // version would otherwise be ignored as older). Stamps stop at kLargestStamp, so the room
    // above them outlasts any book; should it ever run out, ids stay at the top, not overflow.
    if (lastId_ != 0 && id <= lastId_) {
        id = lastId_ < std::numeric_limits<int64_t>::max() ? lastId_ + 1 : lastId_;
    }
    lastId_ = id;
    return id;
}

int64_t Storage::newIdFrom(int64_t least) {
    int64_t id = newId();
    if (id < least) {
        id = least;
        lastId_ = least;
    }
    return id;
}

void Storage::noteStamp(int64_t stamp) {
    if (stamp > lastId_ && stamp < std::numeric_limits<int64_t>::max()) lastId_ = stamp;
}

void Storage::registerInterface(int64_t collectionId, const std::shared_ptr<Interface>& collection) {
    interfaces_[collectionId] = collection;
    for (EntryTypeCode type : collection->entryTypes()) interfacesByType_[type] = collection;
}

std::shared_ptr<Storage::Interface> Storage::getInterface(int64_t collectionId) const {
    auto it = interfaces_.find(collectionId);
    return it == interfaces_.end() ? nullptr : it->second.lock();
}

bool Storage::storeBlock(const BlockPtr& block, Origin origin) {
    auto lock = writeLock();
    return storeVersion(block, origin);
}

// REQUIRES the write lock held.
bool Storage::storeVersion(const BlockPtr& block, Origin origin) {
    const bool fromOutside = origin == Origin::kOutside;
    if (block->stamp() > kLargestStamp) return false;  // the id clock could not stay ahead of it
    BlockPtr replaced;
    auto it = versions_.find(block->key());
    if (it != versions_.end()) {
        if (it->second->stamp() >= block->stamp()) return false;
        // A key names one version of one entry: taking it for another entry would drop the
        // version from the first entry's saved history while its live entry still shows it.
        if (!sameEntry(*it->second, *block)) return false;
        replaced = std::exchange(it->second, block);
    } else {
        versions_.emplace(block->key(), block);
    }
    // No reader can be making the index now: they hold the shared lock.
    if (stampIndexMade_.load(std::memory_order_relaxed)) {
        if (replaced) versionsByStamp_.erase({replaced->stamp(), replaced->key()});
        versionsByStamp_.emplace({block->stamp(), block->key()}, block);
    }
    noteStamp(block->stamp());
    if (!fromOutside) {
        if (!readOnly_) pendingChanges_.push_back(block);
        history_->recordStored(replaced, block);
    }
    refreshEntry(block);
    notifyChanged(block->entryType(), block->entryId());
    return true;
}

void Storage::refreshEntry(const BlockPtr& block) {
    auto& byId = entries_[block->entryType()];
    auto it = byId.find(block->entryId());
    if (it != byId.end()) {
        it->second->addVersion(block);
        readCurrent(*it->second);
        return;
    }
    if (EntryPtr entry = makeEntry(block)) byId.emplace(block->entryId(), std::move(entry));
}

Storage::EntryPtr Storage::createFor(const BlockPtr& block) const {
    std::shared_ptr<Interface> collection;
    auto it = interfacesByType_.find(block->entryType());
    if (it != interfacesByType_.end()) collection = it->second.lock();
    return createWith(collection.get(), block);
}

Storage::EntryPtr Storage::createWith(Interface* collection, const BlockPtr& block) {
    EntryPtr entry;
    if (collection) entry = collection->createEntry(block);
    // A type no collection claims (say, from a newer program) is kept as a bare entry so that its
    // versions survive a save.
    if (!entry) {
        entry = EntryArena::make<Entry>();
        entry->addVersion(block);
    }
    return entry;
}

void Storage::readCurrent(Entry& entry) { entry.readCurrent(); }

Storage::EntryPtr Storage::makeEntry(const BlockPtr& block) {
    EntryPtr entry = createFor(block);
    readCurrent(*entry);
    return entry;
}

void Storage::notifyChanged(EntryTypeCode type, int64_t id) {
    for (const auto& [collectionId, weak] : interfaces_) {
        if (auto collection = weak.lock()) collection->onChanged(type, id);
    }
}

bool Storage::load(std::string_view body, format::Crc crc) {
    format::BlockList blocks;
    if (!format::decodeBlocks(body, crc, blocks, parallelism_).ok()) return false;
    return loadBlocks(blocks);
}

namespace {

// Which entry a kept version belongs to, sorted so that the versions of one entry stand side by
// side (in file order, which for a saved body is key order, so that each version is laid over the
// ones before it) and entries come in (type, id) order.
struct Slot {
    EntryTypeCode type;
    int64_t id;
    uint32_t position;
};
// The load's working lists are mapped on their own, so their pages go back when the load ends.
using Slots = std::vector<Slot, BulkAllocator<Slot>>;

bool slotBefore(const Slot& a, const Slot& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.id != b.id) return a.id < b.id;
    return a.position < b.position;
}

// Pieces sorted apart, then merged in pairs: no two slots are equal, so the order is the same
// for any number of threads.
void sortSlots(Slots::iterator first, Slots::iterator last, unsigned threads) {
    const size_t n = static_cast<size_t>(last - first);
    if (threads <= 1 || n < 2) {
        std::sort(first, last, slotBefore);
        return;
    }
    const size_t step = (n + threads - 1) / threads;
    const size_t pieces = (n + step - 1) / step;
    auto at = [&](size_t i) { return first + static_cast<std::ptrdiff_t>(std::min(i, n)); };
    format::forRanges(pieces, static_cast<unsigned>(pieces), [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p) std::sort(at(p * step), at((p + 1) * step), slotBefore);
    });
    for (size_t width = step; width < n; width *= 2) {
        const size_t pairs = (n + 2 * width - 1) / (2 * width);
        format::forRanges(pairs, static_cast<unsigned>(pairs), [&](size_t begin, size_t end) {
            for (size_t p = begin; p < end; ++p) {
                const size_t low = p * 2 * width;
                std::inplace_merge(at(low), at(low + width), at(low + 2 * width), slotBefore);
            }
        });
    }
}

// The slots of the kept versions in slotBefore's order. A book holds few types, and a saved body
// lists the versions of a type mostly in id order already (ids and keys both grow): the slots
// are dealt out by type first, in stream order and in parallel, and only a type whose ids then
// do not ascend is sorted.
Slots orderSlots(std::span<const BlockPtr> blocks, const std::vector<bool>& repeated,
                 unsigned threads) {
    const size_t n = blocks.size();
    const unsigned parts = std::max(1u, threads);
    auto partBegin = [&](size_t part) { return n * part / parts; };
    Slots inStream(n);
    // Each part's count of each type, in the order the part met them.
    std::vector<std::vector<std::pair<EntryTypeCode, size_t>>> counts(parts);
    format::forRanges(parts, parts, [&](size_t firstPart, size_t endPart) {
        for (size_t part = firstPart; part < endPart; ++part) {
            auto& own = counts[part];
            size_t last = 0;
            for (size_t i = partBegin(part); i < partBegin(part + 1); ++i) {
                const Block& block = *blocks[i];
                inStream[i] = {block.entryType(), block.entryId(), static_cast<uint32_t>(i)};
                if (!repeated.empty() && repeated[i]) continue;
                const EntryTypeCode type = inStream[i].type;
                if (own.empty() || own[last].first != type) {
                    last = 0;
                    while (last < own.size() && own[last].first != type) ++last;
                    if (last == own.size()) own.emplace_back(type, 0);
                }
                ++own[last].second;
            }
        }
    });
    // Where each part's slots of each type go.
    std::map<EntryTypeCode, size_t> starts;
    for (const auto& own : counts) {
        for (const auto& [type, count] : own) starts[type] += count;
    }
    size_t total = 0;
    std::vector<std::pair<size_t, size_t>> typeRanges;
    for (auto& [type, start] : starts) {
        typeRanges.emplace_back(total, total + start);
        total += std::exchange(start, total);
    }
    std::vector<std::map<EntryTypeCode, size_t>> next(parts);
    for (size_t part = 0; part < parts; ++part) {
        for (const auto& [type, count] : counts[part]) {
            next[part][type] = starts[type];
            starts[type] += count;
        }
    }
    Slots kept(total);
    format::forRanges(parts, parts, [&](size_t firstPart, size_t endPart) {
        for (size_t part = firstPart; part < endPart; ++part) {
            auto& places = next[part];
            EntryTypeCode lastType = 0;
            size_t* at = nullptr;
            for (size_t i = partBegin(part); i < partBegin(part + 1); ++i) {
                if (!repeated.empty() && repeated[i]) continue;
                const Slot& slot = inStream[i];
                if (!at || slot.type != lastType) {
                    at = &places[slot.type];
                    lastType = slot.type;
                }
                kept[(*at)++] = slot;
            }
        }
    });
    for (const auto& [begin, end] : typeRanges) {
        const auto first = kept.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = kept.begin() + static_cast<std::ptrdiff_t>(end);
        if (!std::is_sorted(first, last, slotBefore)) sortSlots(first, last, threads);
    }
    return kept;
}

}  // namespace

namespace {

// Runs job(begin, end) over [0, n) on up to `threads` threads.
template <class Job>
void spread(size_t n, unsigned threads, Job&& job) {
    format::forRanges(n, n < 2 ? 1u : static_cast<unsigned>(std::min<size_t>(threads, n)), job);
}

// A version's key and its place in the stream, for a body whose keys do not simply ascend.
struct Keyed {
    int64_t key;
    uint32_t position;
};

// The versions by (stamp, key). Stamps mostly grow with the keys, so a loaded book's list is
// usually in order already and only checked.
template <class Run>
Storage::StampIndex stampIndexOf(const Storage::VersionMap& versions, Run&& runChunks) {
    using Item = std::pair<std::pair<int64_t, int64_t>, const Storage::BlockPtr*>;
    std::vector<Item, BulkAllocator<Item>> order;
    order.reserve(versions.size());
    for (const auto& [key, block] : versions) order.push_back({{block->stamp(), key}, &block});
    const auto before = [](const Item& a, const Item& b) { return a.first < b.first; };
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::sort(order.begin(), order.end(), before);
    Storage::StampIndex index;
    index.assignSorted(
        order.size(), runChunks,
        [&](size_t chunkBegin, size_t chunkEnd, const auto& put) {
            const size_t last = std::min(order.size(), chunkEnd * Storage::StampIndex::kChunk);
            for (size_t i = chunkBegin * Storage::StampIndex::kChunk; i < last; ++i)
                put(i, order[i].first, *order[i].second);
        });
    return index;
}

}  // namespace

const Storage::StampIndex& Storage::stampIndex() const {
    if (stampIndexMade_.load(std::memory_order_acquire)) return versionsByStamp_;
    // Readers that come together wait for the one that makes it, and each then reads it whole.
    std::lock_guard guard(stampIndexMutex_);
    if (!stampIndexMade_.load(std::memory_order_relaxed)) {
        const unsigned threads = parallelism_.threadsFor(versions_.size());
        versionsByStamp_ = stampIndexOf(versions_, [threads](size_t chunks, const auto& fill) {
            spread(chunks, threads, fill);
        });
        stampIndexMade_.store(true, std::memory_order_release);
    }
    return versionsByStamp_;
}

bool Storage::loadBlocks(std::span<const BlockPtr> blocks) {
    // Every version first, then each entry composed once: a load notifies nobody, so the result
    // is the same as storing the versions one by one, at a fraction of the cost. Built aside and
    // swapped in, so that a refused body leaves the store as it was. Both tables are filled in
    // one pass each from sorted lists, their chunks spread over the threads.
    const unsigned threads = parallelism_.threadsFor(blocks.size());
    const size_t n = blocks.size();
    auto runChunks = [threads](size_t chunks, const auto& fill) { spread(chunks, threads, fill); };

    // A saved body is in ascending key order: then the versions are the Blocks as they come.
    std::atomic<bool> ascending{true};
    std::mutex latestMutex;
    std::optional<int64_t> latest;  // the latest stamp to note
    spread(n, threads, [&](size_t begin, size_t end) {
        std::optional<int64_t> own;
        for (size_t i = begin; i < end; ++i) {
            if (i > 0 && blocks[i - 1]->key() >= blocks[i]->key()) ascending = false;
            const int64_t stamp = blocks[i]->stamp();
            if (stamp < std::numeric_limits<int64_t>::max()) own = std::max(own.value_or(stamp), stamp);
        }
        std::lock_guard guard(latestMutex);
        if (own) latest = std::max(latest.value_or(*own), *own);
    });
    VersionMap loaded;
    std::vector<bool> repeated;  // versions whose key came before, when any does
    if (ascending) {
        loaded.assignSorted(n, runChunks, [&](size_t chunkBegin, size_t chunkEnd, const auto& put) {
            const size_t last = std::min(n, chunkEnd * VersionMap::kChunk);
            for (size_t i = chunkBegin * VersionMap::kChunk; i < last; ++i)
                put(i, blocks[i]->key(), blocks[i]);
        });
    } else {
        // Sorted by key and then stream position: of a key held twice (which no save writes) the
        // first is kept, and a key of two entries refuses the body.
        std::vector<Keyed, BulkAllocator<Keyed>> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = {blocks[i]->key(), static_cast<uint32_t>(i)};
        std::sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
            return a.key != b.key ? a.key < b.key : a.position < b.position;
        });
        size_t unique = 0;
        latest.reset();
        for (size_t i = 0; i < n; ++i) {
            const Block& block = *blocks[order[i].position];
            if (unique > 0 && order[unique - 1].key == order[i].key) {
                if (!sameEntry(*blocks[order[unique - 1].position], block)) return false;
                if (repeated.empty()) repeated.resize(n);
                repeated[order[i].position] = true;
                continue;
            }
            order[unique++] = order[i];
            if (block.stamp() < std::numeric_limits<int64_t>::max())
                latest = std::max(latest.value_or(block.stamp()), block.stamp());
        }
        loaded.assignSorted(unique, runChunks,
                            [&](size_t chunkBegin, size_t chunkEnd, const auto& put) {
                                const size_t last = std::min(unique, chunkEnd * VersionMap::kChunk);
                                for (size_t i = chunkBegin * VersionMap::kChunk; i < last; ++i)
                                    put(i, order[i].key, blocks[order[i].position]);
                            });
    }

    // The collection of each type, taken once: every worker locking the same weak pointers for
    // each entry would fight over their counts.
    std::map<EntryTypeCode, std::shared_ptr<Interface>> collections;
    for (const auto& [type, weak] : interfacesByType_) collections.emplace(type, weak.lock());

    // Filled in parallel: reading each Block's header is a wait on memory.
    const Slots kept = orderSlots(blocks, repeated, threads);
    std::vector<size_t, BulkAllocator<size_t>> runs;  // where each entry's versions start
    runs.reserve(kept.size() + 1);
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i == 0 || kept[i].type != kept[i - 1].type || kept[i].id != kept[i - 1].id)
            runs.push_back(i);
    }
    runs.push_back(kept.size());
    const size_t entryCount = runs.size() - 1;

    // Each type's table in one pass: the entries of a type are one stretch of the runs, in id
    // order, and are built straight into their places, in parallel. Creating one only constructs
    // it, and composing and reading it touches its own versions alone.
    EntryTable table;
    for (size_t typeBegin = 0; typeBegin < entryCount;) {
        const EntryTypeCode type = kept[runs[typeBegin]].type;
        size_t typeEnd = typeBegin + 1;
        while (typeEnd < entryCount && kept[runs[typeEnd]].type == type) ++typeEnd;
        auto it = collections.find(type);
        Interface* collection = it == collections.end() ? nullptr : it->second.get();
        table[type].assignSorted(
            typeEnd - typeBegin, runChunks,
            [&](size_t chunkBegin, size_t chunkEnd, const auto& put) {
                EntryArena::Scope arena;  // the entries of a range are made in one piece of memory
                const size_t last = std::min(typeEnd, typeBegin + chunkEnd * EntriesById::kChunk);
                for (size_t r = typeBegin + chunkBegin * EntriesById::kChunk; r < last; ++r) {
                    const size_t first = runs[r];
                    EntryPtr entry = createWith(collection, blocks[kept[first].position]);
                    for (size_t k = first + 1; k < runs[r + 1]; ++k)
                        entry->addVersion(blocks[kept[k].position]);
                    readCurrent(*entry);
                    put(r - typeBegin, kept[first].id, std::move(entry));
                }
            });
        typeBegin = typeEnd;
    }

    // Built aside without the lock: readers go on with the old content until the swap. The
    // stamp index waits for the first listing that needs it.
    auto lock = writeLock();
    clearContent();
    versions_.swap(loaded);
    entries_.swap(table);
    if (latest) noteStamp(*latest);
    return true;
}

void Storage::save(std::string& out) const {
    // Sized once: a loaded version is then one copy of the bytes it was read from.
    body().appendTo(out);
}

format::BlockBody Storage::body() const {
    format::BlockBody body(parallelism_);
    body.reserve(versions_.size());
    for (const auto& [key, block] : versions_) {
        if (!block->hidden()) body.add(*block);
    }
    return body;
}

void Storage::writePendingChanges(std::string& out) const {
    size_t total = 0;
    for (const auto& block : pendingChanges_) total += Block::writtenSize(*block);
    out.reserve(out.size() + total);
    for (const auto& block : pendingChanges_) Block::writeTo(*block, out);
}

void Storage::saveChanges(std::string& out) {
    auto lock = writeLock();
    writePendingChanges(out);
    pendingChanges_.clear();
}

Storage::MergeReport Storage::applyChanges(std::string_view stream, format::Crc crc) {
    format::BlockList blocks;
    if (!format::decodeBlocks(stream, crc, blocks, parallelism_).ok()) return {};
    MergeOptions unchecked;
    unchecked.checkWriters = false;
    return mergeBlocks(blocks, unchecked);
}

std::vector<Storage::EntryPtr> Storage::listAllEntries(EntryTypeCode type) const {
    std::vector<EntryPtr> list;
    auto byType = entries_.find(type);
    if (byType == entries_.end()) return list;
    list.reserve(byType->second.size());
    for (const auto& [id, entry] : byType->second) list.push_back(entry);
    return list;
}

Storage::EntryPtr Storage::getEntry(EntryTypeCode type, int64_t id) const {
    if (id == 0) return nullptr;
    auto byType = entries_.find(type);
    if (byType == entries_.end()) return nullptr;
    auto it = byType->second.find(id);
    return it == byType->second.end() ? nullptr : it->second;
}

void Storage::clear() {
    auto lock = writeLock();
    clearContent();
}

void Storage::setCurrentUser(std::shared_ptr<Entry> user, ReadOnly readOnly,
                             const std::function<void()>& alongside) {
    auto lock = writeLock();
    currentUser_ = std::move(user);
    if (readOnly == ReadOnly::kSet) readOnly_ = true;
    if (alongside) alongside();
}

void Storage::clearContent() {
    ++contentGeneration_;
    versions_ = VersionMap();
    versionsByStamp_ = StampIndex();
    stampIndexMade_.store(false, std::memory_order_relaxed);
    entries_.clear();
    pendingChanges_.clear();
    history_->forgetActions();
}

// --- undo, redo and the history, kept by their own unit ---

std::vector<EntryPtr> Storage::history(int64_t from, int64_t to, EntryTypeCode type,
                                       int32_t status, Revoked revoked, int64_t userId,
                                       int64_t entryId) const {
    return history_->list({from, to, type, status, revoked, userId, entryId});
}

bool Storage::revokeVersion(int64_t key) { return history_->revoke(key); }
bool Storage::restoreVersion(int64_t key) { return history_->restore(key); }
bool Storage::purgeHistory(int64_t id) { return history_->purge(id); }
bool Storage::purgeEntryHistory(const Entry& entry) { return history_->purgeEntry(entry); }
void Storage::beginAction(ActionType type) { history_->beginAction(type); }
int Storage::undo() { return history_->undo(); }
int Storage::redo() { return history_->redo(); }
void Storage::clearUndoRedo() { history_->clearUndoRedo(); }
ActionType Storage::undoActionType() const { return history_->undoActionType(); }
ActionType Storage::redoActionType() const { return history_->redoActionType(); }

}  // namespace moxel
