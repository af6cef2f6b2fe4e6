#pragma once

// The versions of one entry by key, read like a std::map. Almost every entry of a book has one
// version, so that one is held in place, and a map is made only when a second arrives: a loaded
// entry then costs no allocation for its versions. Versions are only ever added or replaced.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "Block.h"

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
    EntryVersions(const EntryVersions& other)
        : one_(other.one_), many_(other.many_ ? std::make_unique<Map>(*other.many_) : nullptr) {}
    EntryVersions(EntryVersions&& other) noexcept
        : one_(std::move(other.one_)), many_(std::move(other.many_)) {}
    EntryVersions& operator=(const EntryVersions& other) {
        if (this != &other) {
            setOne(other.one_.first, other.one_.second);
            many_ = other.many_ ? std::make_unique<Map>(*other.many_) : nullptr;
        }
        return *this;
    }
    EntryVersions& operator=(EntryVersions&& other) noexcept {
        if (this != &other) {
            setOne(other.one_.first, std::move(other.one_.second));
            other.one_.second.reset();
            many_ = std::move(other.many_);
        }
        return *this;
    }

    size_t size() const { return many_ ? many_->size() : hasOne() ? 1 : 0; }
    bool empty() const { return size() == 0; }

    iterator begin() { return many_ ? iterator(many_->begin()) : oneAt(false); }
    iterator end() { return many_ ? iterator(many_->end()) : oneAt(true); }
    const_iterator begin() const { return const_cast<EntryVersions&>(*this).begin(); }
    const_iterator end() const { return const_cast<EntryVersions&>(*this).end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    iterator lower_bound(int64_t key) {
        if (many_)
            return iterator(many_->lower_bound(key));
        return oneAt(!hasOne() || one_.first < key);
    }
    const_iterator lower_bound(int64_t key) const {
        return const_cast<EntryVersions&>(*this).lower_bound(key);
    }
    iterator find(int64_t key) {
        if (many_)
            return iterator(many_->find(key));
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
        if (many_)
            return iterator(many_->emplace_hint(hint.inMap_, key, std::move(block)));
        if (!hasOne()) {
            setOne(key, std::move(block));
            return oneAt(false);
        }
        // The second version: both move into a map.
        many_ = std::make_unique<Map>();
        many_->emplace(one_.first, std::move(one_.second));
        one_.second.reset();
        return iterator(many_->emplace(key, std::move(block)).first);
    }
    std::pair<iterator, bool> emplace(int64_t key, format::BlockPtr block) {
        auto it = lower_bound(key);
        if (it != end() && it->first == key)
            return {it, false};
        return {emplace_hint(it, key, std::move(block)), true};
    }

    friend bool operator==(const EntryVersions& a, const EntryVersions& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    bool hasOne() const { return one_.second != nullptr; }
    iterator oneAt(bool past) {
        return hasOne() ? iterator(&one_, past) : iterator(nullptr, false);
    }
    // Its key is const, as in a map's element, so a new one is made in its place.
    void setOne(int64_t key, format::BlockPtr block) {
        std::destroy_at(&one_);
        std::construct_at(&one_, key, std::move(block));
    }

    // While there is no map: the one version, or none when it holds no Block.
    value_type one_{0, nullptr};
    std::unique_ptr<Map> many_;  // every version, once there have been two
};

}  // namespace moxel
