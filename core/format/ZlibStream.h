#pragma once

// The compressed bodies of database and sync-changes files:
//
//   body    := zlibHeader deflate adler32            (a zlib stream, RFC 1950)
//   zlibHeader := cmf:u8 flg:u8                      (written as 0x78 0x01: deflate, 32 KiB window,
//                                                     fastest level; (cmf*256 + flg) % 31 == 0;
//                                                     no preset dictionary is ever accepted)
//   deflate := raw deflate data (RFC 1951) at the fastest level; a large body in slices, each
//              after the first primed with the 32 KiB before it and each but the last ended on a
//              byte boundary by an empty stored block (a sync flush), so that any inflater reads
//              them as one stream
//   adler32 := u32 big-endian, the Adler-32 of the whole inflated body
//
// Neither file declares how large its body inflates, so every inflate is bounded by what its
// compressed bytes may honestly hold (InflateBound) and refused at once beyond it.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "BodySource.h"
#include "Parallelism.h"
#include "Status.h"

namespace moxel::format {

// Results of inflateStream and deflateStream: zlib's own codes, with the end of the stream as 1.
namespace ZlibResult {
constexpr int kStreamEnd = 1;   // the end of the zlib stream was reached
constexpr int kOk = 0;          // the input ended before the zlib stream did
constexpr int kWriteFailed = -1;
constexpr int kStreamError = -2;  // the deflater failed
constexpr int kDataError = -3;  // corrupt data, data that asks for a preset dictionary, or a body
                                // beyond its bound
constexpr int kMemError = -4;
constexpr int kBufError = -5;   // the input ended and no progress was possible
}  // namespace ZlibResult

// The two bytes before the deflate data.
struct ZlibHeader {
    static constexpr size_t kSize = 2;
    static constexpr unsigned char kDeflate = 8;        // method, the low 4 bits of cmf
    static constexpr unsigned char kLargestWindow = 7;  // the high 4 bits of cmf: 2^(7+8) bytes
    static constexpr unsigned char kPresetDictionary = 0x20;  // flag in flg
    static constexpr unsigned char kWritten[kSize] = {0x78, 0x01};
};

// The most a body may inflate to, given the compressed bytes read so far. Level-1 deflate packs
// our bodies about 4:1 and even a run of zeros only about 230:1; the allowance covers small files
// and any short stretch of repetitive data. The parallel reader reserves address space by the
// same rule.
struct InflateBound {
    static constexpr uint64_t kAllowance = 8 << 20;
    static constexpr uint64_t kPerCompressedByte = 64;
    static uint64_t after(uint64_t compressedBytes) {
        return kAllowance + kPerCompressedByte * compressedBytes;
    }
};

// Where inflated bytes go.
class InflateSink {
public:
    virtual ~InflateSink() = default;
    // Room for the next inflated bytes, `produced` of them written so far: a pointer and at most
    // `most` bytes. No room ends the inflate as beyond the bound.
    virtual std::pair<char*, size_t> room(uint64_t produced, size_t most) = 0;
    // Told after every step how many bytes are written.
    virtual void wrote(uint64_t /*produced*/) {}
};

// A format that fixes the most its body may hold passes it as the limit of an inflate: a body
// beyond it is refused as soon as it passes it, whatever its compressed size.
constexpr uint64_t kNoInflateLimit = std::numeric_limits<uint64_t>::max();

// Inflates one zlib stream read from the input's position into `sink`. Ok only when the whole
// zlib stream was read within its bound and `limit`; the input is then left right after the
// stream. Any other outcome is DamagedBody with its reason and the offset in the input;
// `zlibResult`, when given, receives the ZlibResult code.
Status inflateInto(std::istream& in, InflateSink& sink, int* zlibResult = nullptr,
                   uint64_t limit = kNoInflateLimit);

// The same, appended to `out`. Running out of memory is a failure, not an exception.
Status inflateBody(std::istream& in, std::string& out, uint64_t limit = kNoInflateLimit);

// Compresses all of `data` at the fastest level into the output at its current position; a large
// body in slices on several threads, which still form one ordinary zlib stream. WriteFailed when
// the output failed. A body read from a source is read a slice at a time (each slice with the
// window before it), so that it need never be laid out whole.
Status deflateBody(std::string_view data, std::ostream& out, const Parallelism& parallelism = {});
Status deflateBody(const BodySource& body, std::ostream& out, const Parallelism& parallelism = {});

// The two above with zlib's result codes: inflateStream returns kStreamEnd only when the whole
// zlib stream was read within its bound; deflateStream 0, kWriteFailed, kMemError, or
// kStreamError when the deflater failed.
int inflateStream(std::istream& in, std::string& out);
int deflateStream(std::string_view data, std::ostream& out, const Parallelism& parallelism = {});
int deflateStream(const BodySource& body, std::ostream& out, const Parallelism& parallelism = {});

}  // namespace moxel::format
