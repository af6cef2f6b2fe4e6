// Any bytes as a database file: loaded (a result code, never a crash or a half-loaded database),
// and merged into an open database as a snapshot of it and as another database.
#include <cstdint>
#include <sstream>
#include <string>

#include "Bytes.h"
#include "CompressedBodyMutator.h"
#include "DataBase.h"
#include "DatabaseFile.h"
#include "OpenDatabase.h"

using moxel::format::FileHeader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static moxel::DataBase loader(nullptr);
    static moxel::fuzz::OpenDatabase target;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::istringstream in(bytes);
    const moxel::DbResult loaded = loader.load(in);
    if (loaded != moxel::DbResult::Ok && !loader.storage->entries.empty()) __builtin_trap();
    // Bytes that do not load do not merge either; those that do are merged one way or the other,
    // as the last byte says, so that each input costs one merge.
    if (loaded != moxel::DbResult::Ok) return 0;
    std::istringstream merged(bytes);
    if (data[size - 1] & 1) {
        target.db().stamp = moxel::getU64(data + FileHeader::kStampAt);  // a snapshot of it
        target.afterInput(target.db().importSnapshot(merged));
    } else {
        target.afterInput(target.db().importDatabase(merged, ""));
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    return moxel::fuzz::mutateCompressedBody(data, size, maxSize, seed, FileHeader::kSize);
}
