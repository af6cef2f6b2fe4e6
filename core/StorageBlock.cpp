#include <algorithm>

#include "Bytes.h"
#include "Checksums.h"
#include "Storage.h"

namespace moxel {

namespace {

// The fixed ids of the entries a new database starts with.
constexpr int64_t kDefaultRangeFirst = kFirstBuiltInCurrencyId;
constexpr int64_t kDefaultRangeLast = kFirstBuiltInCurrencyId + 199;

// Appends the 64 header bytes with the given field byte count and a zero CRC.
void appendHeader(const Storage::Block& b, uint32_t fieldBytes, std::string& out) {
    putI64(out, b.key);
    putI64(out, b.userId);
    putI64(out, b.entryId);
    putI64(out, b.entryType);
    putI64(out, b.stamp);
    out.push_back(static_cast<char>(b.mark));
    out.push_back(static_cast<char>(b.status));
    putU16(out, b.reserved0);
    putU32(out, fieldBytes);
    out.append(reinterpret_cast<const char*>(b.reserved1.data()), b.reserved1.size());
    putU32(out, 0);
}

}  // namespace

std::array<uint8_t, Storage::kHeaderSize> Storage::Block::headerBytes() const {
    std::string out;
    out.reserve(kHeaderSize);
    appendHeader(*this, fieldBytes, out);
    std::array<uint8_t, kHeaderSize> bytes{};
    std::copy(out.begin(), out.end(), bytes.begin());
    for (int i = 0; i < 4; ++i) bytes[60 + i] = static_cast<uint8_t>((headerCrc >> (8 * i)) & 0xFF);
    return bytes;
}

void Storage::Block::copyHeaderFrom(const Block& other) {
    key = other.key;
    userId = other.userId;
    entryId = other.entryId;
    entryType = other.entryType;
    stamp = other.stamp;
    mark = other.mark;
    status = other.status;
    reserved0 = other.reserved0;
    fieldBytes = other.fieldBytes;
    reserved1 = other.reserved1;
    headerCrc = other.headerCrc;
}

bool Storage::Block::readFrom(Block& block, ByteReader& in, bool checkCrc) {
    std::string_view header;
    if (!in.take(kHeaderSize, header)) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());

    block = Block{};
    block.key = getI64(h);
    block.userId = getI64(h + 8);
    block.entryId = getI64(h + 16);
    block.entryType = getI64(h + 24);
    block.stamp = getI64(h + 32);
    block.mark = h[40];
    block.status = h[41];
    block.reserved0 = getU16(h + 42);
    block.fieldBytes = getU32(h + 44);
    std::copy(h + 48, h + 60, block.reserved1.begin());
    block.headerCrc = getU32(h + 60);
    if (checkCrc && block.headerCrc != crc32(h, 60)) return false;
    // The id clock stays ahead of every stamp it sees: one beyond the bound would make it overflow.
    if (block.stamp > kLargestStamp) return false;

    // A header version keeps key -|entryId|; so does any copy of it (an undo or revoke copy has
    // another mark but must not collide with the first content version, key +|entryId|).
    const int64_t headerKey = Storage::headerKey(block.entryId);
    if (block.mark == Mark::kHeader || (block.entryId != 0 && block.key == headerKey)) {
        block.key = headerKey;
    } else {
        block.key = Storage::contentKey(block.key);
    }
    // Old files could give the entries a new database starts with keys that clash with their
    // fixed ids.
    if (block.key >= kDefaultRangeFirst && block.key <= kDefaultRangeLast &&
        block.key != block.entryId) {
        if (block.stamp == kLargestStamp) return false;  // no room for the repair's stamp
        block.key = block.entryId;
        block.stamp += 1;
    }

    std::string_view body;
    if (!in.take(block.fieldBytes, body)) return false;  // cut short: not a Block
    // Count the records first so that the fields take one allocation.
    size_t records = 0;
    for (size_t at = 0; at + 8 <= body.size(); ++records) {
        at += 8 + static_cast<size_t>(getU32(body.data() + at + 4));  // no 32-bit wrap
    }
    block.fields.reserve(records);
    ByteReader fields(body);
    while (!fields.atEnd()) {
        uint32_t id = 0;
        uint32_t length = 0;
        std::string_view value;
        if (!fields.readU32(id) || !fields.readU32(length) || id == 0 ||
            !fields.take(length, value)) {
            return false;
        }
        block.fields[static_cast<int32_t>(id)] = std::string(value);
    }
    return true;
}

void Storage::Block::writeTo(const Block& block, std::string& out) {
    uint64_t total = 0;
    for (const auto& [id, value] : block.fields) total += 8 + value.size();
    const size_t at = out.size();
    appendHeader(block, static_cast<uint32_t>(total), out);
    const uint32_t crc = crc32(out.data() + at, 60);
    for (int i = 0; i < 4; ++i) out[at + 60 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    for (const auto& [id, value] : block.fields) {
        putU32(out, static_cast<uint32_t>(id));
        putU32(out, static_cast<uint32_t>(value.size()));
        out.append(value);
    }
}

void Storage::Block::normalize(Block& block, bool dropEmpty) {
    for (auto it = block.fields.begin(); it != block.fields.end();) {
        auto& value = it->second;
        if (std::all_of(value.begin(), value.end(), [](char c) { return c == 0; })) value.clear();
        if (dropEmpty && value.empty()) {
            it = block.fields.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace moxel
