#pragma once

// One stored version of an entry, the unit of the database body and of the sync-changes files:
//
//   stream := block*                          (no count, no separator; ends with the data)
//   block  := header[64] field*
//   header := key:i64 userId:i64 entryId:i64 entryType:i64 stamp:i64 mark:u8 status:u8 0:u16
//             fieldBytes:u32 0[12] headerCrc:u32   (little-endian; crc32 of bytes 0..59)
//   field  := id:u32 length:u32 bytes[length]     (ascending signed id; id 0 is no field)
//
// fieldBytes counts the bytes of all field records. Version keys: a header version (mark 1) has
// key -|entryId|, the first content version +|entryId|, every later version a fresh id from the
// store's id clock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BulkMemory.h"
#include "Bytes.h"
#include "FieldMap.h"
#include "Parallelism.h"
#include "Status.h"

namespace moxel::format {

// Whether a reader compares each Block's CRC with its bytes.
enum class Crc { kIgnored, kChecked };
// Whether normalizing a Block erases its empty fields.
enum class EmptyFields { kKept, kDropped };

// Where each header field lies in its 64 bytes.
struct BlockLayout {
    static constexpr size_t kSize = 64;
    static constexpr size_t kKeyAt = 0;
    static constexpr size_t kUserIdAt = 8;
    static constexpr size_t kEntryIdAt = 16;
    static constexpr size_t kEntryTypeAt = 24;
    static constexpr size_t kStampAt = 32;
    static constexpr size_t kMarkAt = 40;
    static constexpr size_t kStatusAt = 41;
    static constexpr size_t kReserved0At = 42;
    static constexpr size_t kFieldBytesAt = 44;
    static constexpr size_t kReserved1At = 48;
    static constexpr size_t kCrcAt = 60;  // the CRC covers every byte before it
    static constexpr size_t kFieldRecordSize = 8;  // id and length before each field's bytes
};

// The header fields decoded, for code that builds or compares headers.
struct BlockHeader : BlockLayout {
    int64_t key = 0;
    int64_t userId = 0;
    int64_t entryId = 0;
    int64_t entryType = 0;
    int64_t stamp = 0;
    uint8_t mark = 0;
    uint8_t status = 0;
    uint16_t reserved0 = 0;
    uint32_t fieldBytes = 0;
    std::array<uint8_t, 12> reserved1{};
    uint32_t headerCrc = 0;

    // The 64 bytes with every member as it stands, fieldBytes and headerCrc included.
    // REQUIRES: kSize bytes writable at `bytes`.
    void encodeExactly(char* bytes) const;
    // Appends the 64 bytes with the given field byte count and the CRC computed over them.
    void encodeTo(std::string& out, uint32_t storedFieldBytes) const;
    // The same 64 bytes at `bytes`. REQUIRES: kSize bytes writable there.
    void encodeInto(char* bytes, uint32_t storedFieldBytes) const;
    // The 64 bytes at `bytes` exactly as stored: no key normalisation, no CRC check.
    // REQUIRES: kSize bytes readable at `bytes`.
    static BlockHeader decodeFrom(const char* bytes);
    // The stored field byte count alone, for finding where the next Block starts.
    // REQUIRES: kSize bytes readable at `bytes`.
    static uint32_t fieldBytesOf(const char* bytes) { return getU32(bytes + kFieldBytesAt); }
    // Whether the stored CRC matches the bytes before it. REQUIRES: kSize bytes at `bytes`.
    static bool crcMatches(const char* bytes);
};

// A stored version: its header, its fields, and whether a later version hides it.
//
// The header is held as its 64 encoded bytes, never as decoded members beside them, right before
// the field records (the head of `fields`): a loaded Block views the header and records its load
// keeps (the arena that also holds the run they were read from), a Block made or changed in memory
// owns a copy of both in one buffer. A viewed header always says exactly what the Block does, with
// a CRC that matches (a load that normalises a key or finds a bad CRC gives the Block its own
// copy), so that an unchanged version is written back as it was read. Setting a header field or a
// field of a viewing Block first copies the bytes. A copy owns its bytes, as FieldMap's copy does:
// it may outlive the load's bytes. A Block with no header bytes reads as all zeros.
class Block : public BlockLayout {
public:

