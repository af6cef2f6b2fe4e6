#pragma once

// The unit of the synchronisation answer and of the upload body, records back to back with no
// header, count or terminator:
//
//   records := record*
//   record  := stamp:u64 size:u64 content[size]      (little-endian)
//
// stamp 0 is the full copy "main", any other the stamp of a change part. The sequence ends where
// fewer than 16 bytes remain; a record whose content runs past the end is cut.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moxel::format {

struct SyncRecord {
    static constexpr size_t kHeaderSize = 16;

    uint64_t stamp = 0;
    std::string content;

    void appendTo(std::string& out) const;
    // A record of `size` content bytes at the end of `out`, its header written: where its
    // content goes (valid until `out` changes), for the caller to fill.
    static char* appendRoom(std::string& out, uint64_t stamp, size_t size);
};

struct SyncRecords {
    std::vector<SyncRecord> records;  // the whole records, in order
    bool cut = false;                 // a record's content or header ran past the end of the bytes
};

// Reads every whole record. Records of size 0 are skipped.
SyncRecords decodeSyncRecords(std::string_view bytes);

// A record as it lies in the bytes it was read from (valid while they are).
struct SyncRecordView {
    uint64_t stamp = 0;
    std::string_view content;
};
// As decodeSyncRecords, without copying any content; empty when a record is cut.
std::vector<SyncRecordView> viewSyncRecords(std::string_view bytes);
// Whether the bytes are whole records, none cut (what decodeSyncRecords would read without
// `cut`), without copying them.
bool endsOnWholeRecord(std::string_view bytes);

}  // namespace moxel::format
