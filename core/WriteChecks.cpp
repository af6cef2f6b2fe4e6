/*
 * Predicts, without writing, whether the acting user may add, change or remove an entry, judging
 * both the values to be written and the stored copy. An update of an id that is not stored yet is
 * judged as an add, and without an acting user each answer is no. Nothing is reserved, so an
 * answer holds only while the store and the rights stay as they are.
 */
#include "WriteChecks.h"

namespace moxel {

bool mayAddEntry(const Storage& store, const Storage::Entry& entry) {
    const Storage::UserPtr user = store.actingUser();
    return user && !store.entryAccessDenied(user, entry, kAccessCreate, true, true);
}

bool mayUpdateEntry(const Storage& store, const Storage::Entry& entry) {
    const Storage::UserPtr user = store.actingUser();
    if (entry.id == 0 || !user)
        return false;
    const Storage::EntryPtr live = store.getEntry(entry.typeCode(), entry.id);
    if (!live)
        return mayAddEntry(store, entry);
    if (store.entryAccessDenied(user, entry, kAccessEdit, false, true))
        return false;
    // Both copies must allow the edit, the new values above and the stored ones here, so new
    // values cannot open an entry that the stored ones close.
    if (store.isEntryDenied(user, live, kAccessEdit, false))
        return false;
    if (user->id != entry.id && entry.loginFieldsDiffer(*live) &&
        store.isEntryDenied(user, live, kAccessPermissions, false)) {
        return false;
    }

    // The fields that carry rights and the place in a tree need rights of their own; the store
    // drops such a change and reports the update as not whole.
    Storage::Block change;
    entry.write(change);
    Storage::Block::normalize(change, false);
    const auto current = live->currentBlock();
    auto changed = [&](int32_t id) {
        auto now = change.fields.find(id);
        if (now == change.fields.end())
            return false;
        auto old = current->fields.find(id);
        // A field the stored block lacks counts as empty: writing an empty value there is no
        // change, writing eight bytes is one.
        return old != current->fields.end() ? old->second != now->second : !now->second.empty();
    };
    if (changed(Field::kAccess) && store.isEntryDenied(user, live, kAccessPermissions, false)) {
        return false;
    }
    if (changed(Field::kParent) && store.isEntryDenied(user, live, kAccessEdit, true)) {
        return false;
    }
    return true;
}

bool mayRemoveEntry(const Storage& store, EntryTypeCode type, int64_t id) {
    const Storage::UserPtr user = store.actingUser();
    if (id <= 0 || !user)
        return false;
    const Storage::EntryPtr live = store.getEntry(type, id);
    if (!live || live->status == Status::kRemoved)
        return false;
    return !store.isEntryDenied(user, live, kAccessDelete, true);
}

}  // namespace moxel
