/*
 * Keeps the fields as one sorted run of bytes and edits that run directly. Lookups walk the
 * records from the start, while set and erase work out a byte range and leave the change to
 * splice. Changes are made in place when the map's own buffer has room; otherwise a new one comes
 * from bufferWithHead, is filled, and goes to adopt, which frees the old one. A capacity of 0
 * means that the map owns no buffer, so viewed bytes are copied before anything is written. The
 * old buffer must outlive the filling, because both the head and the records are copied from it.
 */
#include "FieldMap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "Bytes.h"

namespace moxel::format {

namespace {

// Needs 8 writable bytes at `at`. A length beyond 32 bits is cut here, but splice then throws on
// the total before the map changes.
void putRecordHead(char* at, int32_t id, size_t length) {
    std::string head;
    putU32(head, static_cast<uint32_t>(id));
    putU32(head, static_cast<uint32_t>(length));
    std::memcpy(at, head.data(), head.size());
}

}  // namespace

int32_t FieldMap::const_iterator::id() const { return getI32(at_); }
uint32_t FieldMap::const_iterator::length() const { return getU32(at_ + 4); }

std::string_view FieldMap::FieldRef::view() const {
    // An absent field and one stored with no bytes both read as empty; count() tells them apart.
    auto it = map_.find(id_);
    return it == map_.end() ? std::string_view() : it->second;
}

FieldMap::operator std::map<int32_t, std::string>() const {
    std::map<int32_t, std::string> map;
    // Ids come out ascending, so the end is the right hint and no insertion has to search.
    for (const auto& [id, value] : *this) map.emplace_hint(map.end(), id, std::string(value));
    return map;
}

bool FieldMap::canonical(std::string_view records) {
    size_t pos = 0;
    bool first = true;
    int32_t last = 0;
    while (pos < records.size()) {
        if (records.size() - pos < kRecordSize) return false;
        const int32_t id = getI32(records.data() + pos);
        const size_t length = getU32(records.data() + pos + 4);
        // Ids may be negative, so the first one has nothing to be compared with; testing it
        // against the initial 0 would refuse a valid run starting at -5.
        if (id == 0 || (!first && id <= last)) return false;
        // Subtracting cannot wrap, as 8 bytes are known to remain, whereas adding a huge length to
        // the position might. With 10 bytes left, a length of 2 passes and 3 fails.
        if (length > records.size() - pos - kRecordSize) return false;
        pos += kRecordSize + length;
        last = id;
        first = false;
    }
    return true;
}

// Counts fields by walking them all; the size in bytes is bytes().size().
size_t FieldMap::size() const {
    size_t n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
}

FieldMap::const_iterator FieldMap::find(int32_t id) const {
    for (auto it = begin(); it != end(); ++it) {
        const int32_t at = it.id();
        if (at == id) return it;
        if (at > id) break;  // ascending ids
    }
    return end();
}

std::string_view FieldMap::at(int32_t id) const {
    auto it = find(id);
    if (it == end()) throw std::out_of_range("FieldMap::at");
    return it->second;
}

void FieldMap::set(int32_t id, std::string_view value) {
    size_t from = 0;
    size_t to = 0;
    auto it = begin();
    for (; it != end() && it.id() < id; ++it) {
    }
    from = static_cast<size_t>(it.at_ - data_);
    // Replacing a field of 4 bytes covers its 12-byte record. When the id is absent the range is
    // empty, so splice purely inserts before the first higher id, or at the end.
    to = it != end() && it.id() == id ? from + kRecordSize + it.length() : from;
    char head[kRecordSize];
    putRecordHead(head, id, value.size());
    splice(from, to, std::string_view(head, kRecordSize), value);
}

uint32_t FieldMap::sized(size_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("the fields of a version exceed 4 GiB");
    }
    return static_cast<uint32_t>(size);
}

void FieldMap::overlay(const FieldMap& top) {
    if (top.empty()) return;
    if (empty()) {
        assign(top.bytes());
        return;
    }
    // The sum is an upper bound: ids present in both maps are written once and leave spare room.
    const uint32_t capacity = sized(size_t{size_} + top.size_);
    char* const records = bufferWithHead(capacity);
    char* out = records;
    auto append = [&](const_iterator it) {
        const size_t length = kRecordSize + it.length();
        std::memcpy(out, it.at_, length);
        out += length;
    };
    auto a = begin();
    auto b = top.begin();
    while (a != end() || b != top.end()) {
        if (b == top.end() || (a != end() && a.id() < b.id())) {
            append(a++);
        } else {
            // On equal ids this map's record is skipped and the one from `top` written. Fields 9
            // and 25 under a top of 25 and 30 give 9, then 25 and 30 from `top`.
            if (a != end() && a.id() == b.id()) ++a;
            append(b++);
        }
    }
    adopt(records, static_cast<uint32_t>(out - records), capacity);
}

FieldMap::const_iterator FieldMap::erase(const_iterator it) {
    const size_t from = static_cast<size_t>(it.at_ - data_);
    splice(from, from + kRecordSize + it.length(), {}, {});
    // The offset is applied to data_ afresh, since splice may have moved the records to another
    // buffer. It now points at the record after the erased one, or at end().
    return const_iterator(data_ + from);
}

