#pragma once

// The compressed bodies of database and sync-changes files: one zlib stream (RFC 1950), deflated
// at level 1, moved in 64 KiB chunks.

#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

namespace moxel {

namespace ZlibResult {
constexpr int kStreamEnd = 1;   // the end of the zlib stream was reached
constexpr int kOk = 0;          // the input ended before the zlib stream did
constexpr int kWriteFailed = -1;
constexpr int kDataError = -3;  // corrupt data, or data that asks for a preset dictionary
constexpr int kMemError = -4;
constexpr int kBufError = -5;   // the input ended and no progress was possible
constexpr int kTooLarge = -7;   // the inflated data would grow beyond the caller's limit
}  // namespace ZlibResult

// Inflates one zlib stream read from the input's current position and appends it to `out`.
// Returns kStreamEnd only when the whole zlib stream was read; bytes after it stay unread in
// the input (the input is left positioned right after the stream). Stops with kTooLarge, before
// allocating more, as soon as `out` would hold more than `limit` bytes.
int inflateStream(std::istream& in, std::string& out,
                  size_t limit = std::numeric_limits<size_t>::max());

// Compresses all of `data` at level 1 into the output at its current position. 0, kWriteFailed,
// or a failure code of zlib's initialisation.
int deflateStream(std::string_view data, std::ostream& out);

}  // namespace moxel
