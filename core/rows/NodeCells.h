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
// (useMemory): a fill of a long list hands each row's cells one. Cells given one take their keys
// from the pool of key arrays (PooledKeys) when they are made in one go (appendSorted,
// takeCompact) and while they grow: the rows of a long list share a few sets of tags.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "rows/CellMemory.h"
#include "rows/PooledKeys.h"

namespace moxel {

template <class V>
class NodeCells {
    // The tags in ascending order, each with the slot of its value; the values stay where they
    // were made, so adding a cell shifts only these small records and leaves every reference
    // valid. A slot rather than the value's address: a long list holds some thirty cells a row,
    // and a pointer to an eight-byte number cost as much as the number. The slot is counted over
    // the blocks, oldest first.
    using Key = CellTagSlot;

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
            return {key.tag, *cells_->valueAt(key.slot)};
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
    // A copy holds its values in one block, in tag order, taken from the heap.
    NodeCells(const NodeCells& other) { copyFrom(other); }
    // The arrays move with the memory they took from; the emptied cells take from the heap.
    NodeCells(NodeCells&& other) noexcept
        : memory_(std::move(other.memory_)),
          keys_(std::exchange(other.keys_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          blocks_(std::exchange(other.blocks_, nullptr)),
          dropped_(std::exchange(other.dropped_, 0)),
          pooled_(std::exchange(other.pooled_, false)) {}
    ~NodeCells() { release(); }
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
        std::swap(keys_, other.keys_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(blocks_, other.blocks_);
        std::swap(dropped_, other.dropped_);
        std::swap(pooled_, other.pooled_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // How many cells fit in all before adding one allocates.
    size_t capacity() const {
        // Values go only into the newest block; pooled keys take no room of the row's.
        const size_t values = blocks_ ? blocks_->capacity - blocks_->size : 0;
        return pooled_ ? size_ + values : std::min<size_t>(capacity_, size_ + values);
    }
    // Whether the keys are a pooled array that other cells may share (PooledKeys).
    bool keysPooled() const { return pooled_; }
    void clear() {
        // The memory stays: cells added later take from it while it hands anything out.
        std::shared_ptr<CellMemory> memory = memory_;
        release();
        memory_ = std::move(memory);
    }
    // Takes the arrays of the cells to come from the memory, and holds a share of it. Nothing
    // when the cells hold or have reserved room already.
    void useMemory(std::shared_ptr<CellMemory> memory) {
        if (size_ != 0 || capacity_ != 0 || blocks_ || !memory)
            return;
        memory_ = std::move(memory);
    }
    // Adds the cells, their tags ascending and past every tag held, with room for `spare` more:
    // a register makes a hundred thousand rows' cells at a time, and one loop over them costs a
    // fraction of adding them one by one. Any other cells are added one by one.
    void appendSorted(const std::pair<int32_t, V>* cells, size_t count, size_t spare = 0) {
        bool ascending = size_ == 0 || count == 0 || keys_[size_ - 1].tag < cells[0].first;
        for (size_t i = 1; i < count && ascending; ++i)
            ascending = cells[i - 1].first < cells[i].first;
        if (!ascending) {
            for (size_t i = 0; i < count; ++i) try_emplace(cells[i].first, cells[i].second);
            return;
        }
        if (poolsKeys() && size_ == 0 && count > 0 && count <= PooledKeys::kLongest) {
            ensureRoom(count + spare);
            // The slots the values are about to take, in order.
            Key keys[PooledKeys::kLongest];
            const uint32_t first = blocks_->first + blocks_->size;
            for (size_t i = 0; i < count; ++i)
                keys[i] = Key{cells[i].first, first + static_cast<uint32_t>(i)};
            if (const Key* shared = PooledKeys::pooled(keys, count)) {
                for (size_t i = 0; i < count; ++i) makeValue(cells[i].second);
                usePooled(shared, count);
                return;
            }
        }
        reserveKeys(size_ + count + spare);
        ensureRoom(count + spare);
        for (size_t i = 0; i < count; ++i)
            keys_[size_++] = Key{cells[i].first, makeValue(cells[i].second)};
    }
    // Takes the other cells' values, moved, in tag order into one block of exactly their number
    // (the keys pooled where these cells pool them); the other cells are left empty.
    void takeCompact(NodeCells& other) {
        const size_t count = other.size_;
        if (count == 0 || size_ != 0) {
            for (auto cell : other) emplace_hint(end(), cell.first, std::move(cell.second));
            other.clear();
            return;
        }
        makeBlock(count);
        const Key* shared = nullptr;
        if (poolsKeys() && count <= PooledKeys::kLongest) {
            Key keys[PooledKeys::kLongest];
            for (size_t i = 0; i < count; ++i)
                keys[i] = Key{other.keys_[i].tag, blocks_->first + static_cast<uint32_t>(i)};
            shared = PooledKeys::pooled(keys, count);
        }
        if (!shared)
            reserveKeys(count);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t slot = makeValue(std::move(*other.valueAt(other.keys_[i].slot)));
            if (!shared)
                keys_[size_++] = Key{other.keys_[i].tag, slot};
        }
        if (shared)
            usePooled(shared, count);
        other.clear();
    }
    // Asks for the first cells' keys and values ahead of their reading: a pass over a long
    // list's rows waits for each row's cells in memory otherwise.
    void prefetch() const {
        if (size_ == 0)
            return;
        const char* keys = reinterpret_cast<const char*>(keys_);
        for (size_t offset = 0; offset < std::min<size_t>(size_ * sizeof(Key), 256); offset += 64)
            __builtin_prefetch(keys + offset);
        __builtin_prefetch(blocks_);
        __builtin_prefetch(reinterpret_cast<const char*>(valuesOf(blocks_)) + 64);
    }
    // Room for that many cells in all without a further allocation.
    void reserve(size_t count) {
        reserveKeys(count);
        if (count > size_)
            ensureRoom(count - size_);
    }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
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
    size_t count(int32_t tag) const { return indexOf(tag) != size_ ? 1 : 0; }
    bool contains(int32_t tag) const { return count(tag) != 0; }
    // The value under the tag; null when there is none.
    V* get(int32_t tag) {
        const size_t at = indexOf(tag);
        return at == size_ ? nullptr : valueAt(keys_[at].slot);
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
        if (at != size_ && keys_[at].tag == tag)
            return {iterator(this, at), false};
        if (pooled_) {
            // The pooled array with the new key, when the pool has it or room for it; else the
            // cells take their keys back.
            ensureRoom(1);
            const Key added{tag, blocks_->first + blocks_->size};
            if (const Key* shared = PooledKeys::pooledWith(keys_, size_, at, added)) {
                makeValue(std::forward<Args>(args)...);
                usePooled(shared, size_ + 1);
                return {iterator(this, at), true};
            }
            unpool(std::max<size_t>(4, size_ * 2));
        }
        // Room made before the insert below, so that it cannot throw; doubled, so that a row
        // adding its cells one by one moves its keys a few times only.
        if (size_ == capacity_)
            reserveKeys(std::max<size_t>(4, size_ * 2));
        ensureRoom(1);
        const Key added{tag, makeValue(std::forward<Args>(args)...)};
        // The few keys past the place move up one by one: a row holds some dozen.
        for (size_t i = size_; i > at; --i) keys_[i] = keys_[i - 1];
        keys_[at] = added;
        ++size_;
        return {iterator(this, at), true};
    }
    // At the end with a tag past the last, the cell is added there without a search: a builder
    // sets a row's cells in tag order.
    template <class... Args>
    iterator emplace_hint(const_iterator hint, int32_t tag, Args&&... args) {
        if (pooled_ || hint.index() != size_ || (size_ != 0 && keys_[size_ - 1].tag >= tag))
            return try_emplace(tag, std::forward<Args>(args)...).first;
        if (size_ == capacity_)
            reserveKeys(std::max<size_t>(4, size_ * 2));
        ensureRoom(1);
        keys_[size_] = Key{tag, makeValue(std::forward<Args>(args)...)};
        return {this, size_++};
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
        if (at == size_)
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
        for (size_t i = 0; i < a.size_; ++i) {
            if (a.keys_[i].tag != b.keys_[i].tag ||
                !(*a.valueAt(a.keys_[i].slot) == *b.valueAt(b.keys_[i].slot)))
                return false;
        }
        return true;
    }

  private:
    // A block of values, made with room for `capacity` of them after its head; it never grows,
    // so its values never move.
    struct Block {
        Block* older;
        uint32_t size;
        uint32_t capacity;
        uint32_t first;  // the slot of its first value: the older blocks' values come before
    };
    static_assert(alignof(V) <= alignof(std::max_align_t));
    static constexpr size_t kBlockHead = (sizeof(Block) + alignof(V) - 1) / alignof(V) * alignof(V);
    static constexpr size_t kBlockAlign = std::max(alignof(Block), alignof(V));
    static V* valuesOf(Block* block) {
        return reinterpret_cast<V*>(reinterpret_cast<char*>(block) + kBlockHead);
    }
    // REQUIRES: a slot a value was made in. Most rows have one block or two.
    V* valueAt(uint32_t slot) const {
        Block* block = blocks_;
        while (block->first > slot) block = block->older;
        return valuesOf(block) + (slot - block->first);
    }

    size_t position(int32_t tag) const {
        // Most rows' last cell is the one added last: added in tag order, no search is needed.
        if (size_ == 0 || keys_[size_ - 1].tag < tag)
            return size_;
        return static_cast<size_t>(
            std::lower_bound(keys_, keys_ + size_, tag,
                             [](const Key& key, int32_t t) { return key.tag < t; }) -
            keys_);
    }
    size_t indexOf(int32_t tag) const {
        const size_t at = position(tag);
        return at != size_ && keys_[at].tag == tag ? at : size_;
    }

    // From the memory while it hands anything out, else from the heap.
    void* take(size_t bytes, size_t align) {
        if (memory_)
            if (void* p = memory_->take(bytes, align))
                return p;
        return ::operator new(bytes);
    }
    void give(void* p) noexcept {
        if (p && !(memory_ && memory_->holds(p)))
            ::operator delete(p);
    }
    // Frees every value and array; the cells are empty and take from the heap afterwards.
    void release() noexcept {
        for (Block* block = blocks_; block;) {
            Block* older = block->older;
            if constexpr (!std::is_trivially_destructible_v<V>) {
                V* values = valuesOf(block);
                for (uint32_t i = 0; i < block->size; ++i) values[i].~V();
            }
            give(block);
            block = older;
        }
        if (!pooled_)
            give(keys_);
        pooled_ = false;
        keys_ = nullptr;
        size_ = 0;
        capacity_ = 0;
        blocks_ = nullptr;
        dropped_ = 0;
        memory_.reset();
    }
    void reserveKeys(size_t count) {
        if (pooled_) {
            unpool(count);
            return;
        }
        if (count <= capacity_)
            return;
        Key* keys = static_cast<Key*>(take(count * sizeof(Key), alignof(Key)));
        if (size_ != 0)
            std::memcpy(static_cast<void*>(keys), keys_, size_ * sizeof(Key));
        give(keys_);
        keys_ = keys;
        capacity_ = static_cast<uint32_t>(count);
    }
    // Cells given memory pool their keys; the heap's cells (short lists, copies) keep their own.
    bool poolsKeys() const { return memory_ != nullptr; }
    // REQUIRES: count keys in the pooled array, which the cells take in place of theirs.
    void usePooled(const Key* keys, size_t count) {
        if (!pooled_)
            give(keys_);
        keys_ = const_cast<Key*>(keys);
        size_ = static_cast<uint32_t>(count);
        capacity_ = static_cast<uint32_t>(count);
        pooled_ = true;
    }
    // The pooled keys copied into an array of the cells' own, with room for `count` in all.
    void unpool(size_t count) {
        count = std::max<size_t>(count, size_);
        Key* keys = static_cast<Key*>(take(count * sizeof(Key), alignof(Key)));
        if (size_ != 0)
            std::memcpy(static_cast<void*>(keys), keys_, size_ * sizeof(Key));
        keys_ = keys;
        capacity_ = static_cast<uint32_t>(count);
        pooled_ = false;
    }
    // Room for that many more values in the newest block; a new block is as large as all before
    // it, so that a row that keeps adding cells makes few blocks.
    void ensureRoom(size_t count) {
        if (!blocks_ || blocks_->capacity - blocks_->size < count)
            addBlock(count);
    }
    // Kept apart from ensureRoom, whose test is made for every cell added.
    void addBlock(size_t count) {
        size_t held = 0;
        for (const Block* block = blocks_; block; block = block->older) held += block->size;
        makeBlock(std::max({count, held, size_t{4}}));
    }
    void makeBlock(size_t capacity) {
        void* at = take(kBlockHead + capacity * sizeof(V), kBlockAlign);
        // Values go only into the newest block, so an older block's slots end at its size.
        const uint32_t first = blocks_ ? blocks_->first + blocks_->size : 0;
        blocks_ = new (at) Block{blocks_, 0, static_cast<uint32_t>(capacity), first};
    }
    // REQUIRES: room in the newest block. The slot of the value made.
    template <class... Args>
    uint32_t makeValue(Args&&... args) {
        new (valuesOf(blocks_) + blocks_->size) V(std::forward<Args>(args)...);
        return blocks_->first + blocks_->size++;
    }
    // The value's place is left empty (its memory freed) rather than closed, so that the other
    // values stay where they are; when the empty places outnumber the cells, the values are
    // gathered into one block.
    void eraseAt(size_t at) {
        if (pooled_)
            unpool(size_);
        *valueAt(keys_[at].slot) = V();
        std::memmove(static_cast<void*>(keys_ + at), keys_ + at + 1,
                     (size_ - at - 1) * sizeof(Key));
        --size_;
        if (++dropped_ > size_ + 8) {
            NodeCells gathered(*this);
            swap(gathered);
        }
    }
    void copyFrom(const NodeCells& other) {
        if (other.size_ == 0)
            return;
        reserveKeys(other.size_);
        makeBlock(other.size_);
        for (size_t i = 0; i < other.size_; ++i)
            keys_[size_++] =
                Key{other.keys_[i].tag, makeValue(*other.valueAt(other.keys_[i].slot))};
    }

    // Declared first, so that it outlives the arrays that took from it.
    std::shared_ptr<CellMemory> memory_;
    // The tags in ascending order, each with its value; when pooled_, a pooled array (PooledKeys)
    // that is never written.
    Key* keys_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    // The newest block first; values go only into it.
    Block* blocks_ = nullptr;
    uint32_t dropped_ = 0;  // erased values still in the blocks
    bool pooled_ = false;
};

}  // namespace moxel
