/*
 * Turns adding, changing and removing entries into rights tests followed by blocks handed to
 * storeBlock, and lists or names the entries in store. An add writes a header block, a content
 * block or both; a change writes the fields that differ; a removal writes a block that carries
 * just a status. The short forms act as currentUser, while the As forms take the user, and adding
 * and updating can be forced past some of the tests. Header and content keys follow from the entry
 * id, whereas each later change or removal gets a new key.
 */
#include <set>
#include <string>
#include <vector>

#include "Storage.h"

namespace moxel {

using Block = Storage::Block;

namespace {


void setHeader(Block& b, int64_t key, int64_t entryId, EntryTypeCode type, int64_t userId,
               int64_t stamp, uint8_t mark, uint8_t status) {
    b.key = key;
    b.entryId = entryId;
    b.entryType = type;
    b.userId = userId;
    b.stamp = stamp;
    b.mark = mark;
    b.status = status;
}

}  // namespace

Storage::UserPtr Storage::actingUser() const { return currentUser; }

int64_t Storage::addEntry(const Entry& entry) { return addEntryAs(entry, actingUser(), 0, 0, false); }

// Returns the entry's id, or 0 when refused or not wholly stored. An id or stamp of 0 asks for a
// new one. The new entry's own rows are left out of the test, so they cannot grant the right to
// create it.
int64_t Storage::addEntryAs(const Entry& entry, const UserPtr& user, int64_t id, int64_t stamp,
                            bool force) {
    if (!user) return 0;
    if (entryAccessDenied(user, entry, kAccessCreate, true, true) && !force) return 0;
    if (id == 0) id = newId();
    if (stamp == 0) stamp = newId();
    const EntryTypeCode type = entry.typeCode();

    bool stored = true;
    bool headerStored = false;
    auto header = std::make_shared<Block>();
    entry.writeHeader(*header);
    Block::normalize(*header, true);
    if (!header->fields.empty()) {
        setHeader(*header, Storage::headerKey(id), id, type, user->id, stamp, Mark::kHeader, Status::kFull);
        headerStored = true;
        stored = storeBlock(header, false);
    }
    auto content = std::make_shared<Block>();
    entry.write(*content);
    Block::normalize(*content, true);
    // With neither header nor content fields an empty content block is still written, as the entry
    // would otherwise leave no trace.
    if (!content->fields.empty() || !headerStored) {
        setHeader(*content, Storage::contentKey(id), id, type, user->id, stamp, Mark::kPlain, Status::kFull);
        // storeBlock stands first so that the content is stored even when the header was not.
        stored = storeBlock(content, false) && stored;
    }
    // Only a caller that brings its own stamp can meet a newer stored version.
    return stored ? id : 0;
}

bool Storage::updateEntry(const Entry& entry) { return updateEntryAs(entry, actingUser(), false); }

// An entry that is not in store yet is added under the id it brings, which needs the create right
// instead of the edit right.
bool Storage::updateEntryAs(const Entry& entry, const UserPtr& user, bool force) {
    if (entry.id == 0 || !user) return false;
    const EntryTypeCode type = entry.typeCode();
    EntryPtr live = getEntry(type, entry.id);
    if (!live) return addEntryAs(entry, user, entry.id, 0, force) != 0;

    // The entry is tested as it would become and then as it stands, so neither new rows nor a new
    // parent can open the way by themselves.
    if (entryAccessDenied(user, entry, kAccessEdit, false, true)) {
        if (!force) return false;
    } else if (isEntryDenied(user, live, kAccessEdit, false) && !force) {
        return false;
    }
    // Who may log in and write is guarded like the rights, even when forced.
    if (user->id != entry.id && entry.loginFieldsDiffer(*live) &&
        isEntryDenied(user, live, kAccessPermissions, false)) {
        return false;
    }

    auto header = std::make_shared<Block>();
    entry.writeHeader(*header);
    if (!header->fields.empty()) {
        Block::normalize(*header, true);
        setHeader(*header, Storage::headerKey(entry.id), entry.id, type, user->id, newId(), Mark::kHeader,
                  Status::kFull);
        storeBlock(header, false);
    }

    auto current = live->currentBlock();
    auto change = std::make_shared<Block>();
    entry.write(*change);
    Block::normalize(*change, false);
    // Keeps the fields that differ. A field with no stored value counts as unchanged when the new
    // value is empty; an empty value against a stored text differs and stays, which records the
    // clearing.
    for (auto it = change->fields.begin(); it != change->fields.end();) {
        auto old = current->fields.find(it->first);
        const bool same = old != current->fields.end() ? old->second == it->second
                                                       : it->second.empty();
        it = same ? change->fields.erase(it) : std::next(it);
    }

    // Rights on the fields that carry rights and the place in a tree are tested even when forced;
    // a change they strip is reported as not (wholly) stored.
    bool whole = true;
    // The rest of the change is still stored. A new comment together with new access rows, without
    // the permissions right, saves the comment and returns false, so false does not mean that
    // nothing was written.
    if (change->fields.count(Field::kAccess) &&
        isEntryDenied(user, live, kAccessPermissions, false)) {
        change->fields.erase(Field::kAccess);
        whole = false;
    }
    if (change->fields.count(Field::kParent) && isEntryDenied(user, live, kAccessEdit, true)) {
        change->fields.erase(Field::kParent);
        whole = false;
    }
    if (!change->fields.empty()) {
        const int64_t key = newId();
        setHeader(*change, key, entry.id, type, user->id, newId(), Mark::kPlain, Status::kChanged);
        storeBlock(change, false);
    }
    return whole;
}

bool Storage::removeEntryOf(const Entry& entry) { return removeEntry(entry.typeCode(), entry.id); }

bool Storage::removeEntry(EntryTypeCode type, int64_t id) {
    return removeEntryAs(type, id, actingUser());
}

// Adds a version with status kRemoved instead of erasing anything here. An entry that already has
// that status returns false, so no second removal is written.
bool Storage::removeEntryAs(EntryTypeCode type, int64_t id, const UserPtr& user) {
    if (id <= 0 || !user) return false;
    EntryPtr live = getEntry(type, id);
    if (!live || live->status == Status::kRemoved) return false;
    if (isEntryDenied(user, live, kAccessDelete, true)) return false;
    auto removal = std::make_shared<Block>();
    const int64_t key = newId();
    setHeader(*removal, key, id, type, user->id, newId(), Mark::kPlain, Status::kRemoved);
    return storeBlock(removal, false);
}

std::vector<Storage::EntryPtr> Storage::listEntries(EntryTypeCode type, const UserPtr& user) const {
    std::vector<EntryPtr> list;
    auto byType = entries.find(type);
    if (byType == entries.end()) return list;
    BatchRights rights(*this, user, kAccessView);
    for (const auto& [id, entry] : byType->second) {
        if (entry->status == Status::kRemoved) continue;
        if (rights.denied(entry, false)) continue;
        list.push_back(entry);
    }
    return list;
}

std::string Storage::pathName(EntryTypeCode type, int64_t id, std::string_view separator) const {
    // Gathered bottom up and joined once: prepending name by name costs the square of the depth.
    std::vector<std::string> names;
    // A parent already in the set ends the climb, which keeps a looped chain from running forever.
    // Parent 0 and an entry that cannot be found end it too.
    std::set<int64_t> visited{id};
    while (id != 0) {
        EntryPtr entry = getEntry(type, id);
        if (!entry) break;
        const int64_t parent = entry->parentId;
        if (!visited.insert(parent).second) break;
        names.push_back(entry->name());
        id = parent;
    }
    // A separator stands between a name and what is below it, when anything below has a name.
    size_t firstNamed = 0;
    while (firstNamed < names.size() && names[firstNamed].empty()) ++firstNamed;
    std::string result;
    // Runs from the top entry down. Names gathered as "Cash", "Bank" give "Bank/Cash" with
    // separator "/"; gathered as "", "Bank" they give "Bank" with nothing trailing, since
    // firstNamed is then 1.
    for (size_t i = names.size(); i-- > 0;) {
        result += names[i];
        if (i > firstNamed) result += separator;
    }
    return result;
}

}  // namespace moxel
