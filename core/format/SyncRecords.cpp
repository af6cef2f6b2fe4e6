/*
 * Writes and walks runs of sync records, each a stamp and a content size followed by the content.
 * The three readers take the same walk but treat a cut end differently: one keeps the whole
 * records before it and sets a flag, one returns nothing, one just answers false.
 */
#include "SyncRecords.h"

#include "Bytes.h"

namespace moxel::format {

void SyncRecord::appendTo(std::string& out) const {
    putU64(out, stamp);
    putU64(out, content.size());
    out.append(content);
}

// Returns the start of the room for the caller to fill; the pointer holds only until the string
// grows again.
char* SyncRecord::appendRoom(std::string& out, uint64_t stamp, size_t size) {
    putU64(out, stamp);
    putU64(out, size);
    out.resize(out.size() + size);
    return out.data() + out.size() - size;
}

SyncRecords decodeSyncRecords(std::string_view bytes) {
    SyncRecords result;
    size_t at = 0;
    while (bytes.size() - at >= SyncRecord::kHeaderSize) {
        const uint64_t stamp = getU64(bytes.data() + at);
        const uint64_t size = getU64(bytes.data() + at + 8);
        at += SyncRecord::kHeaderSize;
        // Compared by subtraction because at + size could wrap around for a huge size, while at
        // never passes the end.
        if (size > bytes.size() - at) {
            result.cut = true;
            return result;
        }
        if (size > 0)
            result.records.push_back({stamp, std::string(bytes.substr(at, size))});
        at += size;
    }
    // A few bytes left over: a header cut short.
    result.cut = at != bytes.size();
    return result;
}

// The views point into the bytes given, which must outlive them. An empty result can mean no
// input, only empty records or a cut end.
std::vector<SyncRecordView> viewSyncRecords(std::string_view bytes) {
    std::vector<SyncRecordView> records;
    size_t at = 0;
    while (bytes.size() - at >= SyncRecord::kHeaderSize) {
        const uint64_t stamp = getU64(bytes.data() + at);
        const uint64_t size = getU64(bytes.data() + at + 8);
        at += SyncRecord::kHeaderSize;
        if (size > bytes.size() - at)
            return {};
        if (size > 0)
            records.push_back({stamp, bytes.substr(at, size)});
        at += size;
    }
    if (at != bytes.size())
        return {};
    return records;
}

bool endsOnWholeRecord(std::string_view bytes) {
    size_t at = 0;
    while (bytes.size() - at >= SyncRecord::kHeaderSize) {
        const uint64_t size = getU64(bytes.data() + at + 8);
        at += SyncRecord::kHeaderSize;
        if (size > bytes.size() - at)
            return false;
        at += size;
    }
    return at == bytes.size();
}

}  // namespace moxel::format
