/*
 * Adds, updates and removes entries in a store that keeps them as versioned blocks, and lists them
 * or spells out their paths. Writing has two phases: a prepare method checks rights and collects
 * blocks, and only then are those blocks handed to storeVersion, so a refused change leaves
 * nothing half stored. The writing entry points take writeLock before preparing; the prepare
 * methods take no lock themselves and rely on it being held. prepareBatch runs the single-entry
 * prepare methods over many parts before the first block is stored.
 */
#include <set>
#include <string>
#include <vector>

#include "store/Storage.h"
#include "store/WriteBatch.h"

namespace moxel {

using Block = Storage::Block;

namespace {


// Sets everything about a block except its fields. It has to run before takes(), which compares
// the key and stamp set here.
void setHeader(Block& b, int64_t key, int64_t entryId, EntryTypeCode type, int64_t userId,
               int64_t stamp, uint8_t mark, uint8_t status) {
    b.setKey(key);
    b.setEntryId(entryId);
    b.setEntryType(type);
    b.setUserId(userId);
    b.setStamp(stamp);
    b.setMark(mark);
    b.setStatus(status);
}

}  // namespace

Storage::UserPtr Storage::actingUser() const { return currentUser_; }

int64_t Storage::addEntry(const Entry& entry) { return addEntryAs(entry, actingUser(), 0, 0, Storage::Rights::kChecked); }

// Returns the id of the stored entry, or 0 when it was refused. An id or stamp of 0 asks for a
// fresh one; kForced overrides the rights test but not the need for a user or the version test in
// takes().
int64_t Storage::addEntryAs(const Entry& entry, const UserPtr& user, int64_t id, int64_t stamp,
                            Rights rights) {
    auto lock = writeLock();
    if (id == 0) id = newId();
    std::vector<BlockPtr> blocks;
    if (!prepareAdd(entry, user, id, stamp, rights == Rights::kForced, blocks)) return 0;
    storePrepared(blocks);
    return id;
}

// Appends a header block, a content block or both to `out`. On false, `out` is as long as it was
// before the call.
bool Storage::prepareAdd(const Entry& entry, const UserPtr& user, int64_t id, int64_t stamp,
                         bool force, std::vector<BlockPtr>& out) {
    if (!user || id == 0) return false;
    if (entryAccessDenied(user, entry, kAccessCreate, Storage::OwnRows::kSkipped, Storage::References::kFollowed) && !force) return false;
    // Both blocks of the entry share this one stamp.
    if (stamp == 0) stamp = newId();
    const EntryTypeCode type = entry.typeCode();

    // In a batch `out` already holds the blocks of earlier parts, so a refusal may cut back only
    // to here.
    const size_t first = out.size();
    auto header = std::make_shared<Block>();
    entry.writeHeader(*header);
    Block::normalize(*header, format::EmptyFields::kDropped);
    const bool hasHeader = !header->fields.empty();
    if (hasHeader) {
        setHeader(*header, Storage::headerKey(id), id, type, user->id(), stamp, Mark::kHeader,
                  Status::kFull);
        out.push_back(std::move(header));
    }
    auto content = std::make_shared<Block>();
    entry.write(*content);
    Block::normalize(*content, format::EmptyFields::kDropped);
    // An entry needs at least one version to exist: with no header, an empty content block is
    // stored all the same. With a header, empty content is left out.
    if (!content->fields.empty() || !hasHeader) {
        setHeader(*content, Storage::contentKey(id), id, type, user->id(), stamp, Mark::kPlain,
                  Status::kFull);
        out.push_back(std::move(content));
    }
    // Only a caller that brings its own stamp can meet a newer stored version.
    for (size_t i = first; i < out.size(); ++i) {
        if (!takes(*out[i])) {
            out.resize(first);
            return false;
        }
    }
    return true;
}

bool Storage::updateEntry(const Entry& entry) { return updateEntryAs(entry, actingUser(), Storage::Rights::kChecked); }

// False covers two outcomes: the update was refused and nothing stored, or it was stored without a
// field that the rights stripped. An update that changes nothing returns true.
bool Storage::updateEntryAs(const Entry& entry, const UserPtr& user, Rights rights) {
    auto lock = writeLock();
    std::vector<BlockPtr> blocks;
    bool whole = true;
    if (!prepareUpdate(entry, user, rights == Rights::kForced, blocks, whole)) return false;
    // What the rights allow is stored even when a field was dropped.
    storePrepared(blocks);
    return whole;
}

// Stores the header as a full replacement and the content as only the fields that differ. False
// means refused, with nothing added to `out`; `whole` turns false when the update goes ahead with
// a field stripped.
bool Storage::prepareUpdate(const Entry& entry, const UserPtr& user, bool force,
                            std::vector<BlockPtr>& out, bool& whole) {
    whole = true;
    if (entry.id() == 0 || !user) return false;
    const EntryTypeCode type = entry.typeCode();
    EntryPtr live = getEntry(type, entry.id());
    // An unknown id turns the update into an add under that id, with a fresh stamp.
    if (!live) return prepareAdd(entry, user, entry.id(), 0, force, out);

    // Without force, both the entry as it would become and the entry as it stands must allow the
    // edit.
    if (entryAccessDenied(user, entry, kAccessEdit, Storage::OwnRows::kCounted, Storage::References::kFollowed)) {
        if (!force) return false;
    } else if (isEntryDenied(user, live, kAccessEdit, Storage::OwnRows::kCounted) && !force) {
        return false;
    }
    // Who may log in and write is guarded like the rights, even when forced.
    if (user->id() != entry.id() && entry.loginFieldsDiffer(*live) &&
        isEntryDenied(user, live, kAccessPermissions, Storage::OwnRows::kCounted)) {
        // A user editing the entry with their own id does not get here, so they can change their
        // own password.
        return false;
    }

    auto header = std::make_shared<Block>();
    entry.writeHeader(*header);
    Block current;
    // Tested before empty fields are dropped, unlike in prepareAdd: a header whose fields were all
    // cleared still becomes a new version and so replaces the old values.
    if (!header->fields.empty()) {
        Block::normalize(*header, format::EmptyFields::kDropped);
        setHeader(*header, Storage::headerKey(entry.id()), entry.id(), type, user->id(), newId(),
                  Mark::kHeader, Status::kFull);
        // The change is measured against the content as it will stand with the new header.
        // A copy keeps the live entry's composition state; addVersion continues from it.
        Entry composed(static_cast<const Entry&>(*live));
        composed.addVersion(header);
        current = composed.currentBlock();
        if (takes(*header)) out.push_back(std::move(header));
    } else {
        current = live->currentBlock();
    }

    auto change = std::make_shared<Block>();
    entry.write(*change);
    // Empty fields are kept here because an empty value is how a change says that a field was
    // cleared.
    Block::normalize(*change, format::EmptyFields::kKept);
    // Leaves only real differences. With 9:"Rent" and 405:"old" stored, writing 9:"Rent" and
    // 405:"" keeps just 405:"". An empty field that was not stored before counts as unchanged, and
    // a stored field the entry does not write is not touched.
    for (auto it = change->fields.begin(); it != change->fields.end();) {
        auto old = current.fields.find(it->first);
        const bool same = old != current.fields.end() ? old->second == it->second
                                                       : it->second.empty();
        it = same ? change->fields.erase(it) : std::next(it);
    }

    // Rights on the fields that carry rights and the place in a tree are tested even when forced;
    // a change they strip is reported as not (wholly) stored.
    if (change->fields.count(Field::kAccess) &&
        isEntryDenied(user, live, kAccessPermissions, Storage::OwnRows::kCounted)) {
        change->fields.erase(Field::kAccess);
        whole = false;
    }
    if (change->fields.count(Field::kParent) && isEntryDenied(user, live, kAccessEdit, Storage::OwnRows::kSkipped)) {
        change->fields.erase(Field::kParent);
        whole = false;
    }
    // Saving unchanged content adds no content version.
    if (!change->fields.empty()) {
        // A fresh key sets the change beside the earlier content versions, while a header reuses
        // the one key derived from the entry's id. kChanged marks the block as a difference, not a
        // full state.
        const int64_t key = newId();
        setHeader(*change, key, entry.id(), type, user->id(), newId(), Mark::kPlain,
                  Status::kChanged);
        out.push_back(std::move(change));
    }
    return true;
}

bool Storage::removeEntryOf(const Entry& entry) {
    return removeEntry(entry.typeCode(), entry.id());
}

bool Storage::removeEntry(EntryTypeCode type, int64_t id) {
    return removeEntryAs(type, id, actingUser());
}

bool Storage::removeEntryAs(EntryTypeCode type, int64_t id, const UserPtr& user) {
    auto lock = writeLock();
    std::vector<BlockPtr> blocks;
    if (!prepareRemove(type, id, user, blocks)) return false;
    storePrepared(blocks);
    return true;
}

// Removal is itself a version: a block without fields whose status is kRemoved. There is no force
// here, and removing an entry twice returns false the second time.
bool Storage::prepareRemove(EntryTypeCode type, int64_t id, const UserPtr& user,
                            std::vector<BlockPtr>& out) {
    // Negative ids are refused too, which keeps fixed entries such as the sync settings under -3
    // from being removed this way.
    if (id <= 0 || !user) return false;
    EntryPtr live = getEntry(type, id);
    if (!live || live->status() == Status::kRemoved) return false;
    if (isEntryDenied(user, live, kAccessDelete, Storage::OwnRows::kSkipped)) return false;
    auto removal = std::make_shared<Block>();
    const int64_t key = newId();
    setHeader(*removal, key, id, type, user->id(), newId(), Mark::kPlain, Status::kRemoved);
    out.push_back(std::move(removal));
    return true;
}

// A block is taken when its key is new or its stamp is strictly newer. Against a stored stamp of
// 50, 51 is taken and 50 is not, so offering the same version again changes nothing.
bool Storage::takes(const Block& block) const {
    if (block.stamp() > kLargestStamp) return false;
    auto it = versions_.find(block.key());
    return it == versions_.end() || it->second->stamp() < block.stamp();
}

void Storage::storePrepared(const std::vector<BlockPtr>& blocks) {
    for (const BlockPtr& block : blocks) storeVersion(block, Storage::Origin::kLocal);
}

// Checks the whole batch before storing any of it. Once storing has begun the result is true even
// if it is stopped early; progress.stored then tells how far it came.
bool Storage::write(const WriteBatch& batch) {
    auto lock = writeLock();
    std::vector<BlockPtr> blocks;
    // The running block count after each part: parts of 2 and 1 blocks give {2, 3}.
    std::vector<size_t> partEnds;
    if (!prepareBatch(batch, blocks, &partEnds)) return false;
    const WriteBatch::Progress& progress = batch.progress();
    // Without a counter to report to, the blocks are stored in one go and a stop request is no
    // longer looked at.
    if (!progress.stored) {
        storePrepared(blocks);
        return true;
    }
    size_t part = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        storeVersion(blocks[i], Storage::Origin::kLocal);
        const size_t before = part;
        while (part < partEnds.size() && partEnds[part] == i + 1) ++part;
        // Publishes after every 256th block and after the last one, not after each.
        if ((i & 255) == 255 || i + 1 == blocks.size())
            progress.stored->store(part, std::memory_order_relaxed);
        // Stopped between two parts, never inside one.
        if (part != before && i + 1 < blocks.size() && progress.stop &&
            progress.stop->load(std::memory_order_relaxed)) {
            // The last published count may be up to 255 blocks old, so it is brought up to date
            // before leaving.
            progress.stored->store(part, std::memory_order_relaxed);
            break;
        }
    }
    return true;
}

