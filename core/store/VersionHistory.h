#pragma once

// Undo and redo of the store's own changes, and the history of its stored versions (the action
// log): listing, revoking, restoring and purging versions. It works on one store, through that
// store's one write path and its rights tests; the store owns it and tells it of every version it
// stores for its own user.

#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "store/Storage.h"

namespace moxel {

class VersionHistory {
public:
    // One undoable action: what must be stored again, in the order recorded, to undo it.
    struct Action {
        ActionType type = kNoAction;
        std::vector<Storage::BlockPtr> blocks;
        // Nonzero on the record of a merge (and on the records that undo or redo one): the
        // store's own changes never land in it, and only the receiving it was made for adds to it.
        uint64_t receiving = 0;
    };

    // What VersionHistory::list picks. With entryId set only that entry's versions are listed,
    // whatever their type, status and stamp.
    using Revoked = Storage::Revoked;
    struct Query {
        int64_t from = 0;  // stamps from..to, both included
        int64_t to = 0;
        EntryTypeCode type = 0;  // 0: any type
        int32_t status = -1;     // below 0: any status
        Revoked revoked = Revoked::kLeftOut;
        int64_t userId = 0;   // 0: any writer
        int64_t entryId = 0;  // 0: any entry
    };

    explicit VersionHistory(Storage& store) : store_(store) {}
    VersionHistory(const VersionHistory&) = delete;
    VersionHistory& operator=(const VersionHistory&) = delete;

    // --- undo and redo ---
    // The change operations below (beginAction, undo, redo, clearUndoRedo, revoke, restore,
    // purge, purgeEntry) take the store's write lock themselves, once; the store's forwarding
    // calls take none. Listing takes none: a reader on another thread holds the read lock.
    // Opens a record: the versions stored for the store's own user from now on land in it, and
    // what could be redone is forgotten.
    void beginAction(ActionType type);
    // Undo and redo are changes of the acting user: refused (0, and nothing changes) in a
    // read-only store, or when any version they would store needs a right the user lacks.
    int undo();
    int redo();
    void clearUndoRedo();
    // Takes back the action begun last when it stored nothing: its empty record is dropped, and
    // the redo records (as they were before it began) come back.
    void cancelAction(std::list<Action> redoBefore);
    ActionType undoActionType() const;
    ActionType redoActionType() const;
    // The records, oldest first.
    const std::list<Action>& undoList() const { return undo_; }
    const std::list<Action>& redoList() const { return redo_; }
    // Called by the store for every version it stores for its own user: what undoing it needs
    // goes into the open record (the version `stored` replaced, or a revoked copy of a new one).
    // REQUIRES the write lock held.
    void recordStored(const Storage::BlockPtr& replaced, const Storage::BlockPtr& stored);
    // What undoing the storing of `stored` stores again: the version it replaced, or else a
    // revoked copy of it.
    static Storage::BlockPtr reversal(const Storage::BlockPtr& replaced,
                                      const Storage::BlockPtr& stored);
    // Called by the store after a merge that may be undone, with the reversals of the versions it
    // took: they become an undo record of kind import, one for the whole receiving while that
    // record is the newest, so that one undo takes back everything the receiving brought. A merge
    // that took nothing records nothing; the first one that records empties the redo list, as an
    // action begun does. When the acting user could not undo all of it (no right to change some
    // entry it changed), the receiving records nothing at all: an undo left on the list that
    // could never run would keep the user's own actions below it from being undone.
    // REQUIRES the write lock held.
    void recordMerged(Storage::MergeUndo& receiving, std::vector<Storage::BlockPtr> reversals);
    // clearUndoRedo for the store clearing its content. REQUIRES the write lock held.
    void forgetActions();

    // --- the versions ---
    // The versions the query picks that the acting user may see (all with the right to view the
    // action log, else only the user's own), as entries read from each version, by stamp.
    std::vector<Storage::EntryPtr> list(const Query& query) const;
    // Revoking and restoring store a copy of the version under its own key with a newer stamp.
    bool revoke(int64_t key);
    bool restore(int64_t key);
    // Collapses each entry's versions into one full version (id 0: every entry; then false when
    // some were refused, the rest being purged). Not undoable, but exported: the other copies of
    // the books collapse the same way.
    bool purge(int64_t id);
    bool purgeEntry(const Storage::Entry& entry);

private:
    // Entries read from the versions that `keep` passes, in their order; versions of a type
    // without a collection are left out. `keep` is called on several threads at once.
    std::vector<Storage::EntryPtr> entriesOf(
        const std::vector<const Storage::BlockPtr*>& picked,
        const std::function<bool(const Storage::Block&)>& keep) const;
    // The helpers below REQUIRE the write lock held.
    bool purgeOne(const Storage::Entry& entry);
    // Stores a copy of each Block with a fresh stamp, newest first (see VersionHistory.cpp).
    void restoreBlocks(const std::vector<Storage::BlockPtr>& blocks);
    // Stores a copy of the version with the mark, one stamp later, when the user may.
    // REQUIRES the write lock held.
    bool storeMarkedCopy(const Storage::UserPtr& user, const format::Block& version, uint8_t mark);
    // Takes the newest record of the list and stores its versions again, recording what they
    // replace in a new undo record. False, and nothing changes, when the list is empty or the
    // acting user may not make those changes.
    bool replayLast(std::list<Action>& records);

    Storage& store_;
    std::list<Action> undo_;
    std::list<Action> redo_;
    uint64_t lastReceiving_ = 0;
};

}  // namespace moxel
