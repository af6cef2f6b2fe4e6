#include "Block.h"

#include <algorithm>
#include <new>

#include "Codes.h"
#include "Crc32.h"

namespace moxel::format {

namespace {

// The fixed ids of the entries a new database starts with.
constexpr int64_t kDefaultRangeFirst = kFirstBuiltInCurrencyId;
constexpr int64_t kDefaultRangeLast = kFirstBuiltInCurrencyId + 199;

Status leavesTheClockNoRoom(uint64_t at) {
    return Status::damaged("the stamp of the Block at byte " + byteCount(at) +
                               " leaves the id clock no room after it",
                           at);
}

}  // namespace

void BlockHeader::encodeTo(std::string& out, uint32_t storedFieldBytes) const {
    const size_t at = out.size();
    putI64(out, key);
    putI64(out, userId);
    putI64(out, entryId);
    putI64(out, entryType);
    putI64(out, stamp);
    out.push_back(static_cast<char>(mark));
    out.push_back(static_cast<char>(status));
    putU16(out, reserved0);
    putU32(out, storedFieldBytes);
    out.append(reinterpret_cast<const char*>(reserved1.data()), reserved1.size());
    putU32(out, crc32(out.data() + at, kCrcAt));
}

BlockHeader BlockHeader::decodeFrom(const char* bytes) {
    BlockHeader h;
    h.key = getI64(bytes + kKeyAt);
    h.userId = getI64(bytes + kUserIdAt);
    h.entryId = getI64(bytes + kEntryIdAt);
    h.entryType = getI64(bytes + kEntryTypeAt);
    h.stamp = getI64(bytes + kStampAt);
    h.mark = static_cast<uint8_t>(bytes[kMarkAt]);
    h.status = static_cast<uint8_t>(bytes[kStatusAt]);
    h.reserved0 = getU16(bytes + kReserved0At);
    h.fieldBytes = getU32(bytes + kFieldBytesAt);
    std::copy(bytes + kReserved1At, bytes + kReserved1At + h.reserved1.size(),
              h.reserved1.begin());
    h.headerCrc = getU32(bytes + kCrcAt);
    return h;
}

bool BlockHeader::crcMatches(const char* bytes) {
    return getU32(bytes + kCrcAt) == crc32(bytes, kCrcAt);
}

void normalizeKey(BlockHeader& h) {
    const int64_t header = headerKey(h.entryId);
    if (h.mark == Mark::kHeader || (h.entryId != 0 && h.key == header)) {
        h.key = header;
    } else {
        h.key = contentKey(h.key);
    }
}

void repairDefaultRangeKey(BlockHeader& h) {
    if (h.key >= kDefaultRangeFirst && h.key <= kDefaultRangeLast && h.key != h.entryId) {
        h.key = h.entryId;
        h.stamp += 1;
    }
}

Status endsInsideHeader(uint64_t end, uint64_t at) {
    return Status::damaged("the body ends at byte " + byteCount(end) + " inside a Block header (" +
                               byteCount(end - at) + " of " +
                               std::to_string(BlockHeader::kSize) + " bytes)",
                           at);
}

Status endsInsideBlock(uint64_t end, uint64_t length, uint64_t at) {
    return Status::damaged("the body ends at byte " + byteCount(end) + " inside a Block of " +
                               byteCount(length) + " bytes at byte " + byteCount(at),
                           at);
}

Status Block::decode(Block& block, ByteReader& in, Crc crc, uint64_t at) {
    const bool checkCrc = crc == Crc::kChecked;
    const uint64_t start = at + in.position();
    std::string_view header;
    if (!in.take(kSize, header)) return endsInsideHeader(start + in.remaining(), start);
    if (checkCrc && !crcMatches(header.data())) {
        return Status::damaged("the header checksum of the Block at byte " + byteCount(start) +
                                   " does not match",
                               start);
    }
    block = Block{};
    block.copyHeaderFrom(decodeFrom(header.data()));
    // The id clock stays ahead of every stamp it sees; past the bound it would overflow. Checked
    // again after the repair, which moves the stamp on by one.
    if (block.stamp > kLargestStamp) return leavesTheClockNoRoom(start);
    normalizeKey(block);
    repairDefaultRangeKey(block);
    if (block.stamp > kLargestStamp) return leavesTheClockNoRoom(start);

    std::string_view area;
    if (!in.take(block.fieldBytes, area)) {
        return endsInsideBlock(start + kSize + in.remaining(), kSize + uint64_t{block.fieldBytes},
                               start);
    }
    // Count the records first so that the fields take one allocation.
    size_t records = 0;
    for (size_t pos = 0; pos + kFieldRecordSize <= area.size(); ++records) {
        pos += kFieldRecordSize + static_cast<size_t>(getU32(area.data() + pos + 4));  // no wrap
    }
    block.fields.reserve(records);
    ByteReader fields(area);
    while (!fields.atEnd()) {
        const uint64_t record = start + kSize + fields.position();
        uint32_t id = 0;
        uint32_t length = 0;
        std::string_view value;
        if (!fields.readU32(id) || !fields.readU32(length)) {
            return Status::damaged("the field record at byte " + byteCount(record) +
                                       " is cut short by the end of its Block",
                                   record);
        }
        if (id == 0) {
            return Status::damaged("the field record at byte " + byteCount(record) +
                                       " has the field id 0",
                                   record);
        }
        if (!fields.take(length, value)) {
            return Status::damaged("the field at byte " + byteCount(record) + " is " +
                                       byteCount(length) + " bytes long, past the end of its Block",
                                   record);
        }
        block.fields[static_cast<int32_t>(id)] = std::string(value);
    }
    return {};
}

void Block::writeTo(const Block& block, std::string& out) {
    uint64_t total = 0;
    for (const auto& [id, value] : block.fields) total += kFieldRecordSize + value.size();
    block.encodeTo(out, static_cast<uint32_t>(total));
    for (const auto& [id, value] : block.fields) {
        putU32(out, static_cast<uint32_t>(id));
        putU32(out, static_cast<uint32_t>(value.size()));
        out.append(value);
    }
}

void Block::normalize(Block& block, EmptyFields empty) {
    const bool dropEmpty = empty == EmptyFields::kDropped;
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

namespace {

Status decodeAll(std::string_view stream, Crc crc, std::vector<BlockPtr>& out,
                 const Parallelism& parallelism) {
    // Where each Block starts: a cheap walk over the headers, so that the Blocks themselves can
    // be decoded in parallel.
    std::vector<size_t> starts;
    size_t pos = 0;
    while (pos < stream.size()) {
        const size_t left = stream.size() - pos;
        if (left < BlockHeader::kSize) return endsInsideHeader(stream.size(), pos);
        const uint64_t length =
            BlockHeader::kSize + uint64_t{BlockHeader::fieldBytesOf(stream.data() + pos)};
        if (length > left) return endsInsideBlock(stream.size(), length, pos);
        starts.push_back(pos);
        pos += length;
    }
    const size_t first = out.size();
    out.resize(first + starts.size());
    const unsigned threads = parallelism.threadsFor(starts.size());
    // Each range stops at its own first fault; the earliest range's fault is the first in the
    // stream, so the reason does not depend on how the threads ran.
    std::vector<Status> faults(threads);
    const size_t step = (starts.size() + threads - 1) / std::max(1u, threads);
    forRanges(starts.size(), threads, [&](size_t begin, size_t end) {
        Status& fault = faults[step == 0 ? 0 : begin / step];
        for (size_t i = begin; i < end; ++i) {
            const size_t at = starts[i];
            const size_t next = i + 1 < starts.size() ? starts[i + 1] : stream.size();
            ByteReader in(stream.substr(at, next - at));
            auto block = std::make_shared<Block>();
            fault = Block::decode(*block, in, crc, at);
            if (!fault.ok()) return;
            out[first + i] = std::move(block);
        }
    });
    for (const Status& fault : faults) {
        if (!fault.ok()) {
            out.resize(first);
            return fault;
        }
    }
    return {};
}

}  // namespace

Status decodeBlocks(std::string_view stream, Crc crc, std::vector<BlockPtr>& out,
                    const Parallelism& parallelism) {
    const size_t first = out.size();
    try {
        return decodeAll(stream, crc, out, parallelism);
    } catch (const std::bad_alloc&) {
        out.resize(first);
        return Status::damaged("not enough memory to decode a body of " +
                               byteCount(stream.size()) + " bytes");
    }
}

}  // namespace moxel::format
