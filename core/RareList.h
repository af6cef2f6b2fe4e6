/*
 * Holds a vector behind a pointer that is null exactly while the list is empty, so emptiness is a
 * pointer test. Construction from items and copying all end in the assignment from a vector, which
 * drops the pointer when there is nothing to hold. Reads go through vec(), which falls back to one
 * shared empty vector. Additions go through edit(), which allocates on demand.
 */
#pragma once

// A list that is empty in almost every entry that has it (a transaction's tags and links): one
// pointer instead of a std::vector's 24 bytes, and no allocation while empty. Reads as a const
// std::vector<T>&; changes go through the few vector calls below.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace moxel {

template <class T>
class RareList {
  public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    RareList() = default;
    RareList(std::vector<T> items) { *this = std::move(items); }
    RareList(std::initializer_list<T> items) { *this = std::vector<T>(items); }
    // A deep copy: the two lists share no items afterwards.
    RareList(const RareList& other) { *this = other.vec(); }
    RareList(RareList&&) noexcept = default;
    RareList& operator=(const RareList& other) {
        if (this != &other)
            *this = other.vec();
        return *this;
    }
    RareList& operator=(RareList&&) noexcept = default;
    RareList& operator=(std::vector<T> items) {
        if (items.empty())
            items_.reset();
        else
            items_ = std::make_unique<std::vector<T>>(std::move(items));
        return *this;
    }
    RareList& operator=(std::initializer_list<T> items) { return *this = std::vector<T>(items); }

    const std::vector<T>& vec() const { return items_ ? *items_ : emptyList(); }
    operator const std::vector<T>&() const { return vec(); }
    bool empty() const { return !items_; }
    size_t size() const { return items_ ? items_->size() : 0; }
    const_iterator begin() const { return vec().begin(); }
    const_iterator end() const { return vec().end(); }
    // As with a vector, front, back and indexing need an item to be there.
    const T& front() const { return vec().front(); }
    const T& back() const { return vec().back(); }
    const T& operator[](size_t i) const { return vec()[i]; }

    void clear() { items_.reset(); }
    // Taken by value, so an element of this same list can be passed even though growing moves the
    // storage.
    void push_back(T item) { edit().push_back(std::move(item)); }
    template <class It>
    void insert(const_iterator at, It first, It last) {
        // Going on would let edit() allocate a vector that stays empty, and empty() would then
        // answer false.
        if (first == last)
            return;
        // Measured before edit(): on an empty list the iterator points into the shared empty
        // vector, not the one edit() creates, and only the offset (0) carries over.
        const auto offset = at - begin();
        auto& items = edit();
        items.insert(items.begin() + offset, first, last);
    }

    friend bool operator==(const RareList& a, const RareList& b) { return a.vec() == b.vec(); }
    friend bool operator==(const RareList& a, const std::vector<T>& b) { return a.vec() == b; }

  private:
    static const std::vector<T>& emptyList() {
        static const std::vector<T> empty;
        return empty;
    }
    // REQUIRES: the caller adds at least one item, since the vector made here starts empty.
    std::vector<T>& edit() {
        if (!items_)
            items_ = std::make_unique<std::vector<T>>();
        return *items_;
    }
    std::unique_ptr<std::vector<T>> items_;  // never an empty list
};

}  // namespace moxel
