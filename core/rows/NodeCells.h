#pragma once

// The cells of one row by column tag: a map from tag to value kept in a few flat arrays, so that a
// row's cells cost a few allocations however many columns it fills (a register fills some forty
// per row, and a node per cell made filling a long list the price of its allocations).
//
// It reads as std::map does: walked in ascending tag order, find, count, operator[], at,
// try_emplace, erase; a reference to a value holds until a cell is erased or the cells are
// cleared. Unlike std::map's, an iterator is a position in the tag order: it holds only until a
// cell is added or erased. Iterators yield (first, second) pairs by value, the second a reference
// to the stored value.
//
// The arrays come from the heap, or from a CellMemory the cells were given while empty
// (useMemory): a fill of a long list hands each row's cells one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "rows/CellMemory.h"

namespace moxel {

template <class V>
class NodeCells {
    // The tags in ascending order, each with its value; the values stay where they were made, so
    // adding a cell shifts only these small records and leaves every reference valid.
    struct Key {
        int32_t tag;
        V* value;
    };

  public:
    using key_type = int32_t;
    using mapped_type = V;
    using value_type = std::pair<int32_t, V>;
    using size_type = size_t;

    template <class Value>
    struct Item {
        int32_t first;
        Value& second;
    };
    template <class Value>
    struct Arrow {
        Item<Value> item;
        Item<Value>* operator->() { return &item; }
    };

    template <bool Const>
    class Iterator {
        using Cells = std::conditional_t<Const, const NodeCells, NodeCells>;
        using Value = std::conditional_t<Const, const V, V>;

      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = std::pair<int32_t, V>;
        using difference_type = std::ptrdiff_t;
        using reference = Item<Value>;
        using pointer = Arrow<Value>;

        Iterator() = default;
        Iterator(Cells* cells, size_t at) : cells_(cells), at_(at) {}
        // A cell iterator passes for a const one.
        template <bool Other>
            requires(Const && !Other)
        Iterator(const Iterator<Other>& other) : cells_(other.cells_), at_(other.at_) {}

