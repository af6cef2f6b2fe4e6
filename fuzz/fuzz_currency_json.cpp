// Any text as a downloaded currency list.
#include <cstdint>
#include <sstream>
#include <string>

#include "accounts/Currencies.h"
#include "book/DataBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Opened on the first input and reused by every later one with no reset between, so what one
    // import leaves is there for the next.
    static moxel::DataBase* db = [] {
        auto* d = new moxel::DataBase(nullptr);
        std::istringstream none;
        d->open(none, 0, "Administrator", "", "");
        return d;
    }();
    db->currencies->importJson(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
