/*
 * Computes a 64-bit checksum through a table built at compile time, and splits text at a delimiter
 * byte.
 */
#include "base/Checksums.h"

#include <array>

namespace moxel {

namespace {

constexpr std::array<uint64_t, 256> makeCrc64Table() {
    constexpr uint64_t kPoly = 0x42F0E1EBA9EA3693ull;
    std::array<uint64_t, 256> table{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t c = i << 56;
        for (int k = 0; k < 8; ++k) c = (c & (1ull << 63)) ? (c << 1) ^ kPoly : c << 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kCrc64Table = makeCrc64Table();

}  // namespace

uint64_t crc64(std::string_view text) {
    uint64_t crc = 0;
    for (unsigned char b : text) crc = kCrc64Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::vector<std::string> splitString(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        if (delimiter == '\n' && c == '\r') continue;
        if (c == delimiter) {
            pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before reuse.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // Only a non-empty rest is added: splitting "a,,b" at a comma gives "a", "" and "b", but "a,"
    // gives just "a".
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

}  // namespace moxel
