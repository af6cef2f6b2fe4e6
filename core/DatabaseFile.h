#pragma once

// The headers of the database file and of the sync-changes file.
//
//   database file := bodyOffset:u32 version:u32 magic[9]="Moxel DBE" stamp:u64 createdDay:u32
//                    0[3] body                   (little-endian; body at bodyOffset, 32 when written)
//   sync file     := magic[7]="MDBSYNC" version:u32 stamp:u64 body
//   body          := one zlib stream of a Block stream (see Storage.h)

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace moxel {

// Result codes of opening, importing and synchronising database files.
enum class DbResult : int {
    Ok = 0,
    VersionMismatch = 1,
    OtherDatabase = 3,
    InvalidPassword = 4,
    NothingToExport = 6,
    NotADatabase = -1,
    CannotOpen = -2,
    UpdateFailed = -3,
    BackupFailed = -4,
    VersionTooOld = -5,
    VersionTooNew = -6,
    // A body that does not inflate to its end or does not hold whole, valid Blocks.
    DamagedBody = -7,
    // The file could not be written (the old file, if any, is left as it was).
    WriteFailed = -8,
};

namespace FileVersion {
constexpr uint32_t kCurrent = 530;
constexpr uint32_t kFirstChecked = 501;      // Block header CRCs are checked from here on
constexpr uint32_t kLastSeparateSchedules = 519;
constexpr uint32_t kLegacy = 440;            // the older format, read by the converter
constexpr uint32_t kOldestSync = 500;        // oldest version accepted for sync, snapshot, import
}  // namespace FileVersion

constexpr uint32_t kDatabaseHeaderSize = 32;

struct DatabaseHeader {
    uint32_t bodyOffset = kDatabaseHeaderSize;
    uint32_t version = FileVersion::kCurrent;
    uint64_t stamp = 0;
    uint32_t createdDay = 0;
};

// Reads the header fields up to the magic, checks the magic and the version against
// [oldest, kCurrent], then reads stamp and createdDay when present. Ok, NotADatabase,
// VersionTooOld or VersionTooNew. The stream is left after the fields read.
DbResult readDatabaseHeader(std::istream& in, uint32_t oldest, DatabaseHeader& header);
void writeDatabaseHeader(std::ostream& out, const DatabaseHeader& header);

struct SyncHeader {
    uint32_t version = FileVersion::kCurrent;
    uint64_t stamp = 0;
};

constexpr size_t kSyncHeaderSize = 19;

DbResult readSyncHeader(std::istream& in, SyncHeader& header);
void writeSyncHeader(std::ostream& out, const SyncHeader& header);

}  // namespace moxel
