#include "rows/PooledKeys.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace moxel::PooledKeys {

namespace {

// The pool takes at most so many keys (8 MB), then pools nothing more.
constexpr size_t kMostKeys = size_t{1} << 20;

std::string_view bytesOf(const CellTagSlot* keys, size_t count) {
    return {reinterpret_cast<const char*>(keys), count * sizeof(CellTagSlot)};
}

class Pool {
  public:
    const CellTagSlot* find(const CellTagSlot* keys, size_t count) {
        std::lock_guard hold(mutex_);
        const auto it = arrays_.find(bytesOf(keys, count));
        if (it != arrays_.end())
            return reinterpret_cast<const CellTagSlot*>(it->data());
        if (held_ + count > kMostKeys)
            return nullptr;
        auto made = std::make_unique<CellTagSlot[]>(count);
        std::memcpy(static_cast<void*>(made.get()), keys, count * sizeof(CellTagSlot));
        const CellTagSlot* at = made.get();
        kept_.push_back(std::move(made));
        arrays_.insert(bytesOf(at, count));
        held_ += count;
        return at;
    }
    size_t held() {
        std::lock_guard hold(mutex_);
        return held_;
    }

  private:
    std::mutex mutex_;
    std::unordered_set<std::string_view> arrays_;  // over the bytes of kept_
    std::vector<std::unique_ptr<CellTagSlot[]>> kept_;
    size_t held_ = 0;
};

// Never destroyed: rows may be freed while the program ends.
Pool& pool() {
    static Pool* made = new Pool;
    return *made;
}

// What a thread met last, so that the rows of a list find their arrays without the pool's lock:
// the arrays by their keys, and the steps from one array to another by the key added.
struct Met {
    static constexpr size_t kSlots = 256;
    struct Array {
        const CellTagSlot* keys = nullptr;
        size_t count = 0;
    };
    struct Step {
        const CellTagSlot* from = nullptr;
        size_t at = 0;
        CellTagSlot added{0, 0};
        const CellTagSlot* to = nullptr;
    };
    Array arrays[kSlots];
    Step steps[kSlots];
};

Met& met() {
    thread_local Met each;
    return each;
}

size_t hashOf(const CellTagSlot* keys, size_t count) {
    return std::hash<std::string_view>{}(bytesOf(keys, count));
}

}  // namespace

const CellTagSlot* pooled(const CellTagSlot* keys, size_t count) {
    if (count == 0 || count > kLongest)
        return nullptr;
    Met::Array& slot = met().arrays[hashOf(keys, count) % Met::kSlots];
    if (slot.count == count && std::memcmp(slot.keys, keys, count * sizeof(CellTagSlot)) == 0)
        return slot.keys;
    const CellTagSlot* found = pool().find(keys, count);
    if (found)
        slot = {found, count};
    return found;
}

const CellTagSlot* pooledWith(const CellTagSlot* from, size_t count, size_t at, CellTagSlot added) {
    if (count + 1 > kLongest || at > count)
        return nullptr;
    const size_t mixed = std::hash<const void*>{}(from) ^ (at * 0x9e3779b97f4a7c15ULL) ^
                         (static_cast<size_t>(static_cast<uint32_t>(added.tag)) << 20) ^
                         (static_cast<size_t>(added.slot) << 40);
    Met::Step& step = met().steps[(mixed ^ (mixed >> 17)) % Met::kSlots];
    if (step.to && step.from == from && step.at == at && step.added.tag == added.tag &&
        step.added.slot == added.slot)
        return step.to;
    CellTagSlot keys[kLongest];
    std::copy(from, from + at, keys);
    keys[at] = added;
    std::copy(from + at, from + count, keys + at + 1);
    const CellTagSlot* to = pooled(keys, count + 1);
    if (to)
        step = {from, at, added, to};
    return to;
}

size_t pooledKeys() {
    return pool().held();
}

}  // namespace moxel::PooledKeys
