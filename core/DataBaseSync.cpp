#include <sstream>

#include "AtomicFile.h"
#include "DataBase.h"
#include "User.h"
#include "Users.h"
#include "ZlibStream.h"

namespace moxel {

namespace {

bool inflateRest(std::istream& in, std::string& body) {
    return inflateStream(in, body) == ZlibResult::kStreamEnd;
}

// What another database may bring: its books, not its people or its settings.
bool isForeignBook(const Storage::Block& block) {
    return block.entryType != EntryType::kUser && block.entryType != EntryType::kDatabaseSettings &&
           block.entryType != EntryType::kSyncSettings;
}

MergeResult mergeResultOf(const Storage::MergeReport& report) {
    if (!report) return {DbResult::DamagedBody, 0};
    return {DbResult::Ok, report.refused};
}

}  // namespace

DbResult DataBase::encodeSyncFile(std::ostream& out) const {
    writeSyncHeader(out, SyncHeader{FileVersion::kCurrent, stamp});
    std::string body;
    storage->writePendingChanges(body);
    if (deflateStream(body, out) != 0) return DbResult::WriteFailed;
    out.flush();
    return out.good() ? DbResult::Ok : DbResult::WriteFailed;
}

// The pending changes are forgotten only once their file is written: a change whose file failed
// goes into the next one.
DbResult DataBase::writeSyncFile(std::ostream& out) {
    if (storage->pendingChanges.empty()) return DbResult::NothingToExport;
    const DbResult result = encodeSyncFile(out);
    if (result == DbResult::Ok) storage->clearPendingChanges();
    return result;
}

DbResult DataBase::writeSyncFile(const std::string& path) {
    if (storage->pendingChanges.empty()) return DbResult::NothingToExport;
    std::ostringstream out(std::ios::binary);
    if (encodeSyncFile(out) != DbResult::Ok || !writeFileAtomically(path, out.view())) {
        return DbResult::WriteFailed;
    }
    storage->clearPendingChanges();
    return DbResult::Ok;
}

MergeResult DataBase::readSyncFile(std::istream& in) {
    SyncHeader header;
    if (DbResult r = readSyncHeader(in, header); r != DbResult::Ok) return {r};
    if (header.stamp != stamp) return {DbResult::OtherDatabase};
    std::string body;
    if (!inflateRest(in, body)) return {DbResult::DamagedBody};
    return mergeResultOf(
        storage->applyChanges(body, header.version >= FileVersion::kFirstChecked));
}

MergeResult DataBase::importSnapshot(std::istream& in) {
    DatabaseHeader header;
    if (DbResult r = readDatabaseHeader(in, FileVersion::kOldestSync, header); r != DbResult::Ok) {
        return {r};
    }
    if (header.stamp != stamp) return {DbResult::OtherDatabase};
    std::string body;
    if (DbResult r = loadBody(in, header, body); r != DbResult::Ok) return {r};
    return mergeResultOf(
        storage->applyChanges(body, header.version >= FileVersion::kFirstChecked));
}

MergeResult DataBase::importDatabase(std::istream& in, std::string_view password) {
    DatabaseHeader header;
    if (DbResult r = readDatabaseHeader(in, FileVersion::kOldestSync, header); r != DbResult::Ok) {
        return {r};
    }
    std::string body;
    if (DbResult r = loadBody(in, header, body); r != DbResult::Ok) return {r};
    const bool checkCrc = header.version >= FileVersion::kFirstChecked;
    std::vector<Storage::BlockPtr> blocks;
    if (!Storage::parseBlocks(body, checkCrc, blocks)) return {DbResult::DamagedBody};

    // Only the other file's users matter for the password test. They are loaded from a second
    // parse so that the temporary store's composition never touches the Blocks merged here.
    auto other = std::make_shared<Storage>();
    other->currentUser = std::make_shared<User>();
    auto otherUsers = std::make_shared<Users>(other);
    other->registerInterface(CollectionId::kUsers, otherUsers);
    if (!other->load(body, checkCrc)) return {DbResult::DamagedBody};
    auto administrator = getUser(*other, FixedId::kAdministrator);
    if (!administrator || !administrator->checkPassword(password).matched) {
        return {DbResult::InvalidPassword};
    }
    // The other administrator's password vouches for the whole file; its writers are users of
    // the other books, not of these.
    Storage::MergeOptions options;
    options.checkWriters = false;
    options.wanted = isForeignBook;
    return mergeResultOf(storage->mergeBlocks(blocks, options));
}

}  // namespace moxel
