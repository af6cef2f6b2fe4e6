#include <sodium.h>

#include <iterator>
#include <sstream>

#include "book/DataBase.h"
#include "book/Users.h"
#include "format/DatabaseFile.h"
#include "format/SyncFile.h"
#include "store/AccessRights.h"
#include "store/DBSettings.h"
#include "store/Settings.h"
#include "store/User.h"

namespace moxel {

namespace FileVersion = format::FileVersion;

namespace {

// What another database may bring: its books, not its people or its settings.
bool isForeignBook(const Storage::Block& block) {
    return block.entryType() != EntryType::kUser && block.entryType() != EntryType::kDatabaseSettings &&
           block.entryType() != EntryType::kSyncSettings;
}

constexpr size_t kSyncKeySize = 32;

std::string keyedChecksum(std::string_view bytes, std::string_view key) {
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                                key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size());
    crypto_auth_hmacsha256_final(&state, mac);
    return std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

// Whether the part was written by a copy of this book: once the book has its key, a part that
// does not carry its checksum by that key merges nothing, whoever its Blocks claim wrote them.
format::Status checkKeyedChecksum(std::string_view file, const std::string& key) {
    std::string_view mac;
    const std::optional<std::string_view> keyed = format::SyncTrailer::split(file, mac);
    if (!keyed) {
        return {DbResult::InvalidPassword,
                "the part carries no checksum by this book's key: nothing of it is merged"};
    }
    const std::string expected = keyedChecksum(*keyed, key);
    if (mac.size() != expected.size() ||
        sodium_memcmp(mac.data(), expected.data(), mac.size()) != 0) {
        return {DbResult::InvalidPassword,
                "the part's checksum does not match this book's key: nothing of it is merged"};
    }
    return {};
}

Storage::MergeOptions undoable(Storage::MergeUndo* undo) {
    Storage::MergeOptions options;
    options.undo = undo;
    return options;
}

}  // namespace

std::string DataBase::syncKey() const {
    const auto db = settings ? settings->getDBSettings() : nullptr;
    return db ? db->syncKey : std::string();
}

bool DataBase::ensureSyncKey() {
    if (!settings || storage->isReadOnly() || !syncKey().empty())
        return false;
    DBSettings keyed = *settings->getDBSettings();
    keyed.syncKey.resize(kSyncKeySize);
    randombytes_buf(keyed.syncKey.data(), keyed.syncKey.size());
    // The program's own change, as the view state kept at a save.
    return storage->updateEntryAs(keyed, std::make_shared<User>(), Storage::Rights::kForced);
}

format::Status DataBase::encodeSyncFile(std::ostream& out) const {
    return guarded(DbResult::WriteFailed, [&] {
        std::string body;
        storage->writePendingChanges(body);
        const format::SyncHeader header{FileVersion::kCurrent, stamp};
        const std::string key = syncKey();
        if (key.empty())
            return format::writeSyncFile(out, header, body, parallelism);
        std::ostringstream unkeyed;
        if (format::Status s = format::writeSyncFile(unkeyed, header, body, parallelism); !s.ok()) {
            return s;
        }
        std::string file = std::move(unkeyed).str();
        const std::string mac = keyedChecksum(file, key);
        file.append(format::SyncTrailer::kMagic);
        file.append(mac);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        out.flush();
        return out.good() ? format::Status()
                          : format::Status::writeFailed("the output failed while it was flushed");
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
        const std::string key = syncKey();
        if (key.empty()) {
            // A book from before the key takes every part, as it always did. Read as it comes,
            // so that a body that inflates without bound stops the read early.
            format::Status read = format::readSyncFile(in, stamp, header, blocks, parallelism);
            if (!read.ok())
                return read;
            return mergeDecoded(blocks, undoable(undo), result.refused);
        }
        // The checksum covers the file's bytes as they are, so they are read whole first (no
        // more than the file holds; nothing is inflated before the checksum matched).
        const std::string file{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        // A part of these books is refused before its body is read; another database's or a
        // format's refusal keeps its own code.
        std::istringstream head(file);
        if (format::SyncHeader::decode(head, header).ok() && header.stamp == stamp) {
            if (format::Status keyed = checkKeyedChecksum(file, key); !keyed.ok()) {
                return keyed;
            }
        }
        std::istringstream part(file);
        format::Status read = format::readSyncFile(part, stamp, header, blocks, parallelism);
        if (!read.ok())
            return read;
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
