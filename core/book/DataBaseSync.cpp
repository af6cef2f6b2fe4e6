#include <sstream>

#include "book/DataBase.h"
#include "book/Users.h"
#include "format/DatabaseFile.h"
#include "format/SyncFile.h"
#include "store/User.h"

namespace moxel {

namespace FileVersion = format::FileVersion;

namespace {

// What another database may bring: its books, not its people or its settings.
bool isForeignBook(const Storage::Block& block) {
    return block.entryType() != EntryType::kUser && block.entryType() != EntryType::kDatabaseSettings &&
           block.entryType() != EntryType::kSyncSettings;
}

Storage::MergeOptions undoable(Storage::MergeUndo* undo) {
    Storage::MergeOptions options;
    options.undo = undo;
    return options;
}

}  // namespace

format::Status DataBase::encodeSyncFile(std::ostream& out) const {
    return guarded(DbResult::WriteFailed, [&] {
        std::string body;
        storage->writePendingChanges(body);
        return format::writeSyncFile(out, format::SyncHeader{FileVersion::kCurrent, stamp}, body,
                                     parallelism);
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

MergeResult DataBase::readSyncFile(std::istream& in, Storage::MergeUndo* undo) {
    MergeResult result;
    result.code = finish(guarded(DbResult::DamagedBody, [&] {
        format::SyncHeader header;
        format::BlockList blocks;
        format::Status read = format::readSyncFile(in, stamp, header, blocks, parallelism);
        if (!read.ok()) return read;
        return mergeDecoded(blocks, undoable(undo), result.refused);
    }));
    return result;
}

MergeResult DataBase::readSyncFile(const std::filesystem::path& path, Storage::MergeUndo* undo) {
    return mergeFile(path, [&](std::istream& in) { return readSyncFile(in, undo); });
}

MergeResult DataBase::importSnapshot(std::istream& in, Storage::MergeUndo* undo) {
    MergeResult result;
    result.code = finish(guarded(DbResult::DamagedBody, [&] {
        format::FileHeader header;
        format::BlockList blocks;
        format::Status read = format::readDatabaseFile(in, FileVersion::kOldestSync, stamp, header,
                                                       blocks, parallelism);
        if (!read.ok()) return read;
        return mergeDecoded(blocks, undoable(undo), result.refused);
    }));
    return result;
}

MergeResult DataBase::importSnapshot(const std::filesystem::path& path, Storage::MergeUndo* undo) {
    return mergeFile(path, [&](std::istream& in) { return importSnapshot(in, undo); });
}

MergeResult DataBase::importDatabase(std::istream& in, std::string_view password) {
    MergeResult result;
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
        return mergeDecoded(blocks, options, result.refused);
    }));
    return result;
}

MergeResult DataBase::importDatabase(const std::filesystem::path& path,
                                     std::string_view password) {
    return mergeFile(path, [&](std::istream& in) { return importDatabase(in, password); });
}

}  // namespace moxel
