#include <algorithm>
#include <optional>
#include <sstream>

#include "base/KeyedChecksum.h"
#include "book/DataBase.h"
#include "book/HeldBody.h"
#include "book/PeopleChanges.h"
#include "book/Users.h"
#include "format/BodyReader.h"
#include "format/DatabaseFile.h"
#include "format/KeyedTrailer.h"
#include "format/ObservedStream.h"
#include "format/SyncFile.h"
#include "store/AccessRights.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/User.h"

namespace moxel {

namespace FileVersion = format::FileVersion;
using format::KeyedTrailer;

namespace {

// What another database may bring: its books, not its people or its settings.
bool isForeignBook(const Storage::Block& block) {
    return block.entryType() != EntryType::kUser && block.entryType() != EntryType::kDatabaseSettings &&
           block.entryType() != EntryType::kSyncSettings;
}

bool holdsKeyField(const Storage::Block& block) {
    return block.entryType() == EntryType::kDatabaseSettings &&
           block.fields.count(DBSettingsField::kSyncKey) != 0;
}

// Whether the Blocks carry this very key in their database settings, as an earlier version of
// this program wrote it into parts and full copies: only a copy that held the key could.
bool carriesKey(const format::BlockList& blocks, std::string_view key) {
    return std::any_of(blocks.begin(), blocks.end(), [&](const Storage::BlockPtr& block) {
        return holdsKeyField(*block) &&
               KeyedChecksum::same(block->fields.at(DBSettingsField::kSyncKey), key);
    });
}

}  // namespace

std::string DataBase::takeSyncKey(format::BlockList& blocks) {
    std::string key;
    for (Storage::BlockPtr& block : blocks) {
        if (!holdsKeyField(*block))
            continue;
        auto bare = std::make_shared<Storage::Block>(*block);
        key = std::string(bare->fields.at(DBSettingsField::kSyncKey));
        bare->fields.erase(DBSettingsField::kSyncKey);
        block = std::move(bare);
    }
    return key;
}

uint64_t DataBase::bytesLeft(std::istream& in) {
    const std::streamoff start = in.tellg();
    if (start < 0)
        return 0;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.clear();
    in.seekg(start);
    return end > start ? static_cast<uint64_t>(end - start) : 0;
}

namespace {

// Writes a file through the checksum by `key` and appends the trailer; without a key, as it is.
format::Status writeVouched(std::ostream& out, const std::string& key,
                            const std::function<format::Status(std::ostream&)>& write) {
    if (key.empty())
        return write(out);
    KeyedChecksum sum(key);
    format::ObservedOutput observed(out, [&](std::string_view bytes) { sum.add(bytes); });
    std::ostream through(&observed);
    if (format::Status s = write(through); !s.ok())
        return s;
    out.write(KeyedTrailer::kMagic.data(),
              static_cast<std::streamsize>(KeyedTrailer::kMagic.size()));
    const std::string mac = sum.finish();
    out.write(mac.data(), static_cast<std::streamsize>(mac.size()));
    out.flush();
    return out.good() ? format::Status()
                      : format::Status::writeFailed("the output failed while it was flushed");
}

// Whether the file from the start of the input is a part (else it may be a full copy); the input
// is left at its start.
bool isPart(std::istream& in) {
    char magic[format::SyncHeader::kMagic.size()] = {};
    in.read(magic, sizeof magic);
    const bool part = in.gcount() == static_cast<std::streamsize>(sizeof magic) &&
                      std::string_view(magic, sizeof magic) == format::SyncHeader::kMagic;
    in.clear();
    in.seekg(0);
    return part;
}

Storage::MergeOptions undoable(Storage::MergeUndo* undo) {
    Storage::MergeOptions options;
    options.undo = undo;
    return options;
}

}  // namespace

bool DataBase::ensureSyncKey() {
    if (!settings || storage->isReadOnly() || !syncKey_.empty())
        return false;
    // The key goes into the book file inside the database settings' header version, which a book
    // that never stored its settings has yet to get.
    if (!storage->version(Storage::headerKey(FixedId::kDatabaseSettings))) {
        storage->updateEntryAs(*settings->getDBSettings(), std::make_shared<User>(),
                               Storage::Rights::kForced);
    }
    syncKey_ = KeyedChecksum::newKey();
    return true;
}

format::Status DataBase::encodeSyncFile(std::ostream& out) const {
    return guarded(DbResult::WriteFailed, [&] {
        std::string body;
        storage->writePendingChanges(body);
        const format::SyncHeader header{FileVersion::kCurrent, stamp};
        return writeVouched(out, syncKey_, [&](std::ostream& through) {
            return format::writeSyncFile(through, header, body, parallelism);
        });
    });
}

// The pending changes are forgotten only once their file is written: a change whose file failed
// goes into the next one.
DbResult DataBase::writeSyncFile(std::ostream& out) {
    if (storage->pendingChanges().empty()) {
        return finish({DbResult::NothingToExport, "no change is waiting to be written"});
    }
    const DbResult result = finish(encodeSyncFile(out));
    if (result == DbResult::Ok) storage->clearPendingChanges();
    return result;
}

DbResult DataBase::writeSyncFile(const std::filesystem::path& path) {
    if (storage->pendingChanges().empty()) {
        return finish({DbResult::NothingToExport, "no change is waiting to be written"});
    }
    const DbResult result =
        writeFile(path, [this](std::ostream& out) { return finish(encodeSyncFile(out)); });
    if (result == DbResult::Ok) storage->clearPendingChanges();
    return result;
}

DbResult DataBase::writeSnapshot(std::ostream& out) {
    return finish(guarded(DbResult::WriteFailed, [&] {
        // Taken at one moment under the lock, written without it (as writeDatabase).
        std::optional<HeldBody> held;
        {
            const auto lock = storage->readLock();
            held.emplace(*storage, nullptr, parallelism);
        }
        const format::BlockBody& body = held->body();
        const format::FileHeader header{format::FileHeader::kSize, FileVersion::kCurrent, stamp,
                                        createdDay};
        return writeVouched(out, syncKey_, [&](std::ostream& through) {
            return format::writeDatabaseFile(through, header, body, parallelism);
        });
    }));
}

format::Status DataBase::mergeDecoded(std::span<const Storage::BlockPtr> blocks,
                                      const Storage::MergeOptions& options, size_t& refused) {
    const Storage::MergeReport report = storage->mergeBlocks(blocks, options);
    if (!report) return keyOfTwoEntries();
    refused = report.refused;
    if (refused == 0) return {};
    return {DbResult::Ok, std::to_string(refused) +
                              " versions left out: their writer is no user of these books or may "
                              "not make that change here"};
}

MergeResult DataBase::mergeFile(const std::filesystem::path& path,
                                const std::function<MergeResult(std::istream&)>& merge) {
    MergeResult merged;
    merged.code = readFile(path, [&](std::istream& in) {
        merged = merge(in);
        return merged.code;
    });
    return merged;
}

format::Status DataBase::readFileBlocks(std::istream& in, FileKind kind,
                                        format::BlockList& blocks) const {
    if (kind == FileKind::kPart) {
        format::SyncHeader header;
        return format::readSyncFile(in, stamp, header, blocks, parallelism);
    }
    format::FileHeader header;
    return format::readDatabaseFile(in, FileVersion::kOldestSync, stamp, header, blocks,
                                    parallelism);
}

MergeResult DataBase::readVouched(std::istream& in, FileKind kind, Storage::MergeUndo* undo) {
    MergeResult result;
    result.code = finish(guarded(DbResult::DamagedBody, [&]() -> format::Status {
        format::BlockList blocks;
        if (syncKey_.empty()) {
            // A book from before the key takes every file, as it always did.
            if (format::Status read = readFileBlocks(in, kind, blocks); !read.ok())
                return read;
            takeSyncKey(blocks);
            return mergeDecoded(blocks, undoable(undo), result.refused);
        }
        // The checksum is taken as the reader goes, over every byte before where the trailer
        // would lie; the trailer must follow the body and end the file.
        const uint64_t size = bytesLeft(in);
        const uint64_t end = size >= KeyedTrailer::kSize ? size - KeyedTrailer::kSize : 0;
        KeyedChecksum sum(syncKey_);
        format::ObservedInput observed(in, size, end,
                                       [&](std::string_view bytes) { sum.add(bytes); });
        std::istream file(&observed);
        if (format::Status read = readFileBlocks(file, kind, blocks); !read.ok())
            return read;
        file.clear();
        const std::streamoff bodyEnd = file.tellg();
        bool vouched = false;
        if (bodyEnd >= 0 && static_cast<uint64_t>(bodyEnd) == end && size >= KeyedTrailer::kSize &&
            observed.observed() == end) {
            std::string trailer(KeyedTrailer::kSize, '\0');
            file.read(trailer.data(), static_cast<std::streamsize>(trailer.size()));
            vouched =
                file.gcount() == static_cast<std::streamsize>(trailer.size()) &&
                trailer.starts_with(KeyedTrailer::kMagic) &&
                KeyedChecksum::same(std::string_view(trailer).substr(KeyedTrailer::kMagic.size()),
                                    sum.finish());
        }
        result.withoutChecksum = !vouched;
        vouched = vouched || carriesKey(blocks, syncKey_);
        takeSyncKey(blocks);
        if (!vouched) {
            // Old parts of the book, written before it had its key, come back from other
            // copies and the server: what the book holds already costs nothing to pass over.
            if (storage->holdsAll(blocks))
                return {DbResult::Ok,
                        "the file lacks the checksum by this book's key but brings "
                        "nothing the book does not hold"};
            return {DbResult::InvalidPassword,
                    kind == FileKind::kPart
                        ? "the part lacks a valid checksum by this book's key: nothing of it is "
                          "merged"
                        : "the full copy lacks a valid checksum by this book's key: nothing of "
                          "it is merged"};
        }
        return mergeDecoded(blocks, undoable(undo), result.refused);
    }));
    return result;
}

MergeResult DataBase::readSyncFile(std::istream& in, Storage::MergeUndo* undo) {
    return readVouched(in, FileKind::kPart, undo);
}

MergeResult DataBase::readSyncFile(const std::filesystem::path& path, Storage::MergeUndo* undo) {
    return mergeFile(path, [&](std::istream& in) { return readSyncFile(in, undo); });
}

MergeResult DataBase::importSnapshot(std::istream& in, Storage::MergeUndo* undo) {
    return readVouched(in, FileKind::kSnapshot, undo);
}

MergeResult DataBase::importSnapshot(const std::filesystem::path& path, Storage::MergeUndo* undo) {
    return mergeFile(path, [&](std::istream& in) { return importSnapshot(in, undo); });
}

MergeResult DataBase::importBookFile(std::istream& in) {
    MergeResult result;
    result.code = finish(guarded(DbResult::DamagedBody, [&]() -> format::Status {
        format::BlockList blocks;
        if (format::Status read = readFileBlocks(in, FileKind::kSnapshot, blocks); !read.ok())
            return read;
        const std::string key = takeSyncKey(blocks);
        format::Status merged = mergeDecoded(blocks, undoable(nullptr), result.refused);
        if (merged.ok() && syncKey_.empty() && key.size() == KeyedChecksum::kKeySize)
            syncKey_ = key;
        return merged;
    }));
    return result;
}

MergeResult DataBase::takeIn(std::istream& in, Storage::MergeUndo* undo) {
    MergeResult result;
    result.code = finish(guarded(DbResult::DamagedBody, [&]() -> format::Status {
        format::BlockList blocks;
        const FileKind kind = isPart(in) ? FileKind::kPart : FileKind::kSnapshot;
        if (format::Status read = readFileBlocks(in, kind, blocks); !read.ok())
            return read;
        takeSyncKey(blocks);
        // Such a file names its writers unchecked: what it says the administrator or the program
        // itself did to users and their rights is left out.
        size_t unvouched = 0;
        Storage::MergeOptions options = undoable(undo);
        options.wanted = [&](const Storage::Block& block) {
            if (block.entryType() != EntryType::kUser || writerVouchesForPeople(block.userId()))
                return true;
            ++unvouched;
            return false;
        };
        format::Status merged = mergeDecoded(blocks, options, result.refused);
        if (unvouched == 0 || !merged.ok())
            return merged;
        result.refused += unvouched;
        return {DbResult::Ok, std::to_string(result.refused) +
                                  " versions left out: changes of users named as the "
                                  "administrator's or the program's are taken from no file "
                                  "that the book's key does not vouch for"};
    }));
    return result;
}

std::optional<int64_t> DataBase::firstWriter(std::istream& in) {
    if (isPart(in)) {
        format::SyncHeader header;
        if (!format::SyncHeader::decode(in, header).ok())
            return std::nullopt;
    } else {
        format::FileHeader header;
        if (!format::FileHeader::decode(in, FileVersion::kOldestSync, header).ok() ||
            header.version == FileVersion::kLegacy)
            return std::nullopt;
        in.clear();
        in.seekg(header.bodyOffset);
        if (!in)
            return std::nullopt;
    }
    format::BlockHeader first;
    if (!format::readFirstBlockHeader(in, first).ok())
        return std::nullopt;
    return first.userId;
}

MergeResult DataBase::importDatabase(std::istream& in, std::string_view password,
                                     Storage::MergeUndo* undo) {
    MergeResult result;
    if (isAccessDenied(Permission::kImport)) {
        result.code = finish(format::Status{DbResult::AccessDenied,
                                            "the user may not import into these books"});
        return result;
    }
    result.code = finish(guarded(DbResult::DamagedBody, [&]() -> format::Status {
        format::FileHeader header;
        format::BlockList blocks;
        format::Status read = format::readDatabaseFile(in, FileVersion::kOldestSync, std::nullopt,
                                                       header, blocks, parallelism);
        if (!read.ok()) return read;

        // Only the other file's users matter for the password test. They go into a temporary
        // store as copies, so that its composition never touches the Blocks merged here.
        auto other = std::make_shared<Storage>();
        other->setCurrentUser(std::make_shared<User>());
        auto otherUsers = std::make_shared<Users>(other);
        other->registerInterface(CollectionId::kUsers, otherUsers);
        std::vector<Storage::BlockPtr> people;
        for (const auto& block : blocks) {
            if (block->entryType() == EntryType::kUser) {
                people.push_back(std::make_shared<Storage::Block>(*block));
            }
        }
        if (!other->loadBlocks(people)) return keyOfTwoEntries();
        auto administrator = getUser(*other, FixedId::kAdministrator);
        if (!administrator || !administrator->checkPassword(password).matched) {
            return {DbResult::InvalidPassword,
                    administrator ? "the password does not match that of the file's administrator"
                                  : "the file has no administrator"};
        }
        // The other administrator's password vouches for the whole file; its writers are users
        // of the other books, not of these.
        Storage::MergeOptions options;
        options.checkWriters = false;
        options.wanted = isForeignBook;
        options.undo = undo;
        return mergeDecoded(blocks, options, result.refused);
    }));
    return result;
}

MergeResult DataBase::importDatabase(const std::filesystem::path& path,
                                     std::string_view password, Storage::MergeUndo* undo) {
    return mergeFile(path,
                     [&](std::istream& in) { return importDatabase(in, password, undo); });
}

}  // namespace moxel
