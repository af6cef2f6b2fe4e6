#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/Crc32.h"

namespace moxel {

// A 64-bit checksum of our own: the table is built from the ECMA-182 polynomial most-significant
// bit first but applied least-significant bit first, initial value 0, no final xor. It matches no
// published CRC-64; stored sync-folder names and row ids depend on it staying exactly so.
uint64_t crc64(std::string_view text);

// Splits at one delimiter byte. Empty pieces between delimiters are kept, a trailing delimiter adds
// none; splitting at '\n' drops every '\r'.
std::vector<std::string> splitString(std::string_view text, char delimiter);

}  // namespace moxel
