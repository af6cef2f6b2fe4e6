#include "store/VersionHistory.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "format/Parallelism.h"
#include "store/AccessRights.h"
#include "store/EntryArena.h"

namespace moxel {

using Block = Storage::Block;
using BlockPtr = Storage::BlockPtr;
using EntryPtr = Storage::EntryPtr;

namespace {

// The writer of a copy that an undo, a redo, a revocation or a restoration stores: the user who
// asks for it. The other copies take a version only from the user whose key signed it, so a copy
// naming the writer of the version it copies would never reach them; checked against the asking
// user's rights there, as here.
int64_t writerOfCopy(const Block& version, const Storage::UserPtr& user) {
    return user ? user->id() : version.userId();
}

bool isHeaderVersion(const Block& b) {
    return b.mark() == Mark::kHeader || (b.entryId() != 0 && b.key() == Storage::headerKey(b.entryId()));
}

// The stored version a revoke or restore acts on; null when the key holds none or the user may
// not edit the action log.
BlockPtr loggedVersion(const Storage& store, const Storage::UserPtr& user, int64_t key) {
    if (store.isDenied(user, Permission::kActionLog, kAccessEdit)) return nullptr;
    return store.version(key);
}

}  // namespace

// --- undo and redo ---

void VersionHistory::beginAction(ActionType type) {
    auto lock = store_.writeLock();
    redo_.clear();
    undo_.push_back(Action{type, {}, 0});
}

void VersionHistory::recordStored(const BlockPtr& replaced, const BlockPtr& stored) {
    // Nothing is recorded before an action begins, nor into what a merge brought.
    if (undo_.empty() || undo_.back().receiving != 0) return;
    undo_.back().blocks.push_back(reversal(replaced, stored));
}

BlockPtr VersionHistory::reversal(const BlockPtr& replaced, const BlockPtr& stored) {
    if (replaced) return replaced;
    auto revoked = std::make_shared<Block>(*stored);
    revoked->setMark(Mark::kRevoked);
    return revoked;
}

void VersionHistory::recordMerged(Storage::MergeUndo& receiving, std::vector<BlockPtr> reversals) {
    if (receiving.refused_ || reversals.empty()) return;
    const bool joins =
        receiving.record_ != 0 && !undo_.empty() && undo_.back().receiving == receiving.record_;
    if (!store_.mayRewriteAll(reversals)) {
        if (joins) undo_.pop_back();  // half of a receiving is not undone alone
        receiving.refused_ = true;
        return;
    }
    if (joins) {
        auto& blocks = undo_.back().blocks;
        blocks.insert(blocks.end(), reversals.begin(), reversals.end());
        return;
    }
    redo_.clear();
    receiving.record_ = ++lastReceiving_;
    undo_.push_back(Action{kActionImport, std::move(reversals), receiving.record_});
}

// Stores a copy of each Block with a fresh stamp, so that it takes the place of the version now
// stored under its key; the versions replaced land in the newest undo record. Newest first: when
// an action stored the same key twice, the record holds the key's versions oldest first, and the
// oldest (the one from before the action) must be the one that stays.
void VersionHistory::restoreBlocks(const std::vector<BlockPtr>& blocks) {
    const Storage::UserPtr user = store_.actingUser();
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        auto copy = std::make_shared<Block>(**it);
        copy->setStamp(store_.newId());
        copy->setUserId(writerOfCopy(**it, user));
        store_.storeVersion(copy, Storage::Origin::kLocal);
    }
}

bool VersionHistory::replayLast(std::list<Action>& records) {
    if (records.empty() || !store_.mayRewriteAll(records.back().blocks)) return false;
    Action record = std::move(records.back());
    records.pop_back();
    undo_.push_back(Action{record.type, {}, 0});
    restoreBlocks(record.blocks);
    // Undoing or redoing a merge gives a record that is a merge's again, under a number of its
    // own, so that no later change or receiving adds to it.
    if (record.receiving != 0) undo_.back().receiving = ++lastReceiving_;
    return true;
}

int VersionHistory::undo() {
    auto lock = store_.writeLock();
    if (!replayLast(undo_)) return 0;
    // What the undo replaced is what a redo brings back.
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
    return 1;
}

