#pragma once

// An ordered map of (key, value) pairs kept in sorted chunks: a directory of chunks of at most
// kChunk items each, and beside it the first key of each. An item costs its own bytes (no node,
// no pointers, no allocation of its own), where a std::map node costs some 56 bytes more and an
// allocation; a million-entry book holds two such tables.
//
// Costs: find, lower_bound and upper_bound are two binary searches. An insert after the last key
// is O(1) amortised (ids and version keys grow, so nearly every insert is one). An insert or
// erase elsewhere moves the items of one chunk, and when a chunk splits or empties, the
// directory's entries (kChunk times fewer than the items); never the whole table.
//
// Unlike std::map's, iterators, pointers and references are invalidated by every insert and
// erase (as a vector's are); the value type is a plain pair whose key must not be changed
// through a mutable iterator.
//
// A walk forward is a walk of the book's entries or versions: under a read that may give way, it
// gives way (format/GiveWay.h) as it passes from one chunk to the next, so that no loop over the
// store holds a waiting writer for longer than a chunk's items take.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "format/GiveWay.h"

namespace moxel {

template <class K, class V>
class ChunkedMap {
  public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using size_type = size_t;
    // Small enough that moving a chunk's items is cheap, large enough that the directory is a
    // small part of the table.
    static constexpr size_t kChunk = 512;

  private:
    using Chunk = std::vector<value_type>;

  public:
    template <bool Const>
    class Iterator {
        using Table = std::conditional_t<Const, const ChunkedMap, ChunkedMap>;

      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = ChunkedMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iterator() = default;
        // A mutable iterator reads as a const one.
        template <bool C = Const, class = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other)
            : table_(other.table_), chunk_(other.chunk_), item_(other.item_) {}

        reference operator*() const { return table_->chunks_[chunk_][item_]; }
        pointer operator->() const { return &**this; }
        // No chunk is empty, so the item after a chunk's last is the next chunk's first.
        Iterator& operator++() {
            if (++item_ == table_->chunks_[chunk_].size()) {
                ++chunk_;
                item_ = 0;
                format::giveWayPoint();
            }
            return *this;
        }
        Iterator& operator--() {
            if (item_ == 0) {
                --chunk_;
                item_ = table_->chunks_[chunk_].size();
            }
            --item_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++*this;
            return was;
        }
        Iterator operator--(int) {
            Iterator was = *this;
            --*this;
            return was;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.chunk_ == b.chunk_ && a.item_ == b.item_;
        }

      private:
        friend class ChunkedMap;
        template <bool>
        friend class Iterator;
        Iterator(Table* table, size_t chunk, size_t item)
            : table_(table), chunk_(chunk), item_(item) {}

        Table* table_ = nullptr;
        size_t chunk_ = 0;  // the end is one past the last chunk, at item 0
        size_t item_ = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ChunkedMap() = default;
    ChunkedMap(const ChunkedMap&) = default;
    ChunkedMap& operator=(const ChunkedMap&) = default;
    // A moved-from table is empty.
    ChunkedMap(ChunkedMap&& other) noexcept { swap(other); }
    ChunkedMap& operator=(ChunkedMap&& other) noexcept {
        ChunkedMap taken(std::move(other));
        swap(taken);
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        chunks_ = {};
        firsts_ = {};
        size_ = 0;
    }
    void swap(ChunkedMap& other) noexcept {
        chunks_.swap(other.chunks_);
        firsts_.swap(other.firsts_);
        std::swap(size_, other.size_);
    }

    iterator begin() { return {this, 0, 0}; }
    iterator end() { return {this, chunks_.size(), 0}; }
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, chunks_.size(), 0}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    iterator find(const K& key) { return at(findPlace(key)); }
    const_iterator find(const K& key) const { return at(findPlace(key)); }
    size_t count(const K& key) const { return findPlace(key).found ? 1 : 0; }
    bool contains(const K& key) const { return findPlace(key).found; }
    iterator lower_bound(const K& key) { return at(lowerPlace(key)); }
    const_iterator lower_bound(const K& key) const { return at(lowerPlace(key)); }
    iterator upper_bound(const K& key) { return at(upperPlace(key)); }
    const_iterator upper_bound(const K& key) const { return at(upperPlace(key)); }
    V& at(const K& key) { return atKey(*this, key); }
    const V& at(const K& key) const { return atKey(*this, key); }

