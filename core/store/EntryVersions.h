#pragma once

// The versions of one entry by key, read like a std::map. Almost every entry of a book has one
// version, so that one is held in place, and a map is made only when a second arrives: a loaded
// entry then costs no allocation for its versions. Versions are only ever added or replaced, and
// a version's Block is never null. The whole set takes the room of that one version.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "format/Block.h"

namespace moxel {

class EntryVersions {
  public:
    using Map = std::map<int64_t, format::BlockPtr>;
    using key_type = int64_t;
    using mapped_type = format::BlockPtr;
    using value_type = Map::value_type;
    using size_type = size_t;

    // Walks the one version in place, or the map's.
    template <bool Const>
    class Iterator {
      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = EntryVersions::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iterator() = default;
        // A mutable iterator reads as a const one.
        template <bool C = Const, class = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other)
            : inMap_(other.inMap_), one_(other.one_), past_(other.past_) {}

        reference operator*() const { return one_ ? *one_ : *inMap_; }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            if (one_) {
                past_ = true;
            } else {
                ++inMap_;
            }
            return *this;
        }
        Iterator& operator--() {
            if (one_) {
                past_ = false;
            } else {
                --inMap_;
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        Iterator operator--(int) {
            Iterator before = *this;
            --*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.one_ == b.one_ && a.past_ == b.past_ && a.inMap_ == b.inMap_;
        }

      private:
        friend class EntryVersions;
        friend class Iterator<true>;
        using MapIterator = std::conditional_t<Const, Map::const_iterator, Map::iterator>;
        explicit Iterator(MapIterator inMap) : inMap_(inMap) {}
        Iterator(pointer one, bool past) : one_(one), past_(past) {}

        MapIterator inMap_{};
        pointer one_ = nullptr;  // the version in place; its end when past_
        bool past_ = false;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    EntryVersions() = default;
    EntryVersions(const EntryVersions& other) : one_(other.copied()) {}
    EntryVersions(EntryVersions&& other) noexcept : one_(std::move(other.one_)) {
        other.setOne(0, nullptr);  // the map, if any, is ours now
    }
    EntryVersions& operator=(const EntryVersions& other) {
        if (this != &other)
            *this = EntryVersions(other);
        return *this;
    }
    EntryVersions& operator=(EntryVersions&& other) noexcept {
        if (this != &other) {
            delete many();
            setOne(other.one_.first, std::move(other.one_.second));
            other.setOne(0, nullptr);
        }
        return *this;
    }
    ~EntryVersions() { delete many(); }

    size_t size() const {
        if (const Many* held = many())
            return held->map.size();
        return hasOne() ? 1 : 0;
    }
    bool empty() const { return size() == 0; }

    iterator begin() {
        Many* held = many();
        return held ? iterator(held->map.begin()) : oneAt(false);
    }
    iterator end() {
        Many* held = many();
        return held ? iterator(held->map.end()) : oneAt(true);
    }
    const_iterator begin() const { return const_cast<EntryVersions&>(*this).begin(); }
    const_iterator end() const { return const_cast<EntryVersions&>(*this).end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    iterator lower_bound(int64_t key) {
        if (Many* held = many())
            return iterator(held->map.lower_bound(key));
        return oneAt(!hasOne() || one_.first < key);
    }
    const_iterator lower_bound(int64_t key) const {
        return const_cast<EntryVersions&>(*this).lower_bound(key);
    }
    iterator find(int64_t key) {
        if (Many* held = many())
            return iterator(held->map.find(key));
        return oneAt(!hasOne() || one_.first != key);
    }
    const_iterator find(int64_t key) const { return const_cast<EntryVersions&>(*this).find(key); }
    size_t count(int64_t key) const { return find(key) != end() ? 1 : 0; }
    // Throws std::out_of_range when the key holds no version.
    const format::BlockPtr& at(int64_t key) const {
        auto it = find(key);
        if (it == end())
            throw std::out_of_range("EntryVersions::at");
        return it->second;
    }

    // Adds a version under a key that holds none; `hint` as std::map takes it.
    iterator emplace_hint(const_iterator hint, int64_t key, format::BlockPtr block) {
        if (Many* held = many())
            return iterator(held->map.emplace_hint(hint.inMap_, key, std::move(block)));
        if (!hasOne()) {
            setOne(key, std::move(block));
            return oneAt(false);
        }
        // The second version: both go into a map, which then takes the one version's room.
        auto made = std::make_unique<Many>();
        made->map.emplace(one_.first, one_.second);
        made->lastFull = one_.first;
        auto it = made->map.emplace(key, std::move(block)).first;
        hold(std::move(made));
        return iterator(it);
    }
    std::pair<iterator, bool> emplace(int64_t key, format::BlockPtr block) {
        auto it = lower_bound(key);
        if (it != end() && it->first == key)
            return {it, false};
        return {emplace_hint(it, key, std::move(block)), true};
    }

    // The key of the entry's last full version, as its composition notes it (meaningful only
    // while there is one). With one version it can only be that one's key, so only a map holds
    // it: an entry of one version pays nothing for it.
    int64_t lastFull() const {
        const Many* held = many();
        return held ? held->lastFull : one_.first;
    }
    // `key` names a version.
    void setLastFull(int64_t key) {
        if (Many* held = many())
            held->lastFull = key;
    }

    friend bool operator==(const EntryVersions& a, const EntryVersions& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    struct Many {
        Map map;
        int64_t lastFull = 0;
    };
    static_assert(sizeof(Many*) <= sizeof(int64_t));

    bool hasOne() const { return one_.second != nullptr; }
    // The map, when there is one: its address stands in the key of a version with no Block.
    Many* many() const {
        return hasOne() ? nullptr : reinterpret_cast<Many*>(static_cast<uintptr_t>(one_.first));
    }
    static int64_t address(Many* held) {
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(held));
    }
    void hold(std::unique_ptr<Many> made) { setOne(address(made.release()), nullptr); }
    value_type copied() const {
        const Many* held = many();
        return held ? value_type(address(new Many(*held)), nullptr) : one_;
    }
    iterator oneAt(bool past) {
        return hasOne() ? iterator(&one_, past) : iterator(nullptr, false);
    }
    // Its key is const, as in a map's element, so a new one is made in its place. Ends no map.
    void setOne(int64_t key, format::BlockPtr block) {
        std::destroy_at(&one_);
        std::construct_at(&one_, key, std::move(block));
    }

    // The one version; none while its key is 0 and it holds no Block; else the map's address.
    value_type one_{0, nullptr};
};

}  // namespace moxel
