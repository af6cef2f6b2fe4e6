// Merging the versions of another copy of the books. A version names its writer, and only claims
// it: the merge takes a version only when that writer is a user of this book who could make the
// same change here, so a file from someone the book does not know changes nothing. The file's
// signature says who vouches for it (DataBase.h): a signed file brings only its signer's own
// versions and what the program writes unasked.

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/Storage.h"
#include "store/User.h"
#include "store/VersionHistory.h"

namespace moxel {

using Block = Storage::Block;
using BlockPtr = Storage::BlockPtr;

namespace {

// The rights asked during a merge are the writers', not those of whoever is logged in here: a
// read-only login takes in the other copies' changes like any other.
class WritableForMerge {
public:
    explicit WritableForMerge(bool& readOnly) : readOnly_(readOnly), was_(readOnly) {
        readOnly_ = false;
    }
    ~WritableForMerge() { readOnly_ = was_; }
    WritableForMerge(const WritableForMerge&) = delete;
    WritableForMerge& operator=(const WritableForMerge&) = delete;

private:
    bool& readOnly_;
    bool was_;
};

// The view state a save keeps in the logged-in user's record, which the program itself writes.
bool viewState(int32_t field) {
    switch (field) {
        case UserField::kPeriod:
        case UserField::kViewFlags:
        case UserField::kDefaultCurrency:
        case UserField::kDefaultTemplate:
        case UserField::kDefaultAccount:
        case UserField::kRowOrder:
        case UserField::kLastCategoryParent:
        case ViewKey::kAccounts:
        case ViewKey::kCategories:
        case ViewKey::kLoans:
        case ViewKey::kBudget:
        case ViewKey::kProfitAndLoss:
        case ViewKey::kSpare8:
        case ViewKey::kSpare9:
            return true;
        default:
            return false;
    }
}

// What a user sets in their own record whatever their rights over users: a new password seals
// the same key anew.
bool ownerKeeps(int32_t field) {
    return field == UserField::kPassword || field == UserField::kPasswordHint ||
           field == UserField::kSealedKey || viewState(field);
}

bool ownerKeepsWithKey(int32_t field) {
    return ownerKeeps(field) || field == UserField::kSigningKey;
}

// Whether `after` differs from `live` in no field but those `kept` names; a field missing and an
// empty one are the same.
bool changesOnly(const Storage::Entry& live, const Storage::Entry& after,
                 const std::function<bool(int32_t)>& kept) {
    const std::map<int32_t, std::string> before = live.currentBlock().fields;
    const std::map<int32_t, std::string> now = after.currentBlock().fields;
    const auto differs = [](const std::map<int32_t, std::string>& in, int32_t field,
                            const std::string& value) {
        auto other = in.find(field);
        return (other == in.end() ? std::string() : other->second) != value;
    };
    for (const auto& [field, value] : before) {
        if (differs(now, field, value) && !kept(field)) return false;
    }
    for (const auto& [field, value] : now) {
        if (differs(before, field, value) && !kept(field)) return false;
    }
    return true;
}

}  // namespace

Storage::MergeReport Storage::mergeBlocks(std::span<const BlockPtr> blocks,
                                          const MergeOptions& options) {
    auto lock = writeLock();
    if (!keysKeepTheirEntries(blocks)) return {};
    MergeReport report;
    report.accepted = true;
    // An import is the acting user's own change: it needs a store that user may write.
    if (options.asOwnChange && readOnly_) return report;
    const int64_t actingId = currentUser_ ? currentUser_->id() : 0;
    // A read-only login can undo nothing, so its merges record nothing.
    const bool undoable = options.undo != nullptr && !readOnly_ && !options.asOwnChange;
    std::vector<BlockPtr> undoing;  // what undoing the merge stores again, in storing order
    {
        WritableForMerge writable(readOnly_);
        for (const auto& block : blocks) {
            if (options.wanted && !options.wanted(*block)) continue;
            BlockPtr version = block;
            if (options.asOwnChange) {
                auto own = std::make_shared<Block>(*block);
                own->setUserId(actingId);
                version = std::move(own);
            }
            auto stored = versions_.find(version->key());
            if (stored != versions_.end() && stored->second->stamp() >= version->stamp()) continue;
            if (options.checkWriters && !mergeMayTake(*version, options)) {
                ++report.refused;
                if (options.leftOut) options.leftOut->push_back(version);
                continue;
            }
            BlockPtr taken = withPasswordHashed(version);
            if (!taken) {
                ++report.refused;  // a password that could not be hashed is not stored in the clear
                continue;
            }
            const BlockPtr replaced = stored != versions_.end() ? stored->second : nullptr;
            const Origin origin = options.asOwnChange ? Origin::kLocal : Origin::kOutside;
            if (storeVersion(taken, origin) && undoable) {
                undoing.push_back(VersionHistory::reversal(replaced, taken));
            }
        }
    }
    if (undoable) history_->recordMerged(*options.undo, std::move(undoing));
    return report;
}

bool Storage::holdsAll(std::span<const BlockPtr> blocks) const {
    auto lock = readLock();
    return std::all_of(blocks.begin(), blocks.end(), [&](const BlockPtr& block) {
        auto stored = versions_.find(block->key());
        return stored != versions_.end() && stored->second->stamp() >= block->stamp();
    });
}

// A key names one version of one entry: Blocks that give a key to a second entry, among
// themselves or against the store, would drop one entry's version when merged.
bool Storage::keysKeepTheirEntries(std::span<const BlockPtr> blocks) const {
    std::unordered_map<int64_t, const Block*> owners;
    owners.reserve(blocks.size());
    for (const auto& block : blocks) {
        auto [it, first] = owners.emplace(block->key(), block.get());
        if (!first) {
            if (!sameEntry(*it->second, *block)) return false;
            continue;
        }
        auto stored = versions_.find(block->key());
        if (stored != versions_.end() && !sameEntry(*stored->second, *block)) return false;
    }
    return true;
}

bool Storage::mergeMayTake(const Block& block, const MergeOptions& options) const {
    const int64_t writer = block.userId();
    if (options.signer && writer != 0 && writer != *options.signer) {
        // Only a full copy carries other writers' versions, and its signer vouches for them as
        // far as the signer's own rights go.
        if (!options.othersVouched) return false;
        Block asSigner(block);
        asSigner.setUserId(*options.signer);
        if (!writerMayStore(asSigner, options)) return false;
    }
    return writerMayStore(block, options);
}

// The rights that making the same change here would need, asked of the version's writer.
bool Storage::writerMayStore(const Block& block, const MergeOptions& options) const {
    const EntryPtr live = getEntry(block.entryType(), block.entryId());
    const bool stored = live && !live->versions().empty();
    // Writer 0 is the program itself, which no rights test restricts where it writes. Any copy
    // of the book can name it, so from outside it brings only what the program writes unasked,
    // as the book tells it, and never takes anything away.
    if (block.userId() == 0) {
        if (block.status() == Status::kRemoved || block.mark() == Mark::kRevoked ||
            block.mark() == Mark::kRestored || !options.programWrote)
            return false;
        const EntryPtr before = stored ? live : nullptr;
        return options.programWrote(block, before, *entryAfter(before, block));
    }
    const EntryPtr writer = getEntry(EntryType::kUser, block.userId());
    if (!writer || writer->status() == Status::kRemoved) return false;
    const auto* user = dynamic_cast<const User*>(writer.get());
    if (user && (user->blocked || user->readOnly)) return false;  // could change nothing here
    // A user's own password and view state, set on another computer; and the key of a user
    // whose key the book works out itself, with the first file it signed.
    if (block.entryType() == EntryType::kUser && block.entryId() == block.userId() && stored &&
        block.status() != Status::kRemoved) {
        const EntryPtr after = entryAfter(live, block);
        if (changesOnly(*live, *after, ownerKeeps)) return true;
        const auto* becomes = dynamic_cast<const User*>(after.get());
        if (user && becomes && user->signingKey().empty() && !options.signerKeyWorkedOut.empty() &&
            options.signer == block.userId() &&
            becomes->signingKey() == options.signerKeyWorkedOut &&
            changesOnly(*live, *after, ownerKeepsWithKey)) {
            return true;
        }
    }
    if (!live || live->versions().empty()) {
        return !entryAccessDenied(writer, *entryAfter(nullptr, block), kAccessCreate, Storage::OwnRows::kSkipped, Storage::References::kFollowed);
    }
    // Revoking and restoring a version, which is also how undo and redo arrive, is a change of
    // what the entry reads, checked like one (a revoked removal brings the entry back).
    const bool rewrite = (block.mark() == Mark::kRevoked || block.mark() == Mark::kRestored) &&
                         versions_.count(block.key()) != 0;
    if (!rewrite && block.status() == Status::kRemoved) {
        return !isEntryDenied(writer, live, kAccessDelete, Storage::OwnRows::kSkipped);
    }
    return changeAllowed(writer, live, block);
}

// The entry as it would read with the version stored over what its key holds, for the rights
// tests: the live entry's composition goes on from a copy (the live versions keep their marks),
// so that a revoked or restored version takes away or brings back what it carries.
Storage::EntryPtr Storage::entryAfter(const EntryPtr& live, const Block& block) const {
    Block content;
    if (std::optional<Block> appended = contentAppending(live, block)) {
        content = std::move(*appended);
    } else if (live) {
        auto version = std::make_shared<Block>(block);
        version->setStamp(std::numeric_limits<int64_t>::max());  // wins over what the key holds
        Entry composed(static_cast<const Entry&>(*live));
        std::vector<std::pair<const Block*, bool>> marks;
        marks.reserve(live->versions().size());
        for (const auto& [key, stored] : live->versions()) {
            marks.emplace_back(stored.get(), stored->hidden());
        }
        composed.addVersion(version);
        content = composed.currentBlock();
        for (const auto& [stored, hidden] : marks) stored->setHidden(hidden);
    } else {
        content = block;
    }
    content.copyHeaderFrom(block);
    content.setKey(contentKey(block.entryId()));
    content.setMark(Mark::kPlain);
    content.setStatus(Status::kFull);
    content.setHidden(false);
    EntryPtr after = createFor(std::make_shared<Block>(std::move(content)));
    readCurrent(*after);
    return after;
}

// A version after every version of a regular entry (how new changes arrive) composes over the
// entry's content as it stands, or starts it afresh when it is full: worked out from the
// content, never from a copy of the entry with its whole history.
std::optional<Block> Storage::contentAppending(const EntryPtr& live, const Block& block) {
    if (!live || live->versions().empty() || live->irregular_)
        return std::nullopt;
    const auto& versions = live->versions();
    const int64_t entryId = versions.begin()->second->entryId();
    if (block.key() <= versions.rbegin()->first || block.mark() == Mark::kHeader ||
        block.entryId() != entryId) {
        return std::nullopt;
    }
    Block content;
    if (block.status() == Status::kFull) {
        // From the header version the entry starts from, as a full version does.
        auto header = versions.find(headerKey(entryId));
        if (header != versions.end() && header->second->mark() == Mark::kHeader) {
            content.fields = header->second->fields;
        }
        content.fields.overlay(block.fields);
    } else {
        content = live->currentBlock();
        if (block.mark() != Mark::kRevoked)
            content.fields.overlay(block.fields);
    }
    return content;
}

BlockPtr Storage::withPasswordHashed(const BlockPtr& block) {
    if (block->entryType() != EntryType::kUser) return block;
    auto password = block->fields.find(UserField::kPassword);
    if (password == block->fields.end() || password->second.empty() ||
        User::isHashedPassword(password->second)) {
        return block;
    }
    User hasher;
    if (!hasher.setPassword(password->second)) return nullptr;
    auto hashed = std::make_shared<Block>(*block);
    hashed->fields[UserField::kPassword] = hasher.storedPassword();
    return hashed;
}

}  // namespace moxel
