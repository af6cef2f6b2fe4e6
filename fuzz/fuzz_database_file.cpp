// Any bytes as a database file: loaded (a result code, never a crash or a half-loaded database),
// and merged into an open database as a snapshot of it (as it comes and signed by its
// administrator) and as another database.
#include <cstdint>
#include <sstream>
#include <string>

#include "CompressedBodyMutator.h"
#include "OpenDatabase.h"
#include "book/DataBase.h"
#include "format/Bytes.h"
#include "format/DatabaseFile.h"

using moxel::format::FileHeader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static moxel::DataBase loader(nullptr);
    static moxel::fuzz::OpenDatabase target;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::istringstream in(bytes);
    if (loader.load(in) != moxel::DbResult::Ok && !loader.storage->entries().empty()) {
        __builtin_trap();
    }
    // Let the snapshot's stamp match now and then.
    if (size >= FileHeader::kStampAt + 8) {
        target.db().stamp = moxel::getU64(data + FileHeader::kStampAt);
    }
    std::istringstream snapshot(bytes);
    target.afterInput(target.db().importSnapshot(snapshot));
    std::istringstream signedSnapshot(target.signedByTheAdministrator(bytes));
    target.afterInput(target.db().importSnapshot(signedSnapshot));
    std::istringstream other(bytes);
    target.afterInput(target.db().importDatabase(other, ""));
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    return moxel::fuzz::mutateCompressedBody(data, size, maxSize, seed, FileHeader::kSize);
}
