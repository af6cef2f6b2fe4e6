#pragma once

// The collection of user entries: copies of users, adding, changing and removing them with the
// tree of users kept free of loops and the rights in their normal form, the tree of users for the
// users window and the user picker, the logged-in user kept in step with its stored entry, and
// the action-log query (the stored versions of a span of days as rows, grouped by user or day).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rows/Node.h"
#include "store/Storage.h"
#include "store/User.h"

namespace moxel {

// Rows and cells of the action log.
namespace ActionLog {
// The grouping argument of Users::actionLog.
constexpr int32_t kNoGrouping = 0;
constexpr int32_t kByDay = 400;
constexpr int32_t kByUser = 45;

constexpr int64_t kVersionRow = 630;  // one stored version; its first flag marks a revoked one
constexpr int64_t kDayRow = -1;       // id: the day as a date-time's whole part
constexpr int64_t kUserRow = 45;      // id: the writer's user id

// Number cells (column tags of the action-log window).
constexpr int32_t kDate = 400;    // local date and time as a class-library date-time
constexpr int32_t kUser = 45;     // writer's user id
constexpr int32_t kAction = 631;  // the version's status: 0 added, 1 changed, 2 removed
constexpr int32_t kMark = 414;    // 0 plain, 2 revoked, 4 restored
constexpr int32_t kEntryType = 632;
}  // namespace ActionLog

class Users : public Storage::Interface {
  public:
    explicit Users(std::shared_ptr<Storage> storage);

    // A User made from the Block, whatever type code it carries.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override { return {EntryType::kUser}; }
    // Keeps the rights of the store's logged-in user in step with its stored entry.
    void onChanged(EntryTypeCode type, int64_t id) override;

    // A copy of the user, removed ones included, without the derived rows for splits and old
    // schedules; a default user (id 0) when there is none.
    User get(int64_t id) const;
    // These act as the store's current user. add stores a normalised copy, with a signing key of
    // its own for a user without a password who has none; update normalises the argument in
    // place, also when the store refuses it.
    int64_t add(const User& user);
    bool update(User& user);
    bool remove(int64_t id);
    // Removes the user; its child users move to its parent in the same write, so none is left
    // below a removed id. Refused (false, nothing changed) for the built-in user, for the user
    // who is logged in, and where the acting user may not make every part of it.
    bool removeKeepingChildren(int64_t id);
    // Whether the acting user may place users under other users: a new parent puts a user under
    // another's authority, so update asks the change-permissions right on users for it.
    bool mayMoveUsers() const;

    // Whether a is b or one of b's ancestors. Ends on a parent chain that loops.
    bool isAncestor(int64_t a, int64_t b) const;
    std::string pathName(int64_t id, std::string_view separator) const;
    // The users the current user may view, ascending id; shares the store's live entries.
    std::vector<std::shared_ptr<User>> list() const;
    std::map<int64_t, Node::Ptr> rowMap() const;
    // A root row (0, 0) holding the users whose parent is rootParent, each holding its children.
    // A user whose parent is not listed (removed, or not visible) and is not rootParent is left
    // out. Where parent chains loop, the user with the smallest id in the loop is taken as having
    // no parent, so every user stays reachable and no row is its own descendant.
    // May be called from a loader thread while no change is made.
    Node::Ptr tree(int64_t rootParent) const;

    // The versions stored on the local days first to last (any day when entryId is given), as
    // version rows under the root, under day rows, or under user rows. A type code of 0, a
    // negative status, a user id of 0 and an entry id of 0 mean any. Settings and exchange-rate
    // versions are never listed.
    Node::Ptr actionLog(int32_t firstDay, int32_t lastDay, int32_t grouping, EntryTypeCode type,
                        int32_t status, Storage::Revoked revoked, int64_t userId,
                        int64_t entryId) const;

    // Tests a typed password against the stored user's. A plain password of an older file that
    // matches is replaced by its hash at once (stored without an author, like a password change).
    bool checkPassword(int64_t id, std::string_view typed);

    // The normal form of a user's rights, applied before every add and update.
    static void normalizeRights(User& user);
};

}  // namespace moxel
