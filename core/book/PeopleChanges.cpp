/*
 * Works out which users a sync file or a full copy would change, without writing to the book. The
 * leading bytes choose the reader, which fills a list of versions. Each user version the store
 * does not hold is compared field by field with the user's current one, and the fields that differ
 * are sorted into a few flags. Versions of one user by one writer are then folded into a single
 * change.
 */
#include "book/PeopleChanges.h"

#include <algorithm>
#include <exception>
#include <map>
#include <span>

#include "book/DataBase.h"
#include "format/DatabaseFile.h"
#include "format/SyncFile.h"
#include "store/User.h"

namespace moxel {

bool readBookFile(const DataBase& book, std::istream& in, format::BlockList& blocks) {
    std::string magic(format::SyncHeader::kMagic.size(), '\0');
    in.read(magic.data(), static_cast<std::streamsize>(magic.size()));
    // A file shorter than the magic leaves the stream failed, and seekg does nothing on a failed
    // stream. Both readers start from the first byte, so the magic is read again.
    in.clear();
    in.seekg(0);
    try {
        if (magic == format::SyncHeader::kMagic) {
            format::SyncHeader header;
            return format::readSyncFile(in, book.stamp, header, blocks).ok();
        }
        format::FileHeader header;
        return format::readDatabaseFile(in, format::FileVersion::kOldestSync, book.stamp, header,
                                        blocks)
            .ok();
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// The view state a save keeps in the logged-in user's record.
bool viewState(int32_t field) {
    // The view keys run downward: kCategories is the highest of the range and kSpare9 the lowest,
    // both included.
    return field == UserField::kPeriod || field == UserField::kViewFlags ||
           field == UserField::kDefaultCurrency || field == UserField::kDefaultTemplate ||
           field == UserField::kDefaultAccount || field == UserField::kRowOrder ||
           field == UserField::kLastCategoryParent || field == ViewKey::kAccounts ||
           (field <= ViewKey::kCategories && field >= ViewKey::kSpare9);
}

}  // namespace

bool writerVouchesForPeople(int64_t writer) {
    return writer != 0 && writer != FixedId::kAdministrator;
}

std::vector<PeopleChange> peopleChanges(const DataBase& book, std::istream& in) {
    format::BlockList blocks;
    // A failed read and a file without changes both give an empty list; a caller that must tell
    // them apart calls readBookFile first and passes the blocks on.
    if (!readBookFile(book, in, blocks))
        return {};
    return peopleChanges(book, blocks);
}

std::vector<PeopleChange> peopleChanges(const DataBase& book, const format::BlockList& blocks) {
    std::vector<PeopleChange> changes;
    for (const Storage::BlockPtr& block : blocks) {
        if (block->entryType() != EntryType::kUser ||
            book.storage->holdsAll(std::span<const Storage::BlockPtr>(&block, 1)))
            continue;
        PeopleChange change;
        change.writer = block->userId();
        change.userId = block->entryId();
        const std::shared_ptr<User> known = getUser(*book.storage, block->entryId());
        // Asked of the book, not of the changes so far, so each version of a new user counts as
        // created.
        change.created = !known;
        std::map<int32_t, std::string> before;
        if (known) {
            change.name = known->userName;
            before = known->currentBlock().fields;
        } else if (block->fields.count(Field::kName) != 0) {
            change.name = std::string(block->fields.at(Field::kName));
        }
        for (const auto& [field, value] : block->fields) {
            auto held = before.find(field);
            // A field the book lacks compares as empty: an empty comment for a user without one is
            // no change, while "abc" is.
            if ((held == before.end() ? std::string_view() : std::string_view(held->second)) ==
                value)
                continue;
            if (field == UserField::kPassword || field == UserField::kPasswordHint) {
                change.password = true;
            } else if (field == UserField::kSigningKey || field == UserField::kSealedKey) {
                // Every user is made with a key: only a known user's new key says more.
                change.password = change.password || !change.created;
            } else if (field == Field::kAccess || field == Field::kParent ||
                       field == UserField::kOptions) {
                change.rights = true;
            } else if (!viewState(field)) {
                // Any field not named above lands here, so an unfamiliar one is shown rather than
                // dropped.
                change.details = true;
            }
        }
        // Drops a known user's version that differs in view state alone; a new user stays even
        // with no flag set.
        if (!change.created && !change.password && !change.rights && !change.details)
            continue;
        // A user's versions by one writer (a new user's content and header) make one change.
        auto same = std::find_if(changes.begin(), changes.end(), [&](const PeopleChange& c) {
            // The writer is part of the match because refused() depends on it: user 7 changed by
            // writers 3 and 5 gives two changes.
            return c.userId == change.userId && c.writer == change.writer;
        });
        if (same == changes.end()) {
            changes.push_back(std::move(change));
            continue;
        }
        // The first version met may have carried no name; a later one supplies it.
        if (same->name.empty())
            same->name = change.name;
        // Flags are only ever turned on here, so the order of the versions does not affect them.
        same->created = same->created || change.created;
        same->password = same->password || change.password;
        same->rights = same->rights || change.rights;
        same->details = same->details || change.details;
    }
    return changes;
}

}  // namespace moxel