    Block() = default;
    // The fields' copy carries their head, the header, and their mark, whether hidden.
    Block(const Block&) = default;
    Block(Block&&) noexcept = default;
    Block& operator=(const Block& other) {
        if (this != &other) *this = Block(other);
        return *this;
    }
    Block& operator=(Block&& other) noexcept {
        if (this != &other) fields.takeWhole(other.fields);  // with the mark
        return *this;
    }
    ~Block() = default;

    int64_t key() const { return i64(BlockHeader::kKeyAt); }
    int64_t userId() const { return i64(BlockHeader::kUserIdAt); }
    int64_t entryId() const { return i64(BlockHeader::kEntryIdAt); }
    int64_t entryType() const { return i64(BlockHeader::kEntryTypeAt); }
    int64_t stamp() const { return i64(BlockHeader::kStampAt); }
    uint8_t mark() const { return u8(BlockHeader::kMarkAt); }
    uint8_t status() const { return u8(BlockHeader::kStatusAt); }
    // The field byte count and CRC as stored (as copied in, for a Block made in memory); writing
    // computes both afresh unless the stored header still holds.
    uint32_t fieldBytes() const {
        const char* h = fields.head();
        return h ? getU32(h + BlockHeader::kFieldBytesAt) : 0;
    }
    uint32_t headerCrc() const {
        const char* h = fields.head();
        return h ? getU32(h + BlockHeader::kCrcAt) : 0;
    }
    // Every header field decoded at once.
    BlockHeader header() const {
        const char* h = fields.head();
        return h ? BlockHeader::decodeFrom(h) : BlockHeader{};
    }

    void setKey(int64_t value) { putI64(BlockHeader::kKeyAt, value); }
    void setUserId(int64_t value) { putI64(BlockHeader::kUserIdAt, value); }
    void setEntryId(int64_t value) { putI64(BlockHeader::kEntryIdAt, value); }
    void setEntryType(int64_t value) { putI64(BlockHeader::kEntryTypeAt, value); }
    void setStamp(int64_t value) { putI64(BlockHeader::kStampAt, value); }
    void setMark(uint8_t value) { writable()[BlockHeader::kMarkAt] = static_cast<char>(value); }
    void setStatus(uint8_t value) { writable()[BlockHeader::kStatusAt] = static_cast<char>(value); }
    // Every header field, the stored field byte count and CRC included, as `header` says.
    void copyHeaderFrom(const BlockHeader& header) { header.encodeExactly(writable()); }
    void copyHeaderFrom(const Block& other);
    // Whether the Block views header bytes it does not own (a loaded, unchanged version).
    bool viewsStoredHeader() const { return fields.viewsStoredBytes(); }

    // Set once a later full version of the entry supersedes this one; never written. A copy or
    // move of the Block carries it; changing or assigning its fields keeps it. The only thing that
    // changes on a Block once it is stored and shared as const, which is why setting it is
    // const: the store does so only under its write lock, or on the versions a load builds
    // aside, so that no reader ever looks at the Block meanwhile.
    bool hidden() const { return fields.marked(); }
    void setHidden(bool value) const { fields.setMarked(value); }

    FieldMap fields;

    // Reads one Block (its CRC compared when `crc` says so). `at` is the body offset of the reader's first byte, for the reasons given.
    // Damaged when no valid Block could be read: a short header, a CRC mismatch (when checked), a
    // stamp past kLargestStamp, a field id of 0, or a field that runs past the field area or the
    // data.
    static Status decode(Block& block, ByteReader& in, Crc crc, uint64_t at = 0);
    // The same, as true or false.
    static bool readFrom(Block& block, ByteReader& in, Crc crc) {
        return decode(block, in, crc).ok();
    }
    // Appends one Block, with fieldBytes and headerCrc computed (the stored header bytes when
    // they still hold); the Block is not changed.
    static void writeTo(const Block& block, std::string& out);
    // The header bytes writeTo writes: the stored ones where they still hold, else encoded into
    // `room`. REQUIRES: kSize bytes writable at `room`.
    static const char* headerBytes(const Block& block, char* room);
    // The number of bytes writeTo appends.
    static size_t writtenSize(const Block& block) { return kSize + block.fields.bytes().size(); }
    // Empties all-zero fields, and erases every empty field when asked.
    static void normalize(Block& block, EmptyFields empty);

private:
    static_assert(FieldMap::kHeadSize == kSize);

