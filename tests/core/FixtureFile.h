#pragma once

// Database and sync-changes files written byte by byte from their layouts, for every version the
// reader accepts. The writer shares no code with the program's encoders (only zlib), so that a
// change of the format cannot pass unnoticed: the program must read these bytes, and write the
// current version's bytes back exactly.
//
//   database file := bodyOffset:u32 version:u32 "Moxel DBE" stamp:u64 createdDay:u32 0[3] body
//   sync file     := "MDBSYNC" version:u32 stamp:u64 body
//   body          := zlib stream of block*
//   block         := key:i64 userId:i64 entryId:i64 entryType:i64 stamp:i64 mark:u8 status:u8
//                    0:u16 fieldBytes:u32 0[12] headerCrc:u32 (id:u32 length:u32 bytes)*

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace moxel::test {

class LittleEndian {
public:
    LittleEndian& u8(uint8_t v) {
        bytes_.push_back(static_cast<char>(v));
        return *this;
    }
    LittleEndian& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    LittleEndian& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    LittleEndian& u64(uint64_t v) { return u32(v & 0xFFFFFFFF).u32(v >> 32); }
    LittleEndian& i64(int64_t v) { return u64(static_cast<uint64_t>(v)); }
    LittleEndian& raw(const std::string& s) {
        bytes_ += s;
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

struct FixtureField {
    int32_t id;
    std::string bytes;
};

struct FixtureBlock {
    int64_t key;
    int64_t entryId;
    int64_t type;
    int64_t stamp;
    std::vector<FixtureField> fields;  // in ascending id order, as written
    uint8_t status = 0;
    uint8_t mark = 0;
    int64_t userId = -1;
};

inline std::string i64Bytes(int64_t v) { return LittleEndian().i64(v).bytes(); }

// One Block; `sealed` false writes a header CRC of 0, as a file that is not checked may hold.
inline std::string fixtureBlock(const FixtureBlock& b, bool sealed = true) {
    LittleEndian fields;
    for (const auto& f : b.fields) {
        fields.u32(static_cast<uint32_t>(f.id)).u32(static_cast<uint32_t>(f.bytes.size()));
        fields.raw(f.bytes);
    }
    LittleEndian header;
    header.i64(b.key).i64(b.userId).i64(b.entryId).i64(b.type).i64(b.stamp);
    header.u8(b.mark).u8(b.status).u16(0).u32(static_cast<uint32_t>(fields.bytes().size()));
    header.raw(std::string(12, '\0'));
    const std::string& h = header.bytes();
    const uint32_t crc =
        sealed ? static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(h.data()), 60))
               : 0;
    return LittleEndian().raw(h).u32(crc).raw(fields.bytes()).bytes();
}

inline std::string zlibLevel1(const std::string& body) {
    std::string packed(compressBound(body.size()), '\0');
    uLongf length = packed.size();
    compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
              reinterpret_cast<const Bytef*>(body.data()), body.size(), 1);
    packed.resize(length);
    return packed;
}

inline std::string fixtureDatabaseFile(uint32_t version, uint64_t stamp, uint32_t createdDay,
                                       const std::string& body) {
    return LittleEndian()
        .u32(32)
        .u32(version)
        .raw("Moxel DBE")
        .u64(stamp)
        .u32(createdDay)
        .raw(std::string(3, '\0'))
        .raw(zlibLevel1(body))
        .bytes();
}

inline std::string fixtureSyncFile(uint32_t version, uint64_t stamp, const std::string& body) {
    return LittleEndian().raw("MDBSYNC").u32(version).u64(stamp).raw(zlibLevel1(body)).bytes();
}

}  // namespace moxel::test
