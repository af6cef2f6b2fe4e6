/*
 * Decides whether a user may do something, by permission number or to one entry, and whether
 * stored versions may be rewritten. The public functions deal with a missing user and then start a
 * RightsWalk that lives for that one question. The walk climbs two chains: from the user to the
 * entries it refers to, looking for a row that decides, and from the entry to the entries it
 * refers to, which are asked in turn. mayRewrite builds on these answers by comparing an entry as
 * it stands with the same entry after a version is added.
 */
#include <set>
#include <utility>
#include <vector>

#include "Storage.h"

namespace moxel {

namespace {

constexpr int kRightCount = 5;

// A row denies a request when one of the requested rights has a 0 byte.
bool rowDenies(const AccessRow& row, uint32_t flags) {
    for (int i = 0; i < kRightCount; ++i) {
        // Bit i of the flags asks for byte i of the row: flags 0b00101 pass a row 1,0,1,0,0 and
        // are denied by a row 1,1,0,1,1.
        if ((flags & (1u << i)) && row[i] == 0) return true;
    }
    return false;
}

using Visited = std::set<std::pair<EntryTypeCode, int64_t>>;

}  // namespace

// Parent chains come from files and can loop; each walk keeps the entries on its path and treats
// a repeat as the end of the chain.
class Storage::RightsWalk {
public:
    explicit RightsWalk(const Storage& store) : store_(store) {}

    bool isDenied(const Entry& user, int64_t permission, uint32_t flags) {
        if (!(flags & kAccessView) && store_.readOnly) return true;
        if (user.id < 1) return false;
        // The user's own row settles the matter without asking the entries above, so it can allow
        // what a parent denies.
        if (auto row = user.access.find(permission); row != user.access.end()) {
            return rowDenies(row->second, flags);
        }
        // Row 1 stands in for a permission that has no row of its own, but not when the flags
        // include viewing.
        if (!(flags & kAccessView)) {
            if (auto all = user.access.find(1); all != user.access.end()) {
                return rowDenies(all->second, flags);
            }
        }
        // users_ is not unwound on the way back. An entry met again is still being walked or has
        // already answered without a denial, so the repeat can add nothing.
        if (!users_.insert({user.typeCode(), user.id}).second) return false;
        for (const auto& group : user.references(flags)) {
            for (const auto& [type, id] : group) {
                auto parent = store_.getEntry(type, id);
                if (parent && isDenied(*parent, permission, flags)) return true;
            }
        }
        return false;
    }

    // Looks for a row naming the user, then goes depth first through the entries the user refers
    // to. The first row found decides, so the order of the references matters; no row at all
    // leaves the result undecided.
    Restriction restrictionFor(const Entry& user, const Entry& entry, uint32_t flags) {
        if (auto row = entry.access.find(user.id); row != entry.access.end()) {
            return {true, rowDenies(row->second, flags)};
        }
        if (!users_.insert({user.typeCode(), user.id}).second) return {};
        for (const auto& group : user.references(flags)) {
            for (const auto& [type, id] : group) {
                auto parent = store_.getEntry(type, id);
                if (!parent) continue;
                Restriction r = restrictionFor(*parent, entry, flags);
                if (r.decided) return r;
            }
        }
        return {};
    }

