// Any bytes as a sync-changes file, merged into an open database as they come and signed by its
// administrator.
#include <cstdint>
#include <sstream>
#include <string>

#include "CompressedBodyMutator.h"
#include "OpenDatabase.h"
#include "book/DataBase.h"
#include "format/Bytes.h"
#include "format/SyncFile.h"

using moxel::format::SyncHeader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static moxel::fuzz::OpenDatabase target;
    // Let a fuzzed header match this database's stamp now and then.
    if (size >= SyncHeader::kSize) target.db().stamp = moxel::getU64(data + SyncHeader::kStampAt);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream sync(bytes);
    target.afterInput(target.db().readSyncFile(sync));
    std::istringstream signedSync(target.signedByTheAdministrator(bytes));
    target.afterInput(target.db().readSyncFile(signedSync));
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    return moxel::fuzz::mutateCompressedBody(data, size, maxSize, seed, SyncHeader::kSize);
}
