// The list and map encodings that budgets, saved filter sets and categories store.

#include "format/Bytes.h"
#include "store/Storage.h"

namespace moxel {

using Block = Storage::Block;

namespace {

constexpr size_t kIntMapElementSize = 12;  // key:i32 amount:f64

}  // namespace

// An absent field reads as an empty list and never reaches the decoder.
FilterList Storage::Entry::getFilterList(const Block& b, int32_t id) {
    auto it = b.fields.find(id);
    if (it == b.fields.end())
        return {};
    return decodeFilterList(it->second);
}

void Storage::Entry::setFilterList(Block& b, int32_t id, const FilterList& list) {
    b.fields[id] = encodeFilterList(list);
}

std::map<int32_t, double> Storage::Entry::getIntMap(const Block& b, int32_t id) {
    std::map<int32_t, double> map;
    auto it = b.fields.find(id);
    if (it == b.fields.end())
        return map;
    const std::string_view v = it->second;
    // A trailing partial element is ignored: 30 bytes give elements at 0 and 12, and the last 6
    // are dropped. The subtraction cannot wrap, since `at` advances only past a whole element.
    for (size_t at = 0; v.size() - at >= kIntMapElementSize; at += kIntMapElementSize) {
        // When a key repeats, emplace keeps its first amount.
        map.emplace(getI32(v.data() + at), moxel::getDouble(v.data() + at + 4));
    }
    return map;
}

void Storage::Entry::setIntMap(Block& b, int32_t id, const std::map<int32_t, double>& map) {
    std::string s;
    s.reserve(map.size() * kIntMapElementSize);
    // Keys go out in ascending order, however the map was filled.
    for (const auto& [key, amount] : map) {
        putI32(s, key);
        putDouble(s, amount);
    }
    // An empty map stores an empty string; the field is not erased.
    b.fields[id] = std::move(s);
}

}  // namespace moxel
