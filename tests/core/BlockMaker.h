#pragma once

// Builds stored versions for the store's tests in one line each, e.g.
//   makeBlock({.key = 9, .entryId = 9, .stamp = 100, .fields = {{9, "rent"}}})

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Checksums.h"
#include "format/Bytes.h"
#include "store/Storage.h"

namespace moxel::test {

// An entry type that no real record class uses.
constexpr EntryTypeCode kNoteType = 777;

struct Version {
    int64_t key = 0;
    int64_t entryId = 0;
    int64_t stamp = 0;
    uint8_t status = Status::kFull;
    uint8_t mark = Mark::kPlain;
    std::map<int32_t, std::string> fields = {};
    EntryTypeCode type = kNoteType;
    int64_t userId = 0;
};

inline std::shared_ptr<Storage::Block> makeBlock(const Version& v) {
    auto block = std::make_shared<Storage::Block>();
    block->setKey(v.key);
    block->setUserId(v.userId);
    block->setEntryId(v.entryId);
    block->setEntryType(v.type);
    block->setStamp(v.stamp);
    block->setMark(v.mark);
    block->setStatus(v.status);
    block->fields = v.fields;
    return block;
}

inline std::string encode(const std::vector<Storage::BlockPtr>& blocks) {
    std::string out;
    for (const auto& block : blocks) Storage::Block::writeTo(*block, out);
    return out;
}

inline std::string int64Bytes(int64_t v) {
    std::string s;
    putI64(s, v);
    return s;
}

// Recomputes the header CRC of the Block that starts at `offset`, after a test patched its header.
inline void resealHeader(std::string& data, size_t offset = 0) {
    const uint32_t crc = crc32(data.data() + offset, 60);
    for (size_t i = 0; i < 4; ++i)
        data[offset + 60 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
}

}  // namespace moxel::test