    bool entryAccessDenied(const Entry& user, const Entry& entry, uint32_t flags, bool skipOwnRows,
                           bool followReferences) {
        if (user.id < 1) return false;
        if (!(flags & kAccessView) && store_.readOnly) return true;
        const bool hp = entry.hasParent();
        if (!skipOwnRows) {
            // Each question needs an empty users_: with the last one's entries still in it, the
            // walk would stop at the user itself.
            users_.clear();
            Restriction r = restrictionFor(user, entry, flags);
            if (r.decided) return r.denied;
            if (auto others = entry.access.find(0); others != entry.access.end()) {
                return rowDenies(others->second, flags);
            }
        }
        users_.clear();
        // Without hp the type permission is tested here. With hp it waits for the top of the
        // chain, so rows on the way up can decide first.
        if (!hp && isDenied(user, entry.typeCode(), flags)) return true;

        const auto refs = entry.references(flags);
        const std::pair<EntryTypeCode, int64_t> self{entry.typeCode(), entry.id};
        const bool onPath = !path_.insert(self).second;
        if (refs.empty() || onPath) {
            if (!onPath) path_.erase(self);
            // The top of the chain (or a chain that came back on itself).
            if (hp && followReferences) {
                users_.clear();
                return isDenied(user, entry.typeCode(), flags);
            }
            return false;
        }
        // Every group must be met, each by one entry that allows the request: {5, 9} and {7} pass
        // when 7 and either 5 or 9 allow. An id that is 0 or not found cannot meet its group.
        for (const auto& group : refs) {
            bool allowed = false;
            for (const auto& [type, id] : group) {
                if (id == 0) continue;
                auto referenced = store_.getEntry(type, id);
                if (!referenced) continue;
                if (!entryAccessDenied(user, *referenced, flags, false, hp && followReferences)) {
                    allowed = true;
                    break;
                }
            }
            if (!allowed) {
                path_.erase(self);
                return true;
            }
        }
        // Taken off again so that another branch reaching this entry walks it in full instead of
        // taking it for a loop.
        path_.erase(self);
        return false;
    }

private:
    const Storage& store_;
    Visited users_;
    Visited path_;  // the entries being walked up from, innermost last
};

bool Storage::isDenied(const UserPtr& user, int64_t permissionId, uint32_t flags) const {
    if (!user) return true;  // nobody logged in may do nothing
    return RightsWalk(*this).isDenied(*user, permissionId, flags);
}

Storage::Restriction Storage::restrictionFor(const UserPtr& user, const Entry& entry,
                                             uint32_t flags) const {
    if (!user) return {};
    return RightsWalk(*this).restrictionFor(*user, entry, flags);
}

bool Storage::entryAccessDenied(const UserPtr& user, const Entry& entry, uint32_t flags,
                                bool skipOwnRows, bool followReferences) const {
    if (!user) return true;
    return RightsWalk(*this).entryAccessDenied(*user, entry, flags, skipOwnRows, followReferences);
}

bool Storage::isEntryDenied(const UserPtr& user, const std::shared_ptr<const Entry>& entry,
                            uint32_t flags, bool skipOwnRows) const {
    if (!entry) return false;
    return entryAccessDenied(user, *entry, flags, skipOwnRows, true);
}

bool Storage::mayRewrite(const UserPtr& user, const BlockPtr& version) const {
    if (!user) return false;
    const EntryPtr live = getEntry(version->entryType, version->entryId);
    if (!live) {
        const EntryPtr fresh = createFor(version);
        readCurrent(*fresh);
        return !entryAccessDenied(user, *fresh, kAccessEdit, false, true);
    }

    // The entry as it would be, composed aside. Composing marks superseded versions hidden; the
    // live entry's versions keep the marks they have.
    const EntryPtr after = createFor(version);
    after->versions = live->versions;
    after->versions[version->key] = version;
    std::vector<std::pair<const Block*, bool>> marks;
    for (const auto& [key, block] : after->versions) marks.emplace_back(block.get(), block->hidden);
    readCurrent(*after);
    for (const auto& [block, hidden] : marks) block->hidden = hidden;

    // Both states must allow the edit. The new one alone could bring the very row that permits it;
    // the old one alone would let an entry move to where the user may not edit.
    if (isEntryDenied(user, live, kAccessEdit, false)) return false;
    if (entryAccessDenied(user, *after, kAccessEdit, false, true)) return false;
    const bool guarded = after->access != live->access ||
                         (user->id != live->id && after->loginFieldsDiffer(*live));
    if (guarded && isEntryDenied(user, live, kAccessPermissions, false)) return false;
    // A move is judged with the entry's own rows left out, by its type and the entries it refers
    // to.
    if (after->parentId != live->parentId && isEntryDenied(user, live, kAccessEdit, true)) {
        return false;
    }
    return true;
}

// The first refusal ends the loop. An empty list passes unless the store is read only.
bool Storage::mayRewriteAll(const std::vector<BlockPtr>& versions) const {
    if (readOnly) return false;
    const UserPtr user = actingUser();
    for (const BlockPtr& version : versions) {
        if (!mayRewrite(user, version)) return false;
    }
    return true;
}

}  // namespace moxel