        reference operator*() const {
            const Key& key = cells_->keys_[at_];
            return {key.tag, *key.value};
        }
        pointer operator->() const { return {**this}; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++at_;
            return was;
        }
        Iterator& operator--() {
            --at_;
            return *this;
        }
        Iterator operator--(int) {
            Iterator was = *this;
            --at_;
            return was;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
        size_t index() const { return at_; }

      private:
        friend class Iterator<!Const>;
        Cells* cells_ = nullptr;
        size_t at_ = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    // What a cell costs in the arrays, its key and its value.
    static constexpr size_t kBytesPerCell = sizeof(Key) + sizeof(V);

    NodeCells() = default;
    NodeCells(std::initializer_list<value_type> cells) {
        for (const auto& [tag, value] : cells) insert_or_assign(tag, value);
    }
    // A copy holds its values in one block, in tag order.
    NodeCells(const NodeCells& other) { copyFrom(other); }
    NodeCells(NodeCells&& other) noexcept
        : memory_(std::move(other.memory_)),
          keys_(std::move(other.keys_)),
          blocks_(std::move(other.blocks_)),
          dropped_(std::exchange(other.dropped_, 0)) {
        // The emptied arrays take from the heap again: the memory's share moved out with them.
        other.keys_ = Keys();
        other.blocks_ = Blocks();
    }
    NodeCells& operator=(const NodeCells& other) {
        if (this != &other) {
            NodeCells copy(other);
            swap(copy);
        }
        return *this;
    }
    NodeCells& operator=(NodeCells&& other) noexcept {
        if (this != &other) {
            NodeCells taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    void swap(NodeCells& other) noexcept {
        memory_.swap(other.memory_);
        keys_.swap(other.keys_);
        blocks_.swap(other.blocks_);
        std::swap(dropped_, other.dropped_);
    }

    size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    // How many cells fit in all before adding one allocates.
    size_t capacity() const {
        // Values go only into the last block.
        const size_t values =
            blocks_.empty() ? 0 : blocks_.back().capacity() - blocks_.back().size();
        return std::min(keys_.capacity(), keys_.size() + values);
    }
    void clear() {
        keys_.clear();
        blocks_.clear();
        dropped_ = 0;
    }
    // Takes the arrays of the cells to come from the memory, and holds a share of it. Nothing
    // when the cells hold or have reserved room already.
    void useMemory(std::shared_ptr<CellMemory> memory) {
        if (!keys_.empty() || keys_.capacity() != 0 || !blocks_.empty() || !memory)
            return;
        const CellAllocator<Key> allocator(memory.get());
        keys_ = Keys(allocator);
        blocks_ = Blocks(allocator);
        memory_ = std::move(memory);
    }
    // Adds the cells, their tags ascending and past every tag held, with room for `spare` more:
    // a register makes a hundred thousand rows' cells at a time, and one loop over them costs a
    // fraction of adding them one by one. Any other cells are added one by one.
    void appendSorted(const std::pair<int32_t, V>* cells, size_t count, size_t spare = 0) {
        bool ascending = keys_.empty() || count == 0 || keys_.back().tag < cells[0].first;
        for (size_t i = 1; i < count && ascending; ++i)
            ascending = cells[i - 1].first < cells[i].first;
        if (!ascending) {
            for (size_t i = 0; i < count; ++i) try_emplace(cells[i].first, cells[i].second);
            return;
        }
        keys_.reserve(keys_.size() + count + spare);
        ensureRoom(count + spare);
        Block& block = blocks_.back();
        for (size_t i = 0; i < count; ++i) {
            block.push_back(cells[i].second);
            keys_.push_back(Key{cells[i].first, &block.back()});
        }
    }
    // Asks for the first cells' keys and values ahead of their reading: a pass over a long
    // list's rows waits for each row's cells in memory otherwise.
    void prefetch() const {
        if (keys_.empty())
            return;
        const char* keys = reinterpret_cast<const char*>(keys_.data());
        for (size_t offset = 0; offset < std::min<size_t>(keys_.size() * sizeof(Key), 256);
             offset += 64)
            __builtin_prefetch(keys + offset);
        __builtin_prefetch(keys_.front().value);
        __builtin_prefetch(reinterpret_cast<const char*>(keys_.front().value) + 64);
    }
    // Room for that many cells in all without a further allocation.
    void reserve(size_t count) {
        keys_.reserve(count);
        if (count > keys_.size())
            ensureRoom(count - keys_.size());
    }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, keys_.size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, keys_.size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // The first cell whose tag is not below the tag.
    iterator lower_bound(int32_t tag) { return {this, position(tag)}; }
    const_iterator lower_bound(int32_t tag) const { return {this, position(tag)}; }
    iterator find(int32_t tag) { return {this, indexOf(tag)}; }
    const_iterator find(int32_t tag) const { return {this, indexOf(tag)}; }
    size_t count(int32_t tag) const { return indexOf(tag) != keys_.size() ? 1 : 0; }
    bool contains(int32_t tag) const { return count(tag) != 0; }
    // The value under the tag; null when there is none.
    V* get(int32_t tag) {
        const size_t at = indexOf(tag);
        return at == keys_.size() ? nullptr : keys_[at].value;
    }
    const V* get(int32_t tag) const { return const_cast<NodeCells*>(this)->get(tag); }

    V& at(int32_t tag) {
        if (V* value = get(tag))
            return *value;
        throw std::out_of_range("no cell under the tag");
    }
    const V& at(int32_t tag) const { return const_cast<NodeCells*>(this)->at(tag); }
    V& operator[](int32_t tag) { return try_emplace(tag).first->second; }

    // Adds the cell made of the arguments unless the tag has one; the cell under the tag, and
    // whether it was added.
    template <class... Args>
    std::pair<iterator, bool> try_emplace(int32_t tag, Args&&... args) {
        const size_t at = position(tag);
        if (at != keys_.size() && keys_[at].tag == tag)
            return {iterator(this, at), false};
        // Room made before the insert below, so that it cannot throw; doubled, so that a row
        // adding its cells one by one moves its keys a few times only.
        if (keys_.size() == keys_.capacity())
            keys_.reserve(std::max<size_t>(4, keys_.size() * 2));
        ensureRoom(1);
        Block& block = blocks_.back();
        block.emplace_back(std::forward<Args>(args)...);
        // The few keys past the place move up one by one: a row holds some dozen, and a call to
        // the vector's insert cost more than moving them.
        const Key added{tag, &block.back()};
        keys_.push_back(added);
        for (size_t i = keys_.size() - 1; i > at; --i) keys_[i] = keys_[i - 1];
        keys_[at] = added;
        return {iterator(this, at), true};
    }
    // At the end with a tag past the last, the cell is added there without a search: a builder
    // sets a row's cells in tag order.
    template <class... Args>
    iterator emplace_hint(const_iterator hint, int32_t tag, Args&&... args) {
        if (hint.index() != keys_.size() || (!keys_.empty() && keys_.back().tag >= tag))
            return try_emplace(tag, std::forward<Args>(args)...).first;
        if (keys_.size() == keys_.capacity())
            keys_.reserve(std::max<size_t>(4, keys_.size() * 2));
        ensureRoom(1);
        Block& block = blocks_.back();
        block.emplace_back(std::forward<Args>(args)...);
        keys_.push_back(Key{tag, &block.back()});
        return {this, keys_.size() - 1};
    }
    template <class Value>
    std::pair<iterator, bool> insert_or_assign(int32_t tag, Value&& value) {
        auto result = try_emplace(tag, std::forward<Value>(value));
        if (!result.second)
            result.first->second = std::forward<Value>(value);
        return result;
    }

    size_t erase(int32_t tag) {
        const size_t at = indexOf(tag);
        if (at == keys_.size())
            return 0;
        eraseAt(at);
        return 1;
    }
    iterator erase(const_iterator cell) {
        const size_t at = cell.index();
        eraseAt(at);
        return {this, at};
    }

    friend bool operator==(const NodeCells& a, const NodeCells& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.keys_.size(); ++i) {
            if (a.keys_[i].tag != b.keys_[i].tag || !(*a.keys_[i].value == *b.keys_[i].value))
                return false;
        }
        return true;
    }

  private:
    size_t position(int32_t tag) const {
        // Most rows' last cell is the one added last: added in tag order, no search is needed.
        if (keys_.empty() || keys_.back().tag < tag)
            return keys_.size();
        return static_cast<size_t>(
            std::lower_bound(keys_.begin(), keys_.end(), tag,
                             [](const Key& key, int32_t t) { return key.tag < t; }) -
            keys_.begin());
    }
    size_t indexOf(int32_t tag) const {
        const size_t at = position(tag);
        return at != keys_.size() && keys_[at].tag == tag ? at : keys_.size();
    }
    // Room for that many more values in the last block; a new block is as large as all before
    // it, so that a row that keeps adding cells makes few blocks.
    void ensureRoom(size_t count) {
        if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < count)
            addBlock(count);
    }
    // Kept apart from ensureRoom, whose test is made for every cell added.
    void addBlock(size_t count) {
        size_t held = 0;
        for (const auto& block : blocks_) held += block.size();
        blocks_.emplace_back(blocks_.get_allocator()).reserve(std::max({count, held, size_t{4}}));
    }
    // The value's place is left empty (its memory freed) rather than closed, so that the other
    // values stay where they are; when the empty places outnumber the cells, the values are
    // gathered into one block.
    void eraseAt(size_t at) {
        *keys_[at].value = V();
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at));
        if (++dropped_ > keys_.size() + 8) {
            NodeCells gathered(*this);
            swap(gathered);
        }
    }
    void copyFrom(const NodeCells& other) {
        if (other.keys_.empty())
            return;
        keys_.reserve(other.keys_.size());
        Block& block = blocks_.emplace_back();
        block.reserve(other.keys_.size());
        for (const Key& key : other.keys_) {
            block.push_back(*key.value);
            keys_.push_back({key.tag, &block.back()});
        }
    }

    using Block = std::vector<V, CellAllocator<V>>;
    using Keys = std::vector<Key, CellAllocator<Key>>;
    using Blocks = std::vector<Block, CellAllocator<Block>>;

    // Declared first, so that it outlives the arrays that took from it.
    std::shared_ptr<CellMemory> memory_;
    Keys keys_;
    // Each block is reserved to its size when made and never grows past it, so its values never
    // move.
    Blocks blocks_;
    size_t dropped_ = 0;  // erased values still in the blocks
};

}  // namespace moxel