// All or nothing: one refused part, or a stop request during the checks, empties `out` and returns
// false.
bool Storage::prepareBatch(const WriteBatch& batch, std::vector<BlockPtr>& out,
                           std::vector<size_t>* partEnds) {
    const WriteBatch::Progress& progress = batch.progress();
    size_t checked = 0;
    // Entries the batch adds stand in the store while the later parts are checked, so that their
    // rights can follow references to them; nothing else of the store sees them, and they are
    // taken out again before anything is stored.
    std::vector<std::pair<EntryTypeCode, int64_t>> staged;
    std::set<std::pair<EntryTypeCode, int64_t>> seen;
    bool allowed = true;
    for (const WriteBatch::Part& part : batch.parts()) {
        if (!seen.insert({part.type, part.id}).second) {
            allowed = false;  // a second part of one entry would be measured against the first's
            break;            // stored state, not against what the first part writes
        }
        const UserPtr user = part.options.user ? part.options.user : actingUser();
        // Asked before preparing, and true for an update of an unknown id as well, because
        // prepareUpdate then adds the entry.
        const bool adds = part.kind != WriteBatch::Kind::kRemove && !getEntry(part.type, part.id);
        const size_t first = out.size();
        bool whole = true;
        switch (part.kind) {
            case WriteBatch::Kind::kAdd:
                allowed = prepareAdd(*part.entry, user, part.id, part.options.stamp,
                                     part.options.force, out);
                break;
            case WriteBatch::Kind::kUpdate:
                // Stricter than updateEntryAs: a stripped field refuses the whole batch instead of
                // storing the rest.
                allowed = prepareUpdate(*part.entry, user, part.options.force, out, whole) && whole;
                break;
            case WriteBatch::Kind::kRemove:
                allowed = prepareRemove(part.type, part.id, user, out);
                break;
        }
        if (!allowed) break;
        if (partEnds) partEnds->push_back(out.size());
        if (progress.checked && ++checked % 256 == 0)
            progress.checked->store(checked, std::memory_order_relaxed);
        if (progress.stop && progress.stop->load(std::memory_order_relaxed)) {
            allowed = false;
            break;
        }
        if (adds && first < out.size()) {
            // Builds the entry from its own blocks and reads them, so that later parts find it
            // with its values and rights in place.
            EntryPtr entry = createFor(out[first]);
            for (size_t i = first + 1; i < out.size(); ++i) entry->addVersion(out[i]);
            readCurrent(*entry);
            // Goes straight into entries_ and leaves versions_ alone, so takes() still compares
            // with stored versions only.
            entries_[part.type].emplace(part.id, std::move(entry));
            staged.push_back({part.type, part.id});
        }
    }
    // The loop reports only multiples of 256; for 300 parts it reports 256, and this adds the
    // final 300.
    if (progress.checked && allowed) progress.checked->store(checked, std::memory_order_relaxed);
    // Every way out of the loop leads here, refusals included. A type map left empty is dropped
    // too, since staging may have created it.
    for (const auto& [type, id] : staged) {
        auto byType = entries_.find(type);
        byType->second.erase(id);
        if (byType->second.empty()) entries_.erase(byType);
    }
    if (!allowed) out.clear();
    return allowed;
}

