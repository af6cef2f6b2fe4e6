// Any bytes as a stream of Blocks, loaded and merged.
#include <cstdint>
#include <string_view>

#include "store/Storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    moxel::Storage store;
    for (moxel::format::Crc crc : {moxel::format::Crc::kChecked, moxel::format::Crc::kIgnored}) {
        store.load(bytes, crc);
        std::string out;
        store.save(out);
        store.applyChanges(bytes, crc);
    }
    return 0;
}
