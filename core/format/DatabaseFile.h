#pragma once

// The database file:
//
//   file   := header[32] body
//   header := bodyOffset:u32 version:u32 magic[9]="Moxel DBE" stamp:u64 createdDay:u32 0[3]
//             (little-endian, no padding between fields; written with bodyOffset 32)
//   body   := zlib stream (ZlibStream.h) of a Block stream (Block.h), read from bodyOffset
//
// Every version shares the first 17 bytes; version 440, the older format, differs after them.
// A full copy of a book for synchronising (a "main") may end in a keyed checksum after the body
// (KeyedTrailer.h), which the reader of the book never reaches.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Block.h"
#include "BodySource.h"
#include "Parallelism.h"
#include "Status.h"

namespace moxel::format {

namespace FileVersion {
constexpr uint32_t kCurrent = 530;
constexpr uint32_t kFirstChecked = 501;  // Block header CRCs are checked from here on
constexpr uint32_t kLastSeparateSchedules = 519;
constexpr uint32_t kLegacy = 440;        // the older format, read by the converter
constexpr uint32_t kOldestSync = 500;    // oldest version accepted for sync, snapshot, import
}  // namespace FileVersion

// Whether the Block header CRCs of a file of this version are checked.
inline Crc checksBlockCrc(uint32_t version) {
    return version >= FileVersion::kFirstChecked ? Crc::kChecked : Crc::kIgnored;
}

// Ok for a version in [oldest, kCurrent]; else VersionTooOld or VersionTooNew with the reason.
Status checkVersion(uint32_t version, uint32_t oldest);
// OtherDatabase unless the file carries the stamp expected of it (when one is).
Status checkStamp(uint64_t fileStamp, std::optional<uint64_t> expected);

struct FileHeader {
    static constexpr size_t kSize = 32;
    static constexpr size_t kBodyOffsetAt = 0;
    static constexpr size_t kVersionAt = 4;
    static constexpr size_t kMagicAt = 8;
    static constexpr size_t kStampAt = 17;
    static constexpr size_t kCreatedDayAt = 25;
    static constexpr size_t kReservedAt = 29;
    static constexpr std::string_view kMagic{"Moxel DBE", 9};

    uint32_t bodyOffset = kSize;
    uint32_t version = FileVersion::kCurrent;
    uint64_t stamp = 0;
    uint32_t createdDay = 0;

    std::string encode() const;
    // Reads the header at the input's position and checks the magic and the version against
    // [oldest, kCurrent]: NotADatabase, VersionTooOld, VersionTooNew, or DamagedBody when the
    // file ends inside its header. Of version 440 only the first 17 bytes are read.
    static Status decode(std::istream& in, uint32_t oldest, FileHeader& header);
};

// Reads a whole database file from the start of a seekable input: its header, then the Blocks of
// its body. A file of another stamp than `stamp`, when one is given, is OtherDatabase and its body
// is not read. The older format (version 440) is VersionTooOld: its own layout is LegacyFile's,
// which the model converts on opening.
Status readDatabaseFile(std::istream& in, uint32_t oldest, std::optional<uint64_t> stamp,
                        FileHeader& header, BlockList& blocks,
                        const Parallelism& parallelism = {});

// Writes the header and the deflated body at the output's position and flushes it.
Status writeDatabaseFile(std::ostream& out, const FileHeader& header, std::string_view body,
                         const Parallelism& parallelism = {});
Status writeDatabaseFile(std::ostream& out, const FileHeader& header, const BodySource& body,
                         const Parallelism& parallelism = {});

}  // namespace moxel::format
