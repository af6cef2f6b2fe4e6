#pragma once

// A value per entry id for the kept indexes of a large book, without a heap node per id: the
// ids of one store come out of one sequence, so most of them fall into one dense range held in
// an array; the others are kept beside it in a hash map. An id never set reads as T{}.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace moxel {

template <class T>
class IdTable {
  public:
    // Empties the table and sizes its array for ids firstId to lastId when `count` of them are
    // expected, so that a table filled in one pass allocates once.
    void reset(int64_t firstId, int64_t lastId, size_t count) {
        clear();
        base_ = firstId;
        const uint64_t span = static_cast<uint64_t>(lastId - firstId) + 1;
        if (lastId >= firstId && span <= count * 2 + kSlack)
            dense_.resize(static_cast<size_t>(span));
    }
    void clear() {
        base_ = 0;
        dense_.clear();
        dense_.shrink_to_fit();
        sparse_.clear();
    }
    // The value of the id; empty when it was never set.
    const T* find(int64_t id) const {
        if (inDense(id))
            return &dense_[static_cast<size_t>(id - base_)];
        auto it = sparse_.find(id);
        return it == sparse_.end() ? nullptr : &it->second;
    }
    T* find(int64_t id) { return const_cast<T*>(static_cast<const IdTable&>(*this).find(id)); }
    // The value of the id, made T{} first when it was never set.
    T& at(int64_t id) {
        if (T* value = find(id))
            return *value;
        // New ids come in sequence after the dense range: grow it for them rather than the map.
        if (id >= base_ &&
            static_cast<uint64_t>(id - base_) < dense_.size() * 2 + kSlack) {
            dense_.resize(static_cast<size_t>(id - base_) + 1);
            return dense_.back();
        }
        return sparse_[id];
    }

  private:
    static constexpr size_t kSlack = 1024;

    bool inDense(int64_t id) const {
        return id >= base_ && static_cast<uint64_t>(id - base_) < dense_.size();
    }

    int64_t base_ = 0;
    std::vector<T> dense_;
    std::unordered_map<int64_t, T> sparse_;
};

}  // namespace moxel
