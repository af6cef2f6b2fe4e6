/*
 * Lists stored versions as entries and rewrites them, one at a time or by collapsing an entry's
 * whole history. A rewrite never edits a stored Block: it builds a new one under the same key with
 * a stamp one higher and passes it to storeVersion. The stamp matters because Entry::addVersion
 * ignores a version older than the one it holds under that key. The public rewriting methods take
 * the write lock themselves, while purgeOne relies on its caller holding it.
 */
#include <algorithm>

#include "AccessRights.h"
#include "Storage.h"

namespace moxel {

using Block = Storage::Block;

namespace {


// A revoked or restored copy of a header version has another mark but keeps the header key, so the
// mark alone would miss it.
bool isHeaderVersion(const Block& b) {
    return b.mark == Mark::kHeader || (b.entryId != 0 && b.key == Storage::headerKey(b.entryId));
}

}  // namespace

std::vector<Storage::EntryPtr> Storage::history(int64_t from, int64_t to, EntryTypeCode type,
                                                int32_t status, bool includeRevoked,
                                                int64_t userId, int64_t entryId) const {
    std::vector<EntryPtr> list;
    const UserPtr user = actingUser();
    const bool viewDenied = isDenied(user, Permission::kActionLog, kAccessView);
    // Users denied the action log still see the versions they wrote themselves.
    const int64_t ownId = user ? user->id : 0;
    for (const auto& [key, block] : versions) {
        const Block& v = *block;
        if (v.hidden || v.mark == Mark::kHeader) continue;
        // Asking for one entry bypasses the type, status and time filters; the revoked, user and
        // rights filters below still apply.
        if (entryId != 0) {
            if (v.entryId != entryId) continue;
        } else {
            if (type != 0 && v.entryType != type) continue;
            if (status >= 0 && v.status != status) continue;
            if (v.stamp < from || v.stamp > to) continue;
        }
        if (v.mark == Mark::kRevoked && !includeRevoked) continue;
        if (userId != 0 && v.userId != userId) continue;
        if (viewDenied && v.userId != ownId) continue;

        auto collection = interfacesByType.find(v.entryType);
        if (collection == interfacesByType.end()) continue;
        // A version whose type has no living collection cannot be turned into an entry and is
        // skipped.
        auto owner = collection->second.lock();
        if (!owner) continue;
        EntryPtr item = owner->createEntry(block);
        if (!item) continue;
        item->read(v);
        list.push_back(std::move(item));
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const EntryPtr& a, const EntryPtr& b) { return a->stamp < b->stamp; });
    return list;
}

// Revoking and restoring store a copy of the version under its own key with a newer stamp.
bool Storage::revokeVersion(int64_t key) {
    auto lock = writeLock();
    const UserPtr user = actingUser();
    if (isDenied(user, Permission::kActionLog, kAccessEdit)) return false;
    auto it = versions.find(key);
    if (it == versions.end()) return false;
    const Block& v = *it->second;
    if (v.mark == Mark::kRevoked) return false;
    // A header version holds the entry's settings-like fields, not a step of its history.
    if (isHeaderVersion(v)) return false;
    if (v.entryId < 0 && v.status == Status::kFull) return false;  // a fixed entry stays
    auto copy = std::make_shared<Block>(v);
    // Once revoked, a partial version drops out of the content and its fields fall back to earlier
    // values, while a full version composes the entry as removed.
    copy->mark = Mark::kRevoked;
    copy->stamp = v.stamp + 1;
    if (!mayRewrite(user, copy)) return false;
    return storeVersion(copy, false);
}

bool Storage::restoreVersion(int64_t key) {
    auto lock = writeLock();
    const UserPtr user = actingUser();
    if (isDenied(user, Permission::kActionLog, kAccessEdit)) return false;
    auto it = versions.find(key);
    if (it == versions.end()) return false;
    const Block& v = *it->second;
    if (v.mark != Mark::kRevoked || isHeaderVersion(v)) return false;
    auto copy = std::make_shared<Block>(v);
    // Composition leaves out only kRevoked, so this mark brings the version back into the content.
    // A version revoked from stamp 100 to 101 is restored at 102.
    copy->mark = Mark::kRestored;
    copy->stamp = v.stamp + 1;
    if (!mayRewrite(user, copy)) return false;
    return storeVersion(copy, false);
}

bool Storage::purgeEntryHistory(const Entry& entry) {
    auto lock = writeLock();
    return purgeOne(entry);
}

// Replaces the last version with a full one holding the entry's present content. With keys 10, 20
// and 30 the full version goes under 30 and hides 10 and 20, except for a header version.
bool Storage::purgeOne(const Entry& entry) {
    if (entryAccessDenied(actingUser(), entry, kAccessEdit, false, true)) return false;
    if (entry.versions.size() <= 1) return true;
    auto full = std::make_shared<Block>();
    entry.write(*full);
    Block::normalize(*full, true);
    // With no field left to store, the history stays as it is and this counts as success.
    if (full->fields.empty()) return true;
    const Block& last = *entry.versions.rbegin()->second;
    full->key = last.key;
    full->entryId = entry.id;
    full->stamp = last.stamp + 1;
    full->userId = entry.createdBy;
    full->entryType = entry.typeCode();
    full->status = Status::kFull;
    // A removed entry must stay removed: a full version marked kRevoked composes to kRemoved, a
    // plain one would bring the entry back.
    full->mark = entry.status == Status::kRemoved ? Mark::kRevoked : Mark::kPlain;
    // Not undoable, but exported: the other copies of the database collapse the same way.
    if (!storeVersion(full, true)) return false;
    pendingChanges.push_back(full);
    return true;
}

bool Storage::purgeHistory(int64_t id) {
    auto lock = writeLock();
    if (isDenied(actingUser(), Permission::kActionLog, kAccessDelete)) return false;
    bool all = true;
    for (const auto& [type, byId] : entries) {
        // Walks a copy, so changes that storing makes to the live map cannot disturb the loop.
        const auto copy = byId;
        // The first type holding the id settles the result; an id found under no type reaches the
        // final return and gives false.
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