    template <class... Args>
    std::pair<iterator, bool> emplace(const K& key, Args&&... args) {
        if (appends(key)) return {append(key, std::forward<Args>(args)...), true};
        const Place place = lowerPlace(key);
        if (place.found) return {at(place), false};
        return {insertAt(place, key, std::forward<Args>(args)...), true};
    }
    // The hint is only worth its name at the end, where every append lands.
    template <class... Args>
    iterator emplace_hint(const_iterator /*hint*/, const K& key, Args&&... args) {
        return emplace(key, std::forward<Args>(args)...).first;
    }
    std::pair<iterator, bool> insert(const value_type& item) { return emplace(item.first, item.second); }
    std::pair<iterator, bool> insert(value_type&& item) {
        return emplace(item.first, std::move(item.second));
    }
    V& operator[](const K& key) { return emplace(key).first->second; }

    // Returns the item after the erased one.
    iterator erase(const_iterator position) {
        size_t c = position.chunk_;
        size_t i = position.item_;
        Chunk& chunk = chunks_[c];
        chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(i));
        --size_;
        if (chunk.empty()) {
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
            firsts_.erase(firsts_.begin() + static_cast<std::ptrdiff_t>(c));
            return {this, c, 0};
        }
        if (i == 0) firsts_[c] = chunk.front().first;
        // A chunk that has shrunk a lot joins its neighbour when both fit in one, so that erases
        // cannot leave a directory of near-empty chunks.
        if (chunk.size() < kChunk / 4) {
            if (c + 1 < chunks_.size() && chunk.size() + chunks_[c + 1].size() <= kChunk) {
                join(c);
            } else if (c > 0 && chunks_[c - 1].size() + chunk.size() <= kChunk) {
                i += chunks_[c - 1].size();
                join(--c);
            }
        }
        if (i == chunks_[c].size()) return {this, c + 1, 0};
        return {this, c, i};
    }
    size_t erase(const K& key) {
        const Place place = findPlace(key);
        if (!place.found) return 0;
        erase(at(place));
        return 1;
    }

    // Replaces the content by n items in ascending key order without a repeat: chunks of
    // kChunk items, sized first and then filled by fill(chunkBegin, chunkEnd, put), which must
    // call put(i, key, value) for every item i of those chunks (items [chunkBegin * kChunk,
    // min(n, chunkEnd * kChunk))). run(chunks, fill) calls fill over [0, chunks), in as many
    // pieces and on as many threads as it likes: the chunks are the caller's to fill apart.
    template <class Run, class Fill>
    void assignSorted(size_t n, Run&& run, Fill&& fill) {
        clear();
        const size_t chunks = (n + kChunk - 1) / kChunk;
        chunks_.resize(chunks);
        firsts_.resize(chunks);
        for (size_t c = 0; c < chunks; ++c)
            chunks_[c].resize(std::min(kChunk, n - c * kChunk));
        run(chunks, [&](size_t chunkBegin, size_t chunkEnd) {
            fill(chunkBegin, chunkEnd, [&](size_t i, const K& key, V value) {
                value_type& item = chunks_[i / kChunk][i % kChunk];
                item.first = key;
                item.second = std::move(value);
                if (i % kChunk == 0) firsts_[i / kChunk] = key;
            });
        });
        size_ = n;
    }

    // The chunks, for a pass that splits the table between threads: chunk c's first item
    // (chunkBegin(chunkCount()) is end()).
    size_t chunkCount() const { return chunks_.size(); }
    const_iterator chunkBegin(size_t c) const { return {this, c, 0}; }

    friend bool operator==(const ChunkedMap& a, const ChunkedMap& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    // Where a key is or would go: a chunk and an item in it (the end is one past the last chunk).
    struct Place {
        size_t chunk = 0;
        size_t item = 0;
        bool found = false;
    };

    // The chunk whose range holds the key: the last one whose first key is not above it (the
    // first chunk for a key below every one).
    size_t chunkOf(const K& key) const {
        auto it = std::upper_bound(firsts_.begin(), firsts_.end(), key);
        return it == firsts_.begin() ? 0 : static_cast<size_t>(it - firsts_.begin()) - 1;
    }
    Place lowerPlace(const K& key) const {
        if (chunks_.empty()) return {};
        const size_t c = chunkOf(key);
        const Chunk& chunk = chunks_[c];
        auto it = std::lower_bound(chunk.begin(), chunk.end(), key,
                                   [](const value_type& item, const K& k) { return item.first < k; });
        if (it == chunk.end()) return {c + 1, 0, false};
        return {c, static_cast<size_t>(it - chunk.begin()), !(key < it->first)};
    }
    Place upperPlace(const K& key) const {
        if (chunks_.empty()) return {};
        const size_t c = chunkOf(key);
        const Chunk& chunk = chunks_[c];
        auto it = std::upper_bound(chunk.begin(), chunk.end(), key,
                                   [](const K& k, const value_type& item) { return k < item.first; });
        if (it == chunk.end()) return {c + 1, 0, false};
        return {c, static_cast<size_t>(it - chunk.begin()), false};
    }
    Place findPlace(const K& key) const {
        Place place = lowerPlace(key);
        return place.found ? place : Place{chunks_.size(), 0, false};
    }
    iterator at(const Place& place) { return {this, place.chunk, place.item}; }
    const_iterator at(const Place& place) const { return {this, place.chunk, place.item}; }
    template <class Table>
    static auto& atKey(Table& table, const K& key) {
        const Place place = table.findPlace(key);
        if (!place.found) throw std::out_of_range("ChunkedMap::at");
        return table.chunks_[place.chunk][place.item].second;
    }

    bool appends(const K& key) const { return chunks_.empty() || chunks_.back().back().first < key; }
    template <class... Args>
    iterator append(const K& key, Args&&... args) {
        if (chunks_.empty() || chunks_.back().size() == kChunk) {
            chunks_.emplace_back().reserve(kChunk);
            firsts_.push_back(key);
        }
        chunks_.back().emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                    std::forward_as_tuple(std::forward<Args>(args)...));
        ++size_;
        return {this, chunks_.size() - 1, chunks_.back().size() - 1};
    }
    // REQUIRES: the key belongs at `place` (lowerPlace's, not found) and does not append.
    template <class... Args>
    iterator insertAt(Place place, const K& key, Args&&... args) {
        // Past a chunk's last item it goes at that chunk's end (the next chunk starts above it).
        if (place.item == 0 && place.chunk > 0 &&
            (place.chunk == chunks_.size() || key < firsts_[place.chunk])) {
            --place.chunk;
            place.item = chunks_[place.chunk].size();
        }
        if (chunks_[place.chunk].size() == kChunk) {
            split(place.chunk);
            const size_t half = chunks_[place.chunk].size();
            if (place.item > half) {
                ++place.chunk;
                place.item -= half;
            }
        }
        Chunk& chunk = chunks_[place.chunk];
        chunk.emplace(chunk.begin() + static_cast<std::ptrdiff_t>(place.item),
                      std::piecewise_construct, std::forward_as_tuple(key),
                      std::forward_as_tuple(std::forward<Args>(args)...));
        if (place.item == 0) firsts_[place.chunk] = key;
        ++size_;
        return {this, place.chunk, place.item};
    }
    // Moves the upper half of a full chunk into a new one after it.
    void split(size_t c) {
        Chunk upper;
        upper.reserve(kChunk);
        const auto middle = chunks_[c].begin() + static_cast<std::ptrdiff_t>(kChunk / 2);
        upper.assign(std::make_move_iterator(middle), std::make_move_iterator(chunks_[c].end()));
        chunks_[c].erase(middle, chunks_[c].end());
        const K first = upper.front().first;
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(upper));
        firsts_.insert(firsts_.begin() + static_cast<std::ptrdiff_t>(c) + 1, first);
    }
    // Moves chunk c + 1's items to the end of chunk c and drops it.
    void join(size_t c) {
        Chunk& next = chunks_[c + 1];
        chunks_[c].reserve(kChunk);
        chunks_[c].insert(chunks_[c].end(), std::make_move_iterator(next.begin()),
                          std::make_move_iterator(next.end()));
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1);
        firsts_.erase(firsts_.begin() + static_cast<std::ptrdiff_t>(c) + 1);
    }

    std::vector<Chunk> chunks_;  // none empty
    std::vector<K> firsts_;      // the first key of each chunk
    size_t size_ = 0;
};

}  // namespace moxel
