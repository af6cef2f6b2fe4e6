/*
 * Moves bodies between memory and a stream as one zlib stream. Inflating reads chunks, grows the
 * output string as it fills and sets the input back to the byte after the stream. Deflating goes
 * one of two ways, by size and processor count: a single pass in chunks, or slices compressed on
 * several threads and joined in order behind one header and checksum.
 */
#include "ZlibStream.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace moxel {

namespace {

constexpr size_t kChunk = 65536;

}  // namespace

int inflateStream(std::istream& in, std::string& out, size_t limit) {
    z_stream zs{};
    int result = inflateInit(&zs);
    if (result != Z_OK) return result;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    std::vector<char> input(kChunk);
    // Inflated straight into `out`, which grows geometrically: no copy of the body. It never
    // grows past one byte over the limit, which is how an overlong stream shows.
    const size_t cap = limit < std::numeric_limits<size_t>::max() ? limit + 1 : limit;
    // The limit counts what the caller already had in `out`: with 10 bytes there and a limit of
    // 100, at most 90 more are accepted.
    size_t produced = out.size();
    if (produced >= cap) return ZlibResult::kTooLarge;
    out.resize(std::min(std::max(produced + kChunk, out.capacity()), cap));
    // Cuts off the spare room on each return from here on, errors included, so `out` ends at the
    // last byte counted in `produced`.
    auto finish = [&](int r) {
        out.resize(produced);
        return r;
    };
    result = Z_OK;
    while (true) {
        in.read(input.data(), static_cast<std::streamsize>(input.size()));
        const std::streamsize got = in.gcount();
        // Input that ends early returns the last inflate result: kOk when nothing was read at all,
        // kBufError when the last call could make no progress.
        if (got <= 0) return finish(result);
        zs.next_in = reinterpret_cast<Bytef*>(input.data());
        zs.avail_in = static_cast<uInt>(got);
        // A call that leaves output room has used up the chunk. A full buffer may hide more
        // output, so inflate runs again before the next read.
        do {
            // Doubles the size until that would pass the cap: from an empty string and a cap of
            // 200001 bytes it goes 65536, 131072, 200001.
            if (produced == out.size()) out.resize(out.size() > cap / 2 ? cap : out.size() * 2);
            // zlib counts the room in a uInt, which a large buffer could overflow; what lies
            // beyond 1 GiB is offered on the next turn.
            const size_t room = std::min<size_t>(out.size() - produced, 1u << 30);
            zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            zs.avail_out = static_cast<uInt>(room);
            result = inflate(&zs, Z_NO_FLUSH);
            if (result == Z_NEED_DICT) return finish(ZlibResult::kDataError);
            if (result == Z_DATA_ERROR || result == Z_MEM_ERROR) return finish(result);
            produced += room - zs.avail_out;
            if (produced > limit) return finish(ZlibResult::kTooLarge);
        } while (zs.avail_out == 0 && result != Z_STREAM_END);
        if (result == Z_STREAM_END) {
            // Give back what was read past the end of the zlib stream.
            if (zs.avail_in > 0) {
                // A short last read sets the end-of-file and fail bits, and seekg does not move a
                // stream in a failed state. The input has to be seekable for this step.
                in.clear();
                in.seekg(-static_cast<std::streamoff>(zs.avail_in), std::ios::cur);
            }
            return finish(ZlibResult::kStreamEnd);
        }
    }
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
        // The chunk that reaches the end carries Z_FINISH, so 65536 bytes take one pass and 65537
        // take two. Empty data still takes one pass, which writes a complete empty stream.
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
constexpr size_t kSlice = 1 << 20;
constexpr size_t kParallelMinimum = 8 * kSlice;
constexpr size_t kWindow = 32768;

bool deflateSlice(std::string_view data, size_t begin, size_t end, std::string& packed) {
    z_stream zs{};
    // Negative window bits ask for a raw stream, without the header and checksum that
    // deflateParallel writes once for all slices.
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
    // Only the slice that reaches the end of the data may carry the final block; an inflater would
    // stop at one in an earlier slice.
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

int deflateParallel(std::string_view data, std::ostream& out, unsigned workers) {
    const size_t slices = (data.size() + kSlice - 1) / kSlice;
    std::vector<std::string> packed(slices);
    std::vector<uLong> adlers(slices);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The shared counter gives each index to one worker, which writes only the elements at
        // that index, so the two vectors need no lock.
        for (size_t i = next++; i < slices; i = next++) {
            const size_t begin = i * kSlice;
            const size_t end = std::min(data.size(), begin + kSlice);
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
    // Tested before the first write, so a failed slice leaves the output untouched.
    if (failed) return Z_STREAM_ERROR;

    uLong adler = adlers[0];
    for (size_t i = 1; i < slices; ++i) {
        // Combining needs the length of the part being added: 9.5 MiB make 10 slices, and the last
        // one adds 0.5 MiB.
        const size_t length = std::min(kSlice, data.size() - i * kSlice);
        adler = adler32_combine(adler, adlers[i], static_cast<z_off_t>(length));
    }
    const char header[2] = {0x78, 0x01};  // deflate, 32 KiB window, fastest level
    out.write(header, 2);
    for (const auto& slice : packed) out.write(slice.data(), static_cast<std::streamsize>(slice.size()));
    // The zlib format stores the checksum high byte first: 0x11223344 goes out as 11 22 33 44.
    const char trailer[4] = {static_cast<char>((adler >> 24) & 0xFF),
                             static_cast<char>((adler >> 16) & 0xFF),
                             static_cast<char>((adler >> 8) & 0xFF), static_cast<char>(adler & 0xFF)};
    out.write(trailer, 4);
    return out ? 0 : ZlibResult::kWriteFailed;
}

}  // namespace

int deflateStream(std::string_view data, std::ostream& out) {
    // hardware_concurrency may answer 0 when it cannot tell; that leads to the serial way, as 1
    // does.
    const unsigned workers = std::min(8u, std::thread::hardware_concurrency());
    if (data.size() >= kParallelMinimum && workers > 1) return deflateParallel(data, out, workers);
    return deflateSerial(data, out);
}

}  // namespace moxel
