#include "ZlibStream.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

namespace moxel::format {

namespace {

constexpr size_t kChunk = 65536;
constexpr size_t kFirstRoom = 4096;  // most sync files are small
constexpr size_t kMostPerCall = 1u << 30;  // avail_out is a 32-bit count

// Where the input stands, for the reasons given; streams that cannot tell count from 0.
uint64_t startOf(std::istream& in) {
    const std::streamoff at = in.tellg();
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

// The two bytes of the zlib wrapper, checked as zlib checks them: igzip would take a window
// larger than the format allows. Null when they are sound.
const char* headerFault(unsigned char cmf, unsigned char flg) {
    if ((cmf * 256u + flg) % 31 != 0) return "incorrect header check";
    if ((cmf & 0x0F) != ZlibHeader::kDeflate) return "unknown compression method";
    if ((cmf >> 4) > ZlibHeader::kLargestWindow) return "invalid window size";
    return nullptr;
}

// igzip's faults in zlib's words, so that reasons read the same whichever library inflated.
const char* inflateFault(int code) {
    switch (code) {
        case ISAL_INVALID_BLOCK: return "invalid block";
        case ISAL_INVALID_SYMBOL: return "invalid code";
        case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
        case ISAL_INCORRECT_CHECKSUM: return "incorrect data check";
        default: return "invalid data";
    }
}

}  // namespace

Status inflateInto(std::istream& in, InflateSink& sink, int* zlibResult, uint64_t limit) {
    int scratch = ZlibResult::kOk;
    int& result = zlibResult ? *zlibResult : scratch;
    result = ZlibResult::kOk;
    const uint64_t start = startOf(in);
    // igzip keeps its own copy of the window (some 80 KB), so the sink may move its bytes between
    // calls; it reads the deflate data and checks the Adler-32 after it, the header is ours.
    const std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
    const std::unique_ptr<char[]> input(new (std::nothrow) char[kChunk]);
    if (!state || !input) {
        result = ZlibResult::kMemError;
        return Status::damaged("not enough memory to start inflating");
    }
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_ZLIB_NO_HDR_VER;
    unsigned char header[ZlibHeader::kSize];
    size_t headerBytes = 0;
    uint64_t taken = 0;  // bytes read from the input: the header's and those handed to igzip
    uint64_t produced = 0;
    auto consumed = [&] { return taken - state->avail_in; };
    auto at = [&] { return start + consumed(); };
    while (true) {
        in.read(input.get(), static_cast<std::streamsize>(kChunk));
        const std::streamsize got = in.gcount();
        if (got <= 0) {
            return Status::damaged("the compressed body ends at byte " + byteCount(at()) +
                                       " before its zlib stream does",
                                   at());
        }
        taken += static_cast<uint64_t>(got);
        size_t skip = 0;
        if (headerBytes < ZlibHeader::kSize) {
            while (headerBytes < ZlibHeader::kSize && skip < static_cast<size_t>(got)) {
                header[headerBytes++] = static_cast<unsigned char>(input[skip++]);
            }
            if (headerBytes < ZlibHeader::kSize) continue;
            if (const char* fault = headerFault(header[0], header[1])) {
                result = ZlibResult::kDataError;
                return Status::damaged("the compressed body is damaged at byte " +
                                           byteCount(start) + " (" + fault + ")",
                                       start);
            }
            if (header[1] & ZlibHeader::kPresetDictionary) {
                result = ZlibResult::kDataError;
                return Status::damaged("the compressed body at byte " + byteCount(start) +
                                           " asks for a preset dictionary",
                                       start);
            }
        }
        state->next_in = reinterpret_cast<uint8_t*>(input.get() + skip);
        state->avail_in = static_cast<uint32_t>(static_cast<size_t>(got) - skip);
        bool finished = false;
        bool full = false;  // the room allowed is used up
        do {
            // Never more room than the bound and the limit allow once all input at hand is read,
            // plus one byte so that passing them shows.
            const uint64_t bound = std::min(InflateBound::after(taken), limit);
            const uint64_t allowed = bound >= produced ? bound - produced + 1 : 0;
            const auto [out, size] =
                sink.room(produced, static_cast<size_t>(std::min<uint64_t>(allowed, kMostPerCall)));
            if (size == 0 || out == nullptr) {
                full = true;
                break;
            }
            state->next_out = reinterpret_cast<uint8_t*>(out);
            state->avail_out = static_cast<uint32_t>(size);
            const int code = isal_inflate(state.get());
            produced += size - state->avail_out;
            sink.wrote(produced);
            if (code < 0) {
                result = ZlibResult::kDataError;
                return Status::damaged("the compressed body is damaged at byte " +
                                           byteCount(at()) + " (" + inflateFault(code) + ")",
                                       at());
            }
            finished = state->block_state == ISAL_BLOCK_FINISH;
            full = state->avail_out == 0;
            if (produced > InflateBound::after(consumed()) || produced > limit) break;
            // With input and room both there, igzip always makes progress; it returns with room
            // left only once it has used up its input.
        } while (full && !finished);
        if (produced > limit) {
            result = ZlibResult::kDataError;
            return Status::damaged("the body inflates beyond " + byteCount(limit) +
                                       " bytes, the most that a body of this file may hold",
                                   at());
        }
        if (produced > InflateBound::after(consumed()) || (!finished && full)) {
            result = ZlibResult::kDataError;
            return Status::damaged("the body inflates beyond " +
                                       byteCount(InflateBound::after(consumed())) +
                                       " bytes, the most that the " + byteCount(consumed()) +
                                       " compressed bytes before byte " + byteCount(at()) +
                                       " may hold",
                                   at());
        }
        if (finished) {
            // Give back what was read past the end of the zlib stream, including the whole bytes
            // igzip had already taken into its bit buffer.
            const uint64_t unused =
                state->avail_in + static_cast<uint64_t>(std::max(0, state->read_in_length) / 8);
            if (unused > 0) {
                in.clear();
                in.seekg(-static_cast<std::streamoff>(unused), std::ios::cur);
            }
            result = ZlibResult::kStreamEnd;
            return {};
        }
    }
}

namespace {

// Inflates straight into the string, which grows geometrically, never past what the bound lets
// the inflater ask for: no copy of the body.
class StringSink : public InflateSink {
public:
    explicit StringSink(std::string& out) : out_(out), base_(out.size()) {}
    ~StringSink() override { out_.resize(base_ + written_); }