int VersionHistory::redo() {
    auto lock = store_.writeLock();
    return replayLast(redo_) ? 1 : 0;
}

void VersionHistory::clearUndoRedo() {
    auto lock = store_.writeLock();
    forgetActions();
}

void VersionHistory::cancelAction(std::list<Action> redoBefore) {
    auto lock = store_.writeLock();
    if (!undo_.empty() && undo_.back().blocks.empty()) undo_.pop_back();
    redo_ = std::move(redoBefore);
}

void VersionHistory::forgetActions() {
    undo_.clear();
    redo_.clear();
}

ActionType VersionHistory::undoActionType() const {
    return undo_.empty() ? kNoAction : undo_.back().type;
}

ActionType VersionHistory::redoActionType() const {
    return redo_.empty() ? kNoAction : redo_.back().type;
}

// --- the versions ---

std::vector<EntryPtr> VersionHistory::list(const Query& query) const {
    const Storage::UserPtr user = store_.actingUser();
    const bool viewDenied = store_.isDenied(user, Permission::kActionLog, kAccessView);
    const int64_t ownId = user ? user->id() : 0;
    const auto listed = [&](const Block& v) {
        if (v.hidden() || v.mark() == Mark::kHeader) return false;
        if (v.mark() == Mark::kRevoked && query.revoked == Revoked::kLeftOut) return false;
        if (query.userId != 0 && v.userId() != query.userId) return false;
        return !viewDenied || v.userId() == ownId;
    };
    std::vector<const BlockPtr*> picked;
    if (query.entryId != 0) {
        // One entry's versions, of whatever stamp: few, found by a walk and then put in stamp
        // order (the key order among equal stamps).
        struct Picked {
            int64_t stamp;
            size_t order;
            const BlockPtr* block;
        };
        std::vector<Picked> found;
        for (const auto& [key, block] : store_.versions_) {
            if (block->entryId() == query.entryId && listed(*block))
                found.push_back({block->stamp(), found.size(), &block});
        }
        std::sort(found.begin(), found.end(), [](const Picked& a, const Picked& b) {
            return a.stamp != b.stamp ? a.stamp < b.stamp : a.order < b.order;
        });
        picked.reserve(found.size());
        for (const Picked& p : found) picked.push_back(p.block);
        return entriesOf(picked, [](const Block&) { return true; });
    }
    if (query.from <= query.to) {
        // A span of time: read off the stamp index, already in (stamp, key) order. The versions
        // themselves are tested where their entries are made, on the threads: each is a wait
        // for memory.
        const auto& byStamp = store_.stampIndex();
        for (auto it = byStamp.lower_bound({query.from, std::numeric_limits<int64_t>::min()});
             it != byStamp.end() && it->first.first <= query.to; ++it) {
            picked.push_back(&it->second);
        }
    }
    return entriesOf(picked, [&](const Block& v) {
        if (query.type != 0 && v.entryType() != query.type) return false;
        if (query.status >= 0 && v.status() != query.status) return false;
        return listed(v);
    });
}

std::vector<EntryPtr> VersionHistory::entriesOf(
    const std::vector<const BlockPtr*>& picked,
    const std::function<bool(const Block&)>& keep) const {
    // The collection of each type, looked up once: a log holds long runs of one type.
    std::map<EntryTypeCode, std::shared_ptr<Storage::Interface>> owners;
    for (const auto& [type, collection] : store_.interfacesByType_) {
        owners.emplace(type, collection.lock());
    }
    // A year of a large book is hundreds of thousands of entries to make and read, each on its
    // own: spread over the threads as a load spreads its entries, each range in an arena of its
    // own thread (the entries of a listing are made and dropped together).
    std::vector<EntryPtr> made(picked.size());
    const unsigned threads = store_.parallelism_.threadsFor(picked.size());
    format::forRanges(picked.size(), threads, [&](size_t begin, size_t end) {
        std::optional<EntryArena::Scope> arena;
        if (threads > 1) arena.emplace();
        EntryTypeCode lastType = 0;
        Storage::Interface* owner = nullptr;
        bool known = false;
        for (size_t i = begin; i < end; ++i) {
            const BlockPtr& block = *picked[i];
            if (!keep(*block)) continue;
            if (!known || block->entryType() != lastType) {
                known = true;
                lastType = block->entryType();
                const auto found = owners.find(lastType);
                owner = found == owners.end() ? nullptr : found->second.get();
            }
            if (!owner) continue;
            EntryPtr item = owner->createEntry(block);
            if (!item) continue;
            item->read(*block);
            made[i] = std::move(item);
        }
    });
    made.erase(std::remove(made.begin(), made.end(), nullptr), made.end());
    return made;
}

