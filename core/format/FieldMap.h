#pragma once

// The fields of a stored version: field id -> bytes, in ascending signed id order. A sorted
// vector rather than a tree: versions are read and written whole far more often than single
// fields are inserted, and a vector costs one allocation instead of one per field.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace moxel::format {

class FieldMap {
public:
    using value_type = std::pair<int32_t, std::string>;
    using Items = std::vector<value_type>;
    using iterator = Items::iterator;
    using const_iterator = Items::const_iterator;

    FieldMap() = default;
    FieldMap(std::initializer_list<value_type> items) {
        for (const auto& item : items) (*this)[item.first] = item.second;
    }
    FieldMap(const std::map<int32_t, std::string>& map) : items_(map.begin(), map.end()) {}
    operator std::map<int32_t, std::string>() const { return {items_.begin(), items_.end()}; }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    void reserve(size_t n) { items_.reserve(n); }

    iterator find(int32_t id) {
        auto it = lowerBound(id);
        return it != items_.end() && it->first == id ? it : items_.end();
    }
    const_iterator find(int32_t id) const {
        auto it = lowerBound(id);
        return it != items_.end() && it->first == id ? it : items_.end();
    }
    size_t count(int32_t id) const { return find(id) != end() ? 1 : 0; }
    std::string& at(int32_t id) {
        auto it = find(id);
        if (it == end()) throw std::out_of_range("FieldMap::at");
        return it->second;
    }
    const std::string& at(int32_t id) const {
        auto it = find(id);
        if (it == end()) throw std::out_of_range("FieldMap::at");
        return it->second;
    }
    std::string& operator[](int32_t id) {
        // Fields mostly arrive in ascending order: appending is the common case.
        if (items_.empty() || items_.back().first < id) {
            items_.emplace_back(id, std::string());
            return items_.back().second;
        }
        auto it = lowerBound(id);
        if (it == items_.end() || it->first != id) it = items_.emplace(it, id, std::string());
        return it->second;
    }
    iterator erase(const_iterator it) { return items_.erase(it); }
    size_t erase(int32_t id) {
        auto it = find(id);
        if (it == end()) return 0;
        items_.erase(it);
        return 1;
    }

    friend bool operator==(const FieldMap&, const FieldMap&) = default;

private:
    iterator lowerBound(int32_t id) {
        return std::lower_bound(items_.begin(), items_.end(), id,
                                [](const value_type& v, int32_t key) { return v.first < key; });
    }
    const_iterator lowerBound(int32_t id) const {
        return std::lower_bound(items_.begin(), items_.end(), id,
                                [](const value_type& v, int32_t key) { return v.first < key; });
    }

    Items items_;
};

}  // namespace moxel::format
