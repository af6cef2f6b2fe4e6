#include "ZlibStream.h"

#include <zlib.h>

#include <memory>
#include <vector>

namespace moxel {

namespace {

constexpr size_t kChunk = 65536;

}  // namespace

int inflateStream(std::istream& in, std::string& out) {
    z_stream zs{};
    int result = inflateInit(&zs);
    if (result != Z_OK) return result;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    std::vector<char> input(kChunk);
    std::vector<unsigned char> output(kChunk);
    result = Z_OK;
    while (true) {
        in.read(input.data(), static_cast<std::streamsize>(input.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) return result;
        zs.next_in = reinterpret_cast<Bytef*>(input.data());
        zs.avail_in = static_cast<uInt>(got);
        do {
            zs.next_out = output.data();
            zs.avail_out = static_cast<uInt>(output.size());
            result = inflate(&zs, Z_NO_FLUSH);
            if (result == Z_NEED_DICT) return ZlibResult::kDataError;
            if (result == Z_DATA_ERROR || result == Z_MEM_ERROR) return result;
            out.append(reinterpret_cast<const char*>(output.data()), output.size() - zs.avail_out);
        } while (zs.avail_out == 0 && result != Z_STREAM_END);
        if (result == Z_STREAM_END) {
            // Give back what was read past the end of the zlib stream.
            if (zs.avail_in > 0) {
                in.clear();
                in.seekg(-static_cast<std::streamoff>(zs.avail_in), std::ios::cur);
            }
            return ZlibResult::kStreamEnd;
        }
    }
}

int deflateStream(std::string_view data, std::ostream& out) {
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

}  // namespace moxel
