/*
 * Converts filter items and lists of them to and from 16-byte records, whose last four bytes
 * travel as one word that the constructor splits and flags() rebuilds.
 */
#include "base/FilterItem.h"

#include "format/Bytes.h"

namespace moxel {

FilterItem::FilterItem(int64_t value, int32_t kind, uint32_t flags)
    : value(value),
      kind(kind),
      exclude(static_cast<uint8_t>(flags & 0xFF)),
      exact(static_cast<uint8_t>((flags >> 8) & 0xFF)),
      reserved{static_cast<uint8_t>((flags >> 16) & 0xFF),
               static_cast<uint8_t>((flags >> 24) & 0xFF)} {}

uint32_t FilterItem::flags() const {
    return static_cast<uint32_t>(exclude) | (static_cast<uint32_t>(exact) << 8) |
           (static_cast<uint32_t>(reserved[0]) << 16) | (static_cast<uint32_t>(reserved[1]) << 24);
}

void FilterItem::appendTo(std::string& out) const {
    putI64(out, value);
    putI32(out, kind);
    putU32(out, flags());
}

// The offsets 0, 8 and 12 mirror the write order in appendTo, so the two must change together.
FilterItem FilterItem::decode(std::string_view bytes) {
    return FilterItem(getI64(bytes.data()), getI32(bytes.data() + 8), getU32(bytes.data() + 12));
}

std::string encodeFilterList(const FilterList& list) {
    std::string out;
    out.reserve(list.size() * FilterItem::kSize);
    for (const FilterItem& item : list) item.appendTo(out);
    return out;
}

FilterList decodeFilterList(std::string_view bytes) {
    FilterList list;
    list.reserve(bytes.size() / FilterItem::kSize);
    // `at` never passes the size, so the unsigned subtraction cannot wrap: 40 bytes give two items
    // and the last 8 are dropped.
    for (size_t at = 0; bytes.size() - at >= FilterItem::kSize; at += FilterItem::kSize) {
        list.push_back(FilterItem::decode(bytes.substr(at)));
    }
    return list;
}

}  // namespace moxel
