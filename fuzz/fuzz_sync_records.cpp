// Any bytes as a synchronisation answer: records back to back.
#include <cstdint>
#include <string_view>

#include "format/SyncRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = moxel::format::decodeSyncRecords(bytes);
    // The quick check says what the reading found.
    if (moxel::format::endsOnWholeRecord(bytes) == decoded.cut)
        __builtin_trap();
    // Whole records only, and never more content than the bytes held.
    size_t total = 0;
    for (const auto& record : decoded.records) total += record.content.size() + 16;
    if (total > size)
        __builtin_trap();
    return 0;
}