// Returns the store's own entry objects, not copies, without removed entries and those the user
// may not view.
std::vector<Storage::EntryPtr> Storage::listEntries(EntryTypeCode type, const UserPtr& user) const {
    std::vector<EntryPtr> list;
    auto byType = entries_.find(type);
    if (byType == entries_.end()) return list;
    // Counts the entries scanned, including those filtered out below.
    entriesListed_.fetch_add(byType->second.size(), std::memory_order_relaxed);
    BatchRights rights(*this, user, kAccessView);
    for (const auto& [id, entry] : byType->second) {
        if (entry->status() == Status::kRemoved) continue;
        if (rights.denied(entry, Storage::OwnRows::kCounted)) continue;
        list.push_back(entry);
    }
    return list;
}

// With "/" as separator, "Food" under "Home" is gathered as {"Food", "Home"} and joined from the
// back to "Home/Food". A nameless entry at the bottom gives just "Home". A missing ancestor ends
// the path there.
std::string Storage::pathName(EntryTypeCode type, int64_t id, std::string_view separator) const {
    // Gathered bottom up and joined once: prepending name by name costs the square of the depth.
    std::vector<std::string> names;
    // Holds the starting id from the outset, so parents that form a loop end the walk instead of
    // running for ever.
    std::set<int64_t> visited{id};
    while (id != 0) {
        EntryPtr entry = getEntry(type, id);
        if (!entry) break;
        const int64_t parent = entry->parentId();
        if (!visited.insert(parent).second) break;
        names.push_back(entry->name());
        id = parent;
    }
    // A separator stands between a name and what is below it, when anything below has a name.
    size_t firstNamed = 0;
    while (firstNamed < names.size() && names[firstNamed].empty()) ++firstNamed;
    std::string result;
    for (size_t i = names.size(); i-- > 0;) {
        result += names[i];
        if (i > firstNamed) result += separator;
    }
    return result;
}

}  // namespace moxel