bool VersionHistory::revoke(int64_t key) {
    auto lock = store_.writeLock();
    const Storage::UserPtr user = store_.actingUser();
    const BlockPtr stored = loggedVersion(store_, user, key);
    if (!stored) return false;
    const Block& v = *stored;
    if (v.mark() == Mark::kRevoked) return false;
    // A header version holds the entry's settings-like fields, not a step of its history.
    if (isHeaderVersion(v)) return false;
    if (v.entryId() < 0 && v.status() == Status::kFull) return false;  // a fixed entry stays
    return storeMarkedCopy(user, v, Mark::kRevoked);
}

bool VersionHistory::restore(int64_t key) {
    auto lock = store_.writeLock();
    const Storage::UserPtr user = store_.actingUser();
    const BlockPtr stored = loggedVersion(store_, user, key);
    if (!stored) return false;
    const Block& v = *stored;
    if (v.mark() != Mark::kRevoked || isHeaderVersion(v)) return false;
    return storeMarkedCopy(user, v, Mark::kRestored);
}

bool VersionHistory::storeMarkedCopy(const Storage::UserPtr& user, const format::Block& version,
                                     uint8_t mark) {
    auto copy = std::make_shared<Block>(version);
    copy->setMark(mark);
    copy->setStamp(version.stamp() + 1);
    copy->setUserId(writerOfCopy(version, user));
    if (!store_.mayRewrite(user, copy)) return false;
    return store_.storeVersion(copy, Storage::Origin::kLocal);
}

bool VersionHistory::purgeEntry(const Storage::Entry& entry) {
    auto lock = store_.writeLock();
    return purgeOne(entry);
}

bool VersionHistory::purgeOne(const Storage::Entry& entry) {
    if (store_.entryAccessDenied(store_.actingUser(), entry, kAccessEdit,
                                 Storage::OwnRows::kCounted, Storage::References::kFollowed)) {
        return false;
    }
    if (entry.versions().size() <= 1) return true;
    auto full = std::make_shared<Block>();
    entry.write(*full);
    Block::normalize(*full, format::EmptyFields::kDropped);
    if (full->fields.empty()) return true;
    const Block& last = *entry.versions().rbegin()->second;
    full->setKey(last.key());
    full->setEntryId(entry.id());
    full->setStamp(last.stamp() + 1);
    full->setUserId(entry.createdBy());
    full->setEntryType(entry.typeCode());
    full->setStatus(Status::kFull);
    full->setMark(entry.status() == Status::kRemoved ? Mark::kRevoked : Mark::kPlain);
    // Not undoable, but exported: the other copies of the database collapse the same way.
    if (!store_.storeVersion(full, Storage::Origin::kOutside)) return false;
    store_.pendingChanges_.push_back(full);
    return true;
}

bool VersionHistory::purge(int64_t id) {
    auto lock = store_.writeLock();
    if (store_.isDenied(store_.actingUser(), Permission::kActionLog, kAccessDelete)) return false;
    bool all = true;
    for (const auto& [type, byId] : store_.entries_) {
        const auto copy = byId;
        if (id != 0) {
            auto it = copy.find(id);
            if (it != copy.end()) return purgeOne(*it->second);
            continue;
        }
        for (const auto& [entryId, entry] : copy) {
            if (!purgeOne(*entry)) all = false;
        }
    }
    // With every entry asked for, false tells that some were refused (the rest are purged).
    return id == 0 && all;
}

}  // namespace moxel
