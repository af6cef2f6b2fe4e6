#include "ZlibStream.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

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

}  // namespace

Status inflateInto(std::istream& in, InflateSink& sink, int* zlibResult, uint64_t limit) {
    int scratch = ZlibResult::kOk;
    int& result = zlibResult ? *zlibResult : scratch;
    const uint64_t start = startOf(in);
    z_stream zs{};
    result = inflateInit(&zs);
    if (result != Z_OK) {
        return Status::damaged("zlib could not start inflating (code " + std::to_string(result) +
                               ")");
    }
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    const auto input = std::make_unique_for_overwrite<char[]>(kChunk);
    uint64_t produced = 0;
    result = ZlibResult::kOk;
    auto at = [&] { return start + zs.total_in; };
    while (true) {
        in.read(input.get(), static_cast<std::streamsize>(kChunk));
        const std::streamsize got = in.gcount();
        if (got <= 0) {
            return Status::damaged("the compressed body ends at byte " + byteCount(at()) +
                                       " before its zlib stream does",
                                   at());
        }
        zs.next_in = reinterpret_cast<Bytef*>(input.get());
        zs.avail_in = static_cast<uInt>(got);
        do {
            // Never more room than the bound and the limit allow once all input at hand is read,
            // plus one byte so that passing them shows.
            const uint64_t bound = std::min(InflateBound::after(zs.total_in + zs.avail_in), limit);
            const uint64_t allowed = bound >= produced ? bound - produced + 1 : 0;
            const auto [out, size] =
                sink.room(produced, static_cast<size_t>(std::min<uint64_t>(allowed, kMostPerCall)));
            if (size == 0 || out == nullptr) break;
            zs.next_out = reinterpret_cast<Bytef*>(out);
            zs.avail_out = static_cast<uInt>(size);
            result = inflate(&zs, Z_NO_FLUSH);
            produced += size - zs.avail_out;
            sink.wrote(produced);
            if (result == Z_NEED_DICT) {
                result = ZlibResult::kDataError;
                return Status::damaged("the compressed body at byte " + byteCount(at()) +
                                           " asks for a preset dictionary",
                                       at());
            }
            if (result == Z_DATA_ERROR || result == Z_MEM_ERROR) {
                const std::string what = zs.msg ? zs.msg : "no detail";
                return Status::damaged("the compressed body is damaged at byte " +
                                           byteCount(at()) + " (" + what + ")",
                                       at());
            }
            if (produced > InflateBound::after(zs.total_in) || produced > limit) break;
            // With input and room both there, zlib always makes progress; Z_BUF_ERROR here only
            // says that the room is used up.
        } while (zs.avail_out == 0 && result != Z_STREAM_END);
        if (produced > limit) {
            result = ZlibResult::kDataError;
            return Status::damaged("the body inflates beyond " + byteCount(limit) +
                                       " bytes, the most that a body of this file may hold",
                                   at());
        }
        if (produced > InflateBound::after(zs.total_in) ||
            (result != Z_STREAM_END && zs.avail_out == 0)) {
            result = ZlibResult::kDataError;
            return Status::damaged("the body inflates beyond " +
                                       byteCount(InflateBound::after(zs.total_in)) +
                                       " bytes, the most that the " + byteCount(zs.total_in) +
                                       " compressed bytes before byte " + byteCount(at()) +
                                       " may hold",
                                   at());
        }
        if (result == Z_STREAM_END) {
            // Give back what was read past the end of the zlib stream.
            if (zs.avail_in > 0) {
                in.clear();
                in.seekg(-static_cast<std::streamoff>(zs.avail_in), std::ios::cur);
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

namespace {

int deflateSerial(std::string_view data, std::ostream& out) {
    z_stream zs{};
    int result = deflateInit(&zs, 1);
    if (result != Z_OK) return result;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, deflateEnd);
    std::vector<unsigned char> output(kChunk);
    size_t pos = 0;
    int flush = Z_NO_FLUSH;
    do {
        const size_t n = std::min(kChunk, data.size() - pos);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
        zs.avail_in = static_cast<uInt>(n);
        pos += n;
        flush = pos >= data.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = output.data();
            zs.avail_out = static_cast<uInt>(output.size());
            deflate(&zs, flush);
            out.write(reinterpret_cast<const char*>(output.data()),
                      static_cast<std::streamsize>(output.size() - zs.avail_out));
            if (!out) return ZlibResult::kWriteFailed;
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    return 0;
}

// Large bodies are compressed in slices on several threads, each slice a raw deflate stream
// primed with the 32 KiB before it and ended on a byte boundary (sync flush), the last one with
// the final block. Put together behind one zlib header and the Adler-32 of the whole body, the
// slices form one ordinary zlib stream at level 1, as any inflater reads it.
constexpr size_t kWindow = 32768;

bool deflateSlice(std::string_view data, size_t begin, size_t end, std::string& packed) {
    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, deflateEnd);
    if (begin > 0) {
        const size_t window = std::min(kWindow, begin);
        if (deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(data.data() + begin - window),
                                 static_cast<uInt>(window)) != Z_OK) {
            return false;
        }
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + begin));
    zs.avail_in = static_cast<uInt>(end - begin);
    const int flush = end == data.size() ? Z_FINISH : Z_SYNC_FLUSH;
    std::vector<unsigned char> output(kChunk);
    do {
        zs.next_out = output.data();
        zs.avail_out = static_cast<uInt>(output.size());
        const int r = deflate(&zs, flush);
        if (r == Z_STREAM_ERROR) return false;
        packed.append(reinterpret_cast<const char*>(output.data()), output.size() - zs.avail_out);
    } while (zs.avail_out == 0 || zs.avail_in > 0);
    return true;
}

int deflateSliced(std::string_view data, std::ostream& out, size_t slice, unsigned workers) {
    const size_t slices = (data.size() + slice - 1) / slice;
    std::vector<std::string> packed(slices);
    std::vector<uLong> adlers(slices);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (size_t i = next++; i < slices; i = next++) {
            const size_t begin = i * slice;
            const size_t end = std::min(data.size(), begin + slice);
            adlers[i] = adler32(adler32(0L, Z_NULL, 0),
                                reinterpret_cast<const Bytef*>(data.data() + begin),
                                static_cast<uInt>(end - begin));
            if (!deflateSlice(data, begin, end, packed[i])) failed = true;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    if (failed) return Z_STREAM_ERROR;

    uLong adler = adlers[0];
    for (size_t i = 1; i < slices; ++i) {
        const size_t length = std::min(slice, data.size() - i * slice);
        adler = adler32_combine(adler, adlers[i], static_cast<z_off_t>(length));
    }
    const char header[2] = {0x78, 0x01};  // deflate, 32 KiB window, fastest level
    out.write(header, 2);
    for (const auto& piece : packed) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    const char trailer[4] = {static_cast<char>((adler >> 24) & 0xFF),
                             static_cast<char>((adler >> 16) & 0xFF),
                             static_cast<char>((adler >> 8) & 0xFF), static_cast<char>(adler & 0xFF)};
    out.write(trailer, 4);
    return out ? 0 : ZlibResult::kWriteFailed;
}

}  // namespace

int deflateStream(std::string_view data, std::ostream& out, const Parallelism& parallelism) {
    const size_t slice = std::max<size_t>(parallelism.deflateSlice, kWindow);
    if (data.size() >= parallelism.minSlicedDeflate && data.size() > slice &&
        parallelism.cores > 1) {
        return deflateSliced(data, out, slice, parallelism.cores);
    }
    return deflateSerial(data, out);
}

Status deflateBody(std::string_view data, std::ostream& out, const Parallelism& parallelism) {
    const int result = deflateStream(data, out, parallelism);
    if (result == 0) return {};
    if (result == ZlibResult::kWriteFailed) {
        return Status::writeFailed("the output failed while the body was written");
    }
    return Status::writeFailed("zlib could not deflate the body (code " + std::to_string(result) +
                               ")");
}

}  // namespace moxel::format
