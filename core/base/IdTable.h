#pragma once

// A value per entry id for the kept indexes of a large book, without a heap node per id. A
// store hands out ids in rising order (they follow the clock), and an index is filled in id
// order, so the values sit in one array sorted by id, found by binary search, and a new id is
// appended; an id that comes out of order (a merged change of another copy) is kept beside it in
// a hash map. An id never set reads as T{}. The array lives in bulk memory: a million ids cost a
// few large pages rather than thousands of small ones.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "format/BulkMemory.h"

namespace moxel {

template <class T>
class IdTable {
  public:
    using Slot = std::pair<int64_t, T>;
    using Slots = std::vector<Slot, BulkAllocator<Slot>>;

    // Room for new ids past those a table is built with: as many again, and at least this many.
    static constexpr size_t kLeastRoom = 4096;
    // `count` empty slots to be filled in id order and handed to assign, with room for new ids
    // to be appended later. Without it the first new id would copy the whole array into fresh
    // pages, on the thread that stores the change, tens of milliseconds on a large book; the
    // room costs no memory until a page of it is written.
    static Slots sized(size_t count) {
        Slots values;  // not "slots": a word Qt's headers take
        values.reserve(capacityFor(count));
        values.resize(count);
        return values;
    }
    // Empties the table and makes room for `count` ids and new ones after them, so that a table
    // filled in one pass in id order allocates once.
    void reset(size_t count) {
        clear();
        sorted_.reserve(capacityFor(count));
    }
    void clear() {
        sorted_.clear();
        sorted_.shrink_to_fit();
        others_.clear();
    }

    // Makes these values the whole table; new ids go into the room they have (see sized).
    // REQUIRES: ascending ids, none twice.
    void assign(Slots values) {
        clear();
        sorted_ = std::move(values);
    }
    // The value of the id; empty when it was never set.
    const T* find(int64_t id) const {
        auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id,
                                   [](const Slot& slot, int64_t key) { return slot.first < key; });
        if (it != sorted_.end() && it->first == id)
            return &it->second;
        auto other = others_.find(id);
        return other == others_.end() ? nullptr : &other->second;
    }
    T* find(int64_t id) { return const_cast<T*>(static_cast<const IdTable&>(*this).find(id)); }
    // The value of the id, made T{} first when it was never set.
    T& at(int64_t id) {
        if (T* value = find(id))
            return *value;
        if (sorted_.empty() || sorted_.back().first < id) {
            sorted_.emplace_back(id, T{});
            return sorted_.back().second;
        }
        return others_[id];
    }

  private:
    static size_t capacityFor(size_t count) { return count + std::max(count, kLeastRoom); }

    Slots sorted_;
    std::unordered_map<int64_t, T> others_;
};

}  // namespace moxel
