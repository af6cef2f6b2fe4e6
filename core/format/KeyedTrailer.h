#pragma once

// What a copy of a book that holds the book's secret key appends to a sync-changes file and to a
// full copy of the database (the sync folder's "main"), after the zlib stream, where readers that
// know nothing of it never look:
//
//   keyed   := file trailer
//   trailer := magic[8]="MXKEYSUM" mac[32]
//
// mac is HMAC-SHA-256 by the book's key over every byte of the file before the trailer. The key
// itself is never written into such a file.

#include <cstddef>
#include <string_view>

namespace moxel::format {

struct KeyedTrailer {
    static constexpr std::string_view kMagic{"MXKEYSUM", 8};
    static constexpr size_t kMacSize = 32;
    static constexpr size_t kSize = kMagic.size() + kMacSize;
};

}  // namespace moxel::format
