/*
 * Turns the fixed leading bytes of database and sync files into header structs and back. Reading
 * tests the magic before the version, so a foreign file is reported as such and not as too new or
 * too old. The body stays in the stream for the caller.
 */
#include "DatabaseFile.h"

#include <cstring>

#include "Bytes.h"

namespace moxel {

namespace {

constexpr char kDatabaseMagic[] = "Moxel DBE";  // 9 bytes on disk, no terminator
constexpr char kSyncMagic[] = "MDBSYNC";        // 7 bytes on disk, no terminator

// A short read also sets the stream's failbit, so after false the stream needs clear() before
// further use.
bool readExactly(std::istream& in, char* buffer, size_t n) {
    in.read(buffer, static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount()) == n;
}

DbResult checkVersion(uint32_t version, uint32_t oldest) {
    if (version > FileVersion::kCurrent) return DbResult::VersionTooNew;
    if (version < oldest) return DbResult::VersionTooOld;
    return DbResult::Ok;
}

}  // namespace

DbResult readDatabaseHeader(std::istream& in, uint32_t oldest, DatabaseHeader& header) {
    char head[17];
    if (!readExactly(in, head, sizeof head)) return DbResult::NotADatabase;
    if (std::memcmp(head + 8, kDatabaseMagic, 9) != 0) return DbResult::NotADatabase;
    header.bodyOffset = getU32(head);
    header.version = getU32(head + 4);
    if (DbResult r = checkVersion(header.version, oldest); r != DbResult::Ok) return r;
    // For a legacy file stamp and createdDay keep whatever the caller passed in.
    if (header.version == FileVersion::kLegacy) return DbResult::Ok;  // its own layout follows
    char rest[12];
    if (!readExactly(in, rest, sizeof rest)) return DbResult::DamagedBody;
    header.stamp = getU64(rest);
    header.createdDay = getU32(rest + 8);
    return DbResult::Ok;
}

void writeDatabaseHeader(std::ostream& out, const DatabaseHeader& header) {
    std::string bytes;
    putU32(bytes, header.bodyOffset);
    putU32(bytes, header.version);
    bytes.append(kDatabaseMagic, 9);
    putU64(bytes, header.stamp);
    putU32(bytes, header.createdDay);
    // The fields fill 4 + 4 + 9 + 8 + 4 = 29 bytes and the reader stops there, so the caller still
    // has to move to bodyOffset.
    bytes.resize(kDatabaseHeaderSize, '\0');
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

DbResult readSyncHeader(std::istream& in, SyncHeader& header) {
    char head[kSyncHeaderSize];
    if (!readExactly(in, head, 7) || std::memcmp(head, kSyncMagic, 7) != 0) {
        return DbResult::NotADatabase;
    }
    // Once the magic has matched, a cut counts as damage: a file of 10 bytes gives DamagedBody,
    // one of 5 gives NotADatabase.
    if (!readExactly(in, head + 7, kSyncHeaderSize - 7)) return DbResult::DamagedBody;
    header.version = getU32(head + 7);
    header.stamp = getU64(head + 11);
    return checkVersion(header.version, FileVersion::kOldestSync);
}

void writeSyncHeader(std::ostream& out, const SyncHeader& header) {
    std::string bytes(kSyncMagic, 7);
    putU32(bytes, header.version);
    putU64(bytes, header.stamp);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace moxel
