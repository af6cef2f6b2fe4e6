/*
 * Computes table-driven checksums, CRC-32 over raw bytes and a 64-bit one over text, and splits
 * text at a delimiter. Both tables are built at compile time, one entry per byte value, so the
 * loops take one lookup per byte.
 */
#include "Checksums.h"

#include <array>

namespace moxel {

namespace {

constexpr std::array<uint32_t, 256> makeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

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

constexpr auto kCrc32Table = makeCrc32Table();
constexpr auto kCrc64Table = makeCrc64Table();

}  // namespace

uint32_t crc32(const void* bytes, size_t length) {
    // The loop would also give 0 for no bytes, since the start value is inverted at the end.
    if (length == 0) return 0;
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = kCrc32Table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The table is filled by left shifts while this loop takes the low byte and shifts right; changing
// either alone changes the resulting values.
uint64_t crc64(std::string_view text) {
    uint64_t crc = 0;
    for (unsigned char b : text) crc = kCrc64Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Empty pieces are kept except at the end: "a,,b," gives "a", "" and "b", and an empty text gives
// none. When splitting at newlines, carriage returns are dropped wherever they stand.
std::vector<std::string> splitString(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        if (delimiter == '\n' && c == '\r') continue;
        if (c == delimiter) {
            pieces.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

}  // namespace moxel
