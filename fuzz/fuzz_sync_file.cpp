// Any bytes as a sync-changes file, a snapshot and another database to import.
#include <cstdint>
#include <sstream>
#include <string>

#include "DataBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    moxel::DataBase db(nullptr);
    std::istringstream none;
    db.open(none, 0, "Administrator", "", "");
    // Let a fuzzed header match this database's stamp now and then.
    if (size >= 19) db.stamp = *reinterpret_cast<const uint64_t*>(data + 11);
    std::istringstream sync(bytes);
    db.readSyncFile(sync);
    std::istringstream snapshot(bytes);
    db.importSnapshot(snapshot);
    std::istringstream other(bytes);
    db.importDatabase(other, "");
    return 0;
}
