#pragma once

// The sync-changes file, which carries the changes of one copy of a database to the others:
//
//   file   := magic[7]="MDBSYNC" version:u32 stamp:u64 body      (little-endian, no padding)
//   body   := zlib stream (ZlibStream.h) of a Block stream (Block.h), right after the stamp
//
// A copy of a book that holds the book's key appends a keyed checksum (KeyedTrailer.h).

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Block.h"
#include "DatabaseFile.h"
#include "Parallelism.h"
#include "Status.h"

namespace moxel::format {

struct SyncHeader {
    static constexpr size_t kSize = 19;
    static constexpr size_t kMagicAt = 0;
    static constexpr size_t kVersionAt = 7;
    static constexpr size_t kStampAt = 11;
    static constexpr std::string_view kMagic{"MDBSYNC", 7};

    uint32_t version = FileVersion::kCurrent;
    uint64_t stamp = 0;

    std::string encode() const;
    // Reads the header at the input's position: NotADatabase for another magic, DamagedBody when
    // the file ends inside its header, VersionTooOld below 500, VersionTooNew above kCurrent.
    static Status decode(std::istream& in, SyncHeader& header);
};

// Reads a sync-changes file from the input's position: its header, then the Blocks of its body.
// A file of another stamp than `stamp`, when one is given, is OtherDatabase and its body is not
// read.
Status readSyncFile(std::istream& in, std::optional<uint64_t> stamp, SyncHeader& header,
                    BlockList& blocks, const Parallelism& parallelism = {});

// Writes the header and the deflated body at the output's position and flushes it.
Status writeSyncFile(std::ostream& out, const SyncHeader& header, std::string_view body,
                     const Parallelism& parallelism = {});

}  // namespace moxel::format
