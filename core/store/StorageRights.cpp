#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/Storage.h"

namespace moxel {

namespace {

constexpr int kRightCount = 5;

// A row denies a request when one of the requested rights has a 0 byte.
bool rowDenies(const AccessRow& row, uint32_t flags) {
    for (int i = 0; i < kRightCount; ++i) {
        if ((flags & (1u << i)) && row[i] == 0) return true;
    }
    return false;
}

using EntryKey = std::pair<EntryTypeCode, int64_t>;

}  // namespace

// The tests walk two kinds of chains, both read from files and so possibly deep or looped: from
// a user up through its parent users, and from an entry up through what it refers to (an account
// to its parent, a transaction to its accounts). Every walk is a loop over a stack of its own,
// never a recursion, and ends where a chain comes back on itself.
//
// One walk answers for one user and one request, about a store that does not change meanwhile.
// It may answer for many entries (a list): it remembers the answer of every entry whose answer
// does not depend on where the walk began, so a list of entries along one long chain costs one
// climb of the chain, not one per entry.
class Storage::RightsWalk {
public:
    RightsWalk(const Storage& store, const Entry& user, uint32_t flags)
        : store_(store), user_(user), flags_(flags) {}

    // A directory right: the user's row for it, else (unless view is asked) the row for all,
    // else the parent users', any of which denying denies.
    bool isDenied(int64_t permission) {
        if (!(flags_ & kAccessView) && store_.readOnly_) return true;
        if (auto known = directoryAnswers_.find(permission); known != directoryAnswers_.end()) {
            return known->second;
        }
        bool denied = false;
        std::set<EntryKey> visited;
        std::vector<const Entry*> pending{&user_};
        while (!pending.empty() && !denied) {
            const Entry& user = *pending.back();
            pending.pop_back();
            if (user.id() < 1) continue;
            if (auto row = user.access().find(permission); row != user.access().end()) {
                denied = rowDenies(row->second, flags_);
                continue;
            }
            if (!(flags_ & kAccessView)) {
                if (auto all = user.access().find(1); all != user.access().end()) {
                    denied = rowDenies(all->second, flags_);
                    continue;
                }
            }
            if (visited.insert({user.typeCode(), user.id()}).second) pushParents(user, pending);
        }
        directoryAnswers_.emplace(permission, denied);
        return denied;
    }

    // The entry's row for the user or, failing that, for the nearest of its parent users (depth
    // first, in reference order) that has one.
    Restriction restrictionFor(const Entry& entry) {
        if (entry.access().empty()) return {};
        const std::unordered_map<int64_t, size_t>& rank = userRanks();
        Restriction result;
        size_t best = rank.size();
        for (const auto& [userId, row] : entry.access()) {
            auto at = rank.find(userId);
            if (at != rank.end() && at->second < best) {
                best = at->second;
                result = {true, rowDenies(row, flags_)};
            }
        }
        return result;
    }

    bool entryAccessDenied(const Entry& entry, bool skipOwnRows, bool followReferences) {
        if (user_.id() < 1) return false;
        if (!(flags_ & kAccessView) && store_.readOnly_) return true;
        std::optional<bool> answer = enter(entry, skipOwnRows, followReferences);
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            if (answer) {
                // The answer for the entry last entered from this frame: an allowed one lets its
                // group pass.
                if (!*answer) {
                    ++frame.group;
                    frame.next = 0;
                }
                answer.reset();
            }
            if (frame.group < frame.refs.size()) {
                const auto& group = frame.refs[frame.group];
                const Entry* referenced = nullptr;
                while (!referenced && frame.next < group.size()) {
                    const auto& [type, id] = group[frame.next++];
                    if (id == 0) continue;
                    if (auto found = store_.getEntry(type, id)) referenced = found.get();
                }
                if (referenced) {
                    answer = enter(*referenced, false, frame.hp && frame.follow);
                    continue;
                }
            }
            // Every group passed, or one had no allowed entry.
            const bool denied = frame.group < frame.refs.size();
            const Entry& done = *frame.entry;
            path_.erase({done.typeCode(), done.id()});
            if (frame.remember) {
                answers_.emplace(AnswerKey{done.typeCode(), done.id(), frame.follow}, denied);
            }
            frames_.pop_back();
            answer = denied;
        }
        return *answer;
    }

private:
    // An entry whose references are being walked.
    struct Frame {
        const Entry* entry;
        bool follow;
        bool hp;
        bool remember;  // its answer holds wherever the walk began
        std::vector<std::vector<EntryKey>> refs;
        size_t group = 0;  // the group being tested; all before it passed
        size_t next = 0;   // the next reference of that group to try
    };
    using AnswerKey = std::tuple<EntryTypeCode, int64_t, bool>;

