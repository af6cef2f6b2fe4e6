#include "FieldMap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "Bytes.h"

namespace moxel::format {

namespace {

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
    auto it = map_.find(id_);
    return it == map_.end() ? std::string_view() : it->second;
}

FieldMap::operator std::map<int32_t, std::string>() const {
    std::map<int32_t, std::string> map;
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
        if (id == 0 || (!first && id <= last)) return false;
        if (length > records.size() - pos - kRecordSize) return false;
        pos += kRecordSize + length;
        last = id;
        first = false;
    }
    return true;
}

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
    const uint32_t capacity = sized(size_t{size_} + top.size_);
    auto own = std::make_unique<char[]>(capacity);
    char* out = own.get();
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
            if (a != end() && a.id() == b.id()) ++a;
            append(b++);
        }
    }
    capacity_ = capacity;
    size_ = static_cast<uint32_t>(out - own.get());
    own_ = std::move(own);
    data_ = own_.get();
}

FieldMap::const_iterator FieldMap::erase(const_iterator it) {
    const size_t from = static_cast<size_t>(it.at_ - data_);
    splice(from, from + kRecordSize + it.length(), {}, {});
    return const_iterator(data_ + from);
}

void FieldMap::assign(std::string_view records) {
    const uint32_t size = sized(records.size());
    if (size > capacity_ || viewsStoredBytes()) {
        own_ = std::make_unique<char[]>(std::max<uint32_t>(size, 1));
        capacity_ = std::max<uint32_t>(size, 1);
    }
    if (!records.empty()) std::memmove(own_.get(), records.data(), records.size());
    data_ = own_.get();
    size_ = size;
}

void FieldMap::take(FieldMap& other) {
    if (other.viewsStoredBytes()) {
        assign(other.bytes());
        return;
    }
    own_ = std::move(other.own_);
    data_ = own_.get();
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
}

void FieldMap::splice(size_t from, size_t to, std::string_view head, std::string_view value) {
    // The value may come from this very map.
    std::string kept;
    if (!value.empty() && value.data() >= data_ && value.data() < data_ + size_) {
        kept.assign(value);
        value = kept;
    }
    const size_t piece = head.size() + value.size();
    const uint32_t total = sized(size_ - (to - from) + piece);
    if (!viewsStoredBytes() && own_ && total <= capacity_) {
        char* base = own_.get();
        std::memmove(base + from + piece, base + to, size_ - to);
        if (!head.empty()) std::memcpy(base + from, head.data(), head.size());
        if (!value.empty()) std::memcpy(base + from + head.size(), value.data(), value.size());
    } else {
        // Room to grow: a version being built gains its fields one by one.
        const uint32_t capacity = static_cast<uint32_t>(std::min<uint64_t>(
            std::max<uint64_t>({total, 2 * uint64_t{size_}, 64}), std::numeric_limits<uint32_t>::max()));
        auto own = std::make_unique<char[]>(capacity);
        char* base = own.get();
        if (from != 0) std::memcpy(base, data_, from);
        if (!head.empty()) std::memcpy(base + from, head.data(), head.size());
        if (!value.empty()) std::memcpy(base + from + head.size(), value.data(), value.size());
        if (size_ != to) std::memcpy(base + from + piece, data_ + to, size_ - to);
        own_ = std::move(own);
        capacity_ = capacity;
    }
    data_ = own_.get();
    size_ = total;
}

}  // namespace moxel::format
