#pragma once

// The reader of a compressed body: a zlib stream (ZlibStream.h) of a Block stream (Block.h).

#include <istream>
#include <vector>

#include "Block.h"
#include "Parallelism.h"
#include "Status.h"

namespace moxel::format {

// Inflates the zlib stream at the input's position, within its bound, and decodes the Blocks it
// holds, appending them to `blocks`. For a large body the inflating and the decoding overlap on
// several threads; the result is the same as inflating the whole body and then decoding it.
// DamagedBody, with the reason and the offset of the first fault, when the zlib stream does not
// reach its end within its bound or the body is not made of whole, valid Blocks; `blocks` is then
// left as it was. The input is left right after the zlib stream.
Status readBody(std::istream& in, Crc crc, BlockList& blocks,
                const Parallelism& parallelism = {});

// Inflates no more of the body at the input's position than the header of its first Block.
// DamagedBody when the body does not reach that far.
Status readFirstBlockHeader(std::istream& in, BlockHeader& header);

}  // namespace moxel::format