    // Pushes the parent users that the store holds, so that the first is taken first.
    void pushParents(const Entry& user, std::vector<const Entry*>& pending) const {
        const auto groups = user.references(flags_);
        for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
            for (auto ref = group->rbegin(); ref != group->rend(); ++ref) {
                if (auto parent = store_.getEntry(ref->first, ref->second)) {
                    pending.push_back(parent.get());
                }
            }
        }
    }

    // The user and its parent users, each at its first place in a depth-first walk.
    const std::unordered_map<int64_t, size_t>& userRanks() {
        if (ranked_) return ranks_;
        ranked_ = true;
        std::set<EntryKey> visited;
        std::vector<const Entry*> pending{&user_};
        while (!pending.empty()) {
            const Entry& user = *pending.back();
            pending.pop_back();
            if (!visited.insert({user.typeCode(), user.id()}).second) continue;
            ranks_.emplace(user.id(), ranks_.size());
            pushParents(user, pending);
        }
        return ranks_;
    }

    // Where the answer follows from the entry alone; else nothing, and a frame for its
    // references.
    std::optional<bool> enter(const Entry& entry, bool skipOwnRows, bool follow) {
        const AnswerKey key{entry.typeCode(), entry.id(), follow};
        if (!skipOwnRows) {
            if (auto known = answers_.find(key); known != answers_.end()) return known->second;
            const Restriction own = restrictionFor(entry);
            if (own.decided) return own.denied;
            if (auto others = entry.access().find(0); others != entry.access().end()) {
                return rowDenies(others->second, flags_);
            }
        }
        const bool hp = entry.hasParent();
        if (!hp && isDenied(entry.typeCode())) return true;
        auto refs = entry.references(flags_);
        const EntryKey self{entry.typeCode(), entry.id()};
        if (auto walking = path_.find(self); walking != path_.end()) {
            // The chain came back on itself and ends here. What that gives depends on where the
            // walk began, so nothing above the first visit is remembered.
            for (size_t i = walking->second + 1; i < frames_.size(); ++i) {
                frames_[i].remember = false;
            }
            return hp && follow && isDenied(entry.typeCode());
        }
        // The top of a chain.
        if (refs.empty()) return hp && follow && isDenied(entry.typeCode());
        path_.emplace(self, frames_.size());
        frames_.push_back(Frame{&entry, follow, hp, !skipOwnRows, std::move(refs)});
        return std::nullopt;
    }

    const Storage& store_;
    const Entry& user_;
    const uint32_t flags_;
    std::map<int64_t, bool> directoryAnswers_;
    bool ranked_ = false;
    std::unordered_map<int64_t, size_t> ranks_;
    std::vector<Frame> frames_;
    std::map<EntryKey, size_t> path_;  // the entries of frames_, by where they stand
    std::map<AnswerKey, bool> answers_;
};

bool Storage::isDenied(const UserPtr& user, int64_t permissionId, uint32_t flags) const {
    if (!user) return true;  // nobody logged in may do nothing
    return RightsWalk(*this, *user, flags).isDenied(permissionId);
}

Storage::Restriction Storage::restrictionFor(const UserPtr& user, const Entry& entry,
                                             uint32_t flags) const {
    if (!user) return {};
    return RightsWalk(*this, *user, flags).restrictionFor(entry);
}

bool Storage::entryAccessDenied(const UserPtr& user, const Entry& entry, uint32_t flags,
                                OwnRows ownRows, References references) const {
    if (!user) return true;
    return RightsWalk(*this, *user, flags)
        .entryAccessDenied(entry, ownRows == OwnRows::kSkipped,
                           references == References::kFollowed);
}

bool Storage::isEntryDenied(const UserPtr& user, const std::shared_ptr<const Entry>& entry,
                            uint32_t flags, OwnRows ownRows) const {
    if (!entry) return false;
    return entryAccessDenied(user, *entry, flags, ownRows, References::kFollowed);
}

Storage::BatchRights::BatchRights(const Storage& store, UserPtr user, uint32_t flags)
    : user_(std::move(user)), walk_(user_ ? std::make_unique<RightsWalk>(store, *user_, flags)
                                          : nullptr) {}

Storage::BatchRights::~BatchRights() = default;

bool Storage::BatchRights::denied(const std::shared_ptr<const Entry>& entry, OwnRows ownRows) {
    if (!entry) return false;
    if (!walk_) return true;  // nobody logged in may do nothing
    return walk_->entryAccessDenied(*entry, ownRows == OwnRows::kSkipped, true);
}

bool Storage::mayRewrite(const UserPtr& user, const BlockPtr& version) const {
    if (!user) return false;
    const EntryPtr live = getEntry(version->entryType(), version->entryId());
    if (!live || live->versions().empty()) {
        return !entryAccessDenied(user, *entryAfter(nullptr, *version), kAccessEdit, Storage::OwnRows::kCounted, Storage::References::kFollowed);
    }
    return changeAllowed(user, live, *version);
}

bool Storage::changeAllowed(const UserPtr& user, const EntryPtr& live, const Block& version) const {
    if (isEntryDenied(user, live, kAccessEdit, Storage::OwnRows::kCounted)) return false;
    const EntryPtr after = entryAfter(live, version);
    if (entryAccessDenied(user, *after, kAccessEdit, Storage::OwnRows::kCounted, Storage::References::kFollowed)) return false;
    // The rights themselves, and who may log in and write, are guarded alike.
    const bool guarded = after->access() != live->access() ||
                         (user->id() != live->id() && after->loginFieldsDiffer(*live));
    // The Administrator's key vouches for every change: nobody else gives the Administrator one.
    if (live->typeCode() == EntryType::kUser && live->id() == FixedId::kAdministrator &&
        user->id() != FixedId::kAdministrator && after->signingKeyDiffers(*live))
        return false;
    if (guarded && isEntryDenied(user, live, kAccessPermissions, Storage::OwnRows::kCounted)) return false;
    if (after->parentId() != live->parentId() &&
        isEntryDenied(user, live, kAccessEdit, Storage::OwnRows::kSkipped)) {
        return false;
    }
    return true;
}

bool Storage::mayRewriteAll(const std::vector<BlockPtr>& versions) const {
    if (readOnly_) return false;
    const UserPtr user = actingUser();
    for (const BlockPtr& version : versions) {
        if (!mayRewrite(user, version)) return false;
    }
    return true;
}

}  // namespace moxel