    std::pair<char*, size_t> room(uint64_t produced, size_t most) override {
        const size_t at = base_ + static_cast<size_t>(produced);
        if (at == out_.size()) {
            const size_t grow = std::min(most, std::max(out_.size() - base_, kFirstRoom));
            out_.resize(at + grow);
        }
        return {out_.data() + at, std::min(most, out_.size() - at)};
    }
    void wrote(uint64_t produced) override { written_ = static_cast<size_t>(produced); }

private:
    std::string& out_;
    const size_t base_;
    size_t written_ = 0;
};

}  // namespace

Status inflateBody(std::istream& in, std::string& out, uint64_t limit) {
    try {
        StringSink sink(out);
        return inflateInto(in, sink, nullptr, limit);
    } catch (const std::bad_alloc&) {
        return Status::damaged("not enough memory to inflate the body beyond " +
                               byteCount(out.size()) + " bytes");
    } catch (const std::length_error&) {
        return Status::damaged("the body is too large to inflate");
    }
}

int inflateStream(std::istream& in, std::string& out) {
    int result = ZlibResult::kOk;
    try {
        StringSink sink(out);
        inflateInto(in, sink, &result);
    } catch (const std::bad_alloc&) {
        result = ZlibResult::kMemError;
    } catch (const std::length_error&) {
        result = ZlibResult::kMemError;
    }
    return result;
}

}  // namespace moxel::format
