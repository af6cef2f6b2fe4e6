// Any bytes as a database file: a result code, never a crash or a half-loaded database.
#include <cstdint>
#include <sstream>
#include <string>

#include "DataBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    moxel::DataBase db(nullptr);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    if (db.load(in) != moxel::DbResult::Ok && !db.storage->entries.empty()) __builtin_trap();
    return 0;
}