void FieldMap::copyHeadTo(char* to) const {
    if (data_) {
        std::memcpy(to, head(), kHeadSize);
    } else {
        std::memset(to, 0, kHeadSize);
    }
}

char* FieldMap::bufferWithHead(uint32_t capacity) const {
    char* const buffer = new char[kHeadSize + std::max<uint32_t>(capacity, 1)];
    copyHeadTo(buffer);
    return buffer + kHeadSize;
}

void FieldMap::adopt(char* records, uint32_t size, uint32_t capacity) noexcept {
    freeOwn();
    data_ = records;
    size_ = size;
    // At least 1, so that an empty own buffer still counts as owned; with 0, freeOwn would leave
    // it allocated. bufferWithHead allocates at least one byte of records to match.
    capacity_ = std::clamp<uint32_t>(capacity, 1, kLargestHeldCapacity);
}

char* FieldMap::writableHead() {
    // True both for viewed bytes and for no bytes at all; either way the head must not be written
    // until the map has a buffer of its own.
    if (capacity_ == 0) {
        char* const records = bufferWithHead(size_);
        if (size_ != 0) std::memcpy(records, data_, size_);
        adopt(records, size_, size_);
    }
    return const_cast<char*>(head());
}

void FieldMap::assign(std::string_view records) {
    const uint32_t size = sized(records.size());
    if (capacity_ != 0 && size <= capacity_) {
        // memmove, because the new records may be a part of this same buffer.
        if (size != 0) std::memmove(const_cast<char*>(data_), records.data(), size);
        size_ = size;
        return;
    }
    // Copied before the old buffer goes: the records may lie in it.
    char* const own = bufferWithHead(size);
    if (size != 0) std::memcpy(own, records.data(), size);
    adopt(own, size, size);
}

void FieldMap::copyWhole(const FieldMap& other) {
    if (!other.data_) return;
    // Called on `other`, so that the new buffer starts with the other's head and not this map's.
    char* const own = other.bufferWithHead(other.size_);
    if (other.size_ != 0) std::memcpy(own, other.data_, other.size_);
    adopt(own, other.size_, other.size_);
}

void FieldMap::takeWhole(FieldMap& other) noexcept {
    marked_ = other.marked_;
    if (other.viewsStoredBytes()) {
        copyWhole(other);
        return;
    }
    freeOwn();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    // Moved by hand, as std::exchange cannot take a reference to a bit-field.
    capacity_ = other.capacity_;
    other.capacity_ = 0;
}

void FieldMap::takeRecords(FieldMap& other) noexcept {
    if (other.viewsStoredBytes()) {
        assign(other.bytes());
        return;
    }
    if (!other.data_) {
        // Only the size drops, so this map's head stays where it is.
        size_ = 0;
        return;
    }
    char* const records = const_cast<char*>(other.data_);
    // This map's head replaces the one in the buffer being taken. It has to be copied before
    // adopt, which frees the buffer it lies in.
    copyHeadTo(records - kHeadSize);
    const uint32_t capacity = other.capacity_;
    other.capacity_ = 0;
    adopt(records, std::exchange(other.size_, 0), capacity);
    other.data_ = nullptr;
}

void FieldMap::splice(size_t from, size_t to, std::string_view head, std::string_view value) {
    // The value may come from this very map.
    std::string kept;
    if (!value.empty() && value.data() >= data_ && value.data() < data_ + size_) {
        kept.assign(value);
        value = kept;
    }
    const size_t piece = head.size() + value.size();
    // Checked before any byte moves, so a throw leaves the map as it was.
    const uint32_t total = sized(size_ - (to - from) + piece);
    if (capacity_ != 0 && total <= capacity_) {
        char* base = const_cast<char*>(data_);
        // The tail moves first, or a longer piece would overwrite it. With 30 bytes held,
        // replacing [10, 22) by 18 bytes moves the last 8 from 22 to 28 and makes the total 36.
        std::memmove(base + from + piece, base + to, size_ - to);
        if (!head.empty()) std::memcpy(base + from, head.data(), head.size());
        if (!value.empty()) std::memcpy(base + from + head.size(), value.data(), value.size());
        size_ = total;
        return;
    }
    // Room to grow: a version being built gains its fields one by one.
    const uint32_t capacity = static_cast<uint32_t>(std::min<uint64_t>(
        std::max<uint64_t>({total, 2 * uint64_t{size_}, 64}), std::numeric_limits<uint32_t>::max()));
    // With 100 bytes held and 112 needed the capacity is 200, so the next few fields fit in place;
    // a small first field gets 64.
    char* const base = bufferWithHead(capacity);
    if (from != 0) std::memcpy(base, data_, from);
    if (!head.empty()) std::memcpy(base + from, head.data(), head.size());
    if (!value.empty()) std::memcpy(base + from + head.size(), value.data(), value.size());
    // size_ is still the old size here; adopt sets the new one once the old records have been
    // copied.
    if (size_ != to) std::memcpy(base + from + piece, data_ + to, size_ - to);
    adopt(base, total, capacity);
}

}  // namespace moxel::format
