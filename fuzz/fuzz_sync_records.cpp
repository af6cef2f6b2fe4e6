// Any bytes as a synchronisation answer: records back to back.
#include <cstdint>
#include <string_view>

#include "format/SyncRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto decoded = moxel::format::decodeSyncRecords(
        std::string_view(reinterpret_cast<const char*>(data), size));
    // Whole records only, and never more content than the bytes held.
    size_t total = 0;
    for (const auto& record : decoded.records) total += record.content.size() + 16;
    if (total > size)
        __builtin_trap();
    return 0;
}
