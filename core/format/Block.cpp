#include "Block.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BulkMemory.h"
#include "Codes.h"
#include "Crc32.h"

namespace moxel::format {

// A loaded version costs its stored bytes and this much beside them: a million versions in a large
// book, so the hidden mark lives in a spare bit of the field map rather than in a word of its own.
static_assert(sizeof(Block) <= 16);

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
    // Laid out aside and appended at once: a save writes a million of these.
    char bytes[kSize];
    encodeInto(bytes, storedFieldBytes);
    out.append(bytes, kSize);
}

void BlockHeader::encodeExactly(char* bytes) const {
    encodeInto(bytes, fieldBytes);
    putAt(bytes + kCrcAt, headerCrc, 4);
}

void BlockHeader::encodeInto(char* bytes, uint32_t storedFieldBytes) const {
    auto put = [&bytes](size_t at, uint64_t value, size_t size) { putAt(bytes + at, value, size); };
    put(kKeyAt, static_cast<uint64_t>(key), 8);
    put(kUserIdAt, static_cast<uint64_t>(userId), 8);
    put(kEntryIdAt, static_cast<uint64_t>(entryId), 8);
    put(kEntryTypeAt, static_cast<uint64_t>(entryType), 8);
    put(kStampAt, static_cast<uint64_t>(stamp), 8);
    put(kMarkAt, mark, 1);
    put(kStatusAt, status, 1);
    put(kReserved0At, reserved0, 2);
    put(kFieldBytesAt, storedFieldBytes, 4);
    std::memcpy(bytes + kReserved1At, reserved1.data(), reserved1.size());
    put(kCrcAt, crc32(bytes, kCrcAt), 4);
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

void normalizeKey(Block& block) {
    BlockHeader h = block.header();
    normalizeKey(h);
    if (h.key != block.key()) block.setKey(h.key);
}

void repairDefaultRangeKey(Block& block) {
    BlockHeader h = block.header();
    repairDefaultRangeKey(h);
    if (h.key != block.key()) block.setKey(h.key);
    if (h.stamp != block.stamp()) block.setStamp(h.stamp);
}

void Block::copyHeaderFrom(const Block& other) {
    if (&other == this) return;
    if (const char* h = other.fields.head()) {
        std::memcpy(writable(), h, kSize);
    } else if (fields.head()) {
        std::memset(writable(), 0, kSize);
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

Status Block::decodeOne(Block& block, ByteReader& in, Crc crc, uint64_t at, bool viewed) {
    using BH = BlockHeader;
    const bool checkCrc = crc == Crc::kChecked;
    const uint64_t start = at + in.position();
    std::string_view header;
    if (!in.take(BH::kSize, header)) return endsInsideHeader(start + in.remaining(), start);
    if (checkCrc && !BH::crcMatches(header.data())) {
        return Status::damaged("the header checksum of the Block at byte " + byteCount(start) +
                                   " does not match",
                               start);
    }
    BlockHeader h = BH::decodeFrom(header.data());
    // The id clock stays ahead of every stamp it sees; past the bound it would overflow. Checked
    // again after the repair, which moves the stamp on by one.
    if (h.stamp > kLargestStamp) return leavesTheClockNoRoom(start);
    const int64_t storedKey = h.key;
    const int64_t storedStamp = h.stamp;
    normalizeKey(h);
    repairDefaultRangeKey(h);
    if (h.stamp > kLargestStamp) return leavesTheClockNoRoom(start);
    block = Block{};
    std::string_view area;
    if (!in.take(h.fieldBytes, area)) {
        return endsInsideBlock(start + BH::kSize + in.remaining(),
                               BH::kSize + uint64_t{h.fieldBytes}, start);
    }
    if (FieldMap::canonical(area)) {
        // The common case: the records as written, kept as they are, after their header.
        if (viewed) {
            block.fields.viewStored(area);
            // The stored bytes serve as the header only while they say exactly what the Block
            // does.
            if (h.key != storedKey || h.stamp != storedStamp ||
                (!checkCrc && !BH::crcMatches(header.data()))) {
                block.copyHeaderFrom(h);
            }
        } else {
            block.fields.assign(area);
            block.copyHeaderFrom(h);
        }
        return {};
    }
    // Records out of order or repeated are sorted into a buffer of the Block's own, its header
    // with them.
    block.copyHeaderFrom(h);
    ByteReader fields(area);
    while (!fields.atEnd()) {
        const uint64_t record = start + BH::kSize + fields.position();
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
        // Out of order or repeated: the last of an id wins, in ascending order.
        block.fields.set(static_cast<int32_t>(id), value);
    }
    return {};
}

Status Block::decode(Block& block, ByteReader& in, Crc crc, uint64_t at) {
    return decodeOne(block, in, crc, at, false);
}

void Block::writeTo(const Block& block, std::string& out) {
    char room[kSize];
    out.append(headerBytes(block, room), kSize);
    out.append(block.fields.bytes());
}

const char* Block::headerBytes(const Block& block, char* room) {
    const auto fieldBytes = static_cast<uint32_t>(block.fields.bytes().size());
    if (block.viewsStoredHeader() && block.fieldBytes() == fieldBytes) return block.fields.head();
    block.fields.copyHeadTo(room);
    putAt(room + BlockHeader::kFieldBytesAt, fieldBytes, 4);
    putAt(room + BlockHeader::kCrcAt, crc32(room, BlockHeader::kCrcAt), 4);
    return room;
}

void Block::normalize(Block& block, EmptyFields empty) {
    const bool dropEmpty = empty == EmptyFields::kDropped;
    auto allZero = [](std::string_view value) {
        return std::all_of(value.begin(), value.end(), [](char c) { return c == 0; });
    };
    bool changes = false;
    for (const auto& [id, value] : block.fields) {
        if ((!value.empty() && allZero(value)) || (dropEmpty && value.empty())) changes = true;
    }
    if (!changes) return;
    FieldMap kept;
    for (const auto& [id, value] : block.fields) {
        const bool empties = allZero(value);
        if (dropEmpty && empties) continue;
        kept.set(id, empties ? std::string_view() : value);
    }
    block.fields = std::move(kept);
}

namespace {

struct BlockArena {
    std::unique_ptr<char[]> bytes;   // a copy of the run, unless `keeper` holds it
    std::shared_ptr<const void> keeper;
    std::unique_ptr<Block[]> blocks;
};

}  // namespace

Status decodeRun(std::string_view run, uint64_t at, size_t count, Crc crc, BlockPtr* out,
                 std::shared_ptr<const void> keeper) {
    auto arena = std::make_shared<BlockArena>();
    std::string_view bytes = run;
    if (keeper) {
        arena->keeper = std::move(keeper);
    } else {
        arena->bytes = std::make_unique_for_overwrite<char[]>(std::max<size_t>(run.size(), 1));
        std::memcpy(arena->bytes.get(), run.data(), run.size());
        bytes = std::string_view(arena->bytes.get(), run.size());
    }
    arena->blocks = std::make_unique<Block[]>(count);
    ByteReader in(bytes);
    for (size_t i = 0; i < count; ++i) {
        Block& block = arena->blocks[i];
        if (Status fault = Block::decodeOne(block, in, crc, at, true); !fault.ok()) return fault;
        out[i] = BlockPtr(arena, &block);
    }
    return {};
}

namespace {

Status decodeAll(std::string_view stream, Crc crc, BlockList& out,
                 const Parallelism& parallelism, const std::shared_ptr<const void>& keeper) {
    // Where each Block starts: a cheap walk over the headers, so that the Blocks themselves can
    // be decoded in parallel. Mapped on its own when large, so its pages go back once decoded.
    std::vector<size_t, BulkAllocator<size_t>> starts;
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
    // A run per batch, not per range: each run's Blocks share one count, which every copy of
    // one of their pointers touches, and one array, which lives while any of them is referenced.
    const size_t batch = std::max<size_t>(1, parallelism.pipelineBatch);
    forRanges(starts.size(), threads, [&](size_t begin, size_t end) {
        Status& fault = faults[step == 0 ? 0 : begin / step];
        for (size_t from = begin; from < end && fault.ok(); from += batch) {
            const size_t to = std::min(end, from + batch);
            const size_t stop = to < starts.size() ? starts[to] : stream.size();
            fault = decodeRun(stream.substr(starts[from], stop - starts[from]), starts[from],
                              to - from, crc, out.data() + first + from, keeper);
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

Status decodeBlocks(std::string_view stream, Crc crc, BlockList& out,
                    const Parallelism& parallelism, const std::shared_ptr<const void>& keeper) {
    const size_t first = out.size();
    try {
        return decodeAll(stream, crc, out, parallelism, keeper);
    } catch (const std::bad_alloc&) {
        out.resize(first);
        return Status::damaged("not enough memory to decode a body of " +
                               byteCount(stream.size()) + " bytes");
    }
}

}  // namespace moxel::format
