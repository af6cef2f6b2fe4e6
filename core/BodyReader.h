#pragma once

#include <istream>
#include <vector>

#include "Storage.h"

namespace moxel {

// Inflates the zlib stream at the input's position and decodes the Blocks it holds. For a large
// body the inflating and the decoding overlap on several threads; the result is the same as
// inflating the whole body and then decoding it. False when the zlib stream does not reach its
// end or the body is not made of whole, valid Blocks.
bool readCompressedBlocks(std::istream& in, bool checkCrc, std::vector<Storage::BlockPtr>& blocks);

}  // namespace moxel
