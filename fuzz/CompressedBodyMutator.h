#pragma once

// A libFuzzer mutator for files whose body is a zlib stream: the inflated body is mutated and
// deflated again, so that mutations reach the Block decoder instead of dying in zlib's checks.
// Now and then the whole file is mutated as it stands, so that headers and zlib streams are
// fuzzed too.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace moxel::fuzz {

// Inflated bodies beyond this are left to the plain mutator: the fuzzer keeps inputs small.
constexpr size_t kMostBody = 1 << 20;

inline bool inflateAll(const uint8_t* data, size_t size, std::string& body) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    body.clear();
    int result = Z_OK;
    char out[4096];
    while (result == Z_OK && body.size() < kMostBody) {
        zs.next_out = reinterpret_cast<Bytef*>(out);
        zs.avail_out = sizeof out;
        result = inflate(&zs, Z_NO_FLUSH);
        body.append(out, sizeof out - zs.avail_out);
    }
    inflateEnd(&zs);
    return result == Z_STREAM_END;
}

inline size_t mutateCompressedBody(uint8_t* data, size_t size, size_t maxSize, unsigned seed,
                                   size_t headerSize) {
    std::string body;
    if (seed % 8 == 0 || size <= headerSize ||
        !inflateAll(data + headerSize, size - headerSize, body)) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    const size_t used = body.size();
    body.resize(std::max<size_t>(used * 2, 256));
    const size_t mutated =
        LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(body.data()), used, body.size());
    // A small window and hash: any valid zlib stream serves, and a fresh deflater per mutation
    // then costs little.
    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, 9, 1, Z_DEFAULT_STRATEGY) != Z_OK) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    std::string packed(deflateBound(&zs, mutated), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(body.data());
    zs.avail_in = static_cast<uInt>(mutated);
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = static_cast<uInt>(packed.size());
    const int result = deflate(&zs, Z_FINISH);
    const size_t length = packed.size() - zs.avail_out;
    deflateEnd(&zs);
    if (result != Z_STREAM_END || headerSize + length > maxSize) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    std::memcpy(data + headerSize, packed.data(), length);
    return headerSize + length;
}

}  // namespace moxel::fuzz