    friend Status decodeRun(std::string_view run, uint64_t at, size_t count, Crc crc,
                            std::shared_ptr<const Block>* out, std::shared_ptr<const void> keeper);
    // `viewed`: the bytes `in` reads outlive the Block (a run's arena), so that its header and
    // fields may view them rather than own a copy.
    static Status decodeOne(Block& block, ByteReader& in, Crc crc, uint64_t at, bool viewed);

    int64_t i64(size_t at) const {
        const char* h = fields.head();
        return h ? getI64(h + at) : 0;
    }
    uint8_t u8(size_t at) const {
        const char* h = fields.head();
        return h ? static_cast<uint8_t>(h[at]) : 0;
    }
    void putI64(size_t at, int64_t value) { putAt(writable() + at, static_cast<uint64_t>(value), 8); }
    // The Block's own header bytes, copied from the viewed ones first (zeros when none).
    char* writable() { return fields.writableHead(); }
};

using BlockPtr = std::shared_ptr<const Block>;
// The Blocks a reader hands over: a list that lives only until they are stored, mapped on its own
// when large so that its pages go back then rather than stay resident in the heap.
using BlockList = std::vector<BlockPtr, BulkAllocator<BlockPtr>>;

// Decodes a whole stream of Blocks and appends them to `out`; on several threads for a long stream.
// Damaged, with the body offset of the first fault, when any part of it is not a valid Block;
// `out` is then left as it was. `keeper`, as decodeRun takes it.
Status decodeBlocks(std::string_view stream, Crc crc, BlockList& out,
                    const Parallelism& parallelism = {},
                    const std::shared_ptr<const void>& keeper = nullptr);

// Decodes `count` Blocks that lie back to back in `run`, whose first byte is at body offset `at`,
// into out[0, count). The Blocks share one arena, whose bytes their fields view: a few
// allocations for the whole run rather than some per Block. The arena holds a copy of the run,
// or, when `keeper` is given, holds `keeper` instead, which must keep the run's bytes alive and
// unchanged (a reader's own buffer, handed over). Stops at the first fault and returns it; the
// Blocks before it are then set, the rest left as they were.
Status decodeRun(std::string_view run, uint64_t at, size_t count, Crc crc, BlockPtr* out,
                 std::shared_ptr<const void> keeper = nullptr);

// The reasons for a Block stream of `end` bytes that ends inside the header, or inside the Block of
// `length` bytes, that starts at byte `at`.
Status endsInsideHeader(uint64_t end, uint64_t at);
Status endsInsideBlock(uint64_t end, uint64_t length, uint64_t at);

// The keys of an entry's header version and of its first content version. |INT64_MIN| wraps to
// itself rather than overflowing.
inline int64_t contentKey(int64_t entryId) {
    return entryId < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(entryId)) : entryId;
}
inline int64_t headerKey(int64_t entryId) {
    return static_cast<int64_t>(0 - static_cast<uint64_t>(contentKey(entryId)));
}

// The key a stored version is known by, whatever sign it was written with: a header version, and
// any copy of one (an undo or revoke copy has another mark), keeps -|entryId| so that it never
// collides with the first content version; every other version its absolute key.
void normalizeKey(BlockHeader& header);
void normalizeKey(Block& block);

// Upgrade step for files of older programs, which could give the entries a new database starts
// with (200 fixed ids from kFirstBuiltInCurrencyId) version keys in that range other than their
// own ids: such a key becomes the entry id, and the stamp moves on by one so that the repaired
// version wins over whatever else was stored under that key.
void repairDefaultRangeKey(BlockHeader& header);
void repairDefaultRangeKey(Block& block);

}  // namespace moxel::format
