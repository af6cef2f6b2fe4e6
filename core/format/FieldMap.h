#pragma once

// The fields of a stored version: field id -> bytes, in ascending signed id order. Kept in the
// very form they are stored in, one buffer of records (id:u32 length:u32 bytes[length]): a version
// costs one allocation however many fields it has, a loaded one none of its own (it views the
// bytes its load keeps), and writing it back is one copy. Versions are read and written whole far
// more often than single fields change, so a change rebuilds the buffer.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace moxel::format {

class FieldMap {
public:
    using value_type = std::pair<int32_t, std::string_view>;
    static constexpr size_t kRecordSize = 8;  // id and length before each field's bytes

    // Walks the records; a field's bytes stay valid until the map changes.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FieldMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        struct Arrow {
            value_type item;
            const value_type* operator->() const { return &item; }
        };

        const_iterator() = default;
        value_type operator*() const { return {id(), {at_ + kRecordSize, length()}}; }
        Arrow operator->() const { return {**this}; }
        const_iterator& operator++() {
            at_ += kRecordSize + length();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class FieldMap;
        explicit const_iterator(const char* at) : at_(at) {}
        int32_t id() const;
        uint32_t length() const;
        const char* at_ = nullptr;
    };
    using iterator = const_iterator;

    // What `map[id]` gives: reads as the field's bytes (empty when absent, without adding it),
    // and assigning sets the field.
    class FieldRef {
    public:
        FieldRef& operator=(std::string_view value) {
            map_.set(id_, value);
            return *this;
        }
        FieldRef& operator=(const FieldRef& other) { return *this = other.view(); }
        std::string_view view() const;
        operator std::string_view() const { return view(); }
        operator std::string() const { return std::string(view()); }
        size_t size() const { return view().size(); }
        bool empty() const { return view().empty(); }
        friend bool operator==(const FieldRef& a, std::string_view b) { return a.view() == b; }

    private:
        friend class FieldMap;
        FieldRef(FieldMap& map, int32_t id) : map_(map), id_(id) {}
        FieldMap& map_;
        int32_t id_;
    };

    FieldMap() = default;
    FieldMap(std::initializer_list<std::pair<int32_t, std::string>> items) {
        for (const auto& [id, value] : items) set(id, value);
    }
    FieldMap(const std::map<int32_t, std::string>& map) {
        for (const auto& [id, value] : map) set(id, value);
    }
    operator std::map<int32_t, std::string>() const;
    // A copy owns its bytes, so that it may outlive whatever the original viewed.
    FieldMap(const FieldMap& other) { assign(other.bytes()); }
    FieldMap& operator=(const FieldMap& other) {
        if (this != &other) assign(other.bytes());
        return *this;
    }
    FieldMap(FieldMap&& other) noexcept { take(other); }
    FieldMap& operator=(FieldMap&& other) noexcept {
        if (this != &other) take(other);
        return *this;
    }
    ~FieldMap() = default;

    // The records as stored, a view of bytes that the caller guarantees outlive the map (a
    // load's own copy of them). REQUIRES: whole records in strictly ascending id order.
    void viewStored(std::string_view records) {
        own_.reset();
        capacity_ = 0;
        data_ = records.data();
        size_ = sized(records.size());
    }
    // Whether `records` are whole records (no id 0) in strictly ascending id order, as
    // viewStored() needs them.
    static bool canonical(std::string_view records);
    // The records as they are written.
    std::string_view bytes() const { return {data_, size_}; }
    // Whether the map shows bytes it does not own.
    bool viewsStoredBytes() const { return data_ != nullptr && data_ != own_.get(); }

    const_iterator begin() const { return const_iterator(data_); }
    const_iterator end() const { return const_iterator(data_ + size_); }
    size_t size() const;
    bool empty() const { return size_ == 0; }
    void clear() {
        data_ = own_.get();
        size_ = 0;
    }

    const_iterator find(int32_t id) const;
    size_t count(int32_t id) const { return find(id) != end() ? 1 : 0; }
    // Throws std::out_of_range when the field is absent.
    std::string_view at(int32_t id) const;
    FieldRef operator[](int32_t id) { return FieldRef(*this, id); }
    // Sets the field, adding it in its place when absent.
    void set(int32_t id, std::string_view value);
    // Sets every field of `top` over this map's, in one pass.
    void overlay(const FieldMap& top);
    const_iterator erase(const_iterator it);
    size_t erase(int32_t id) {
        auto it = find(id);
        if (it == end()) return 0;
        erase(it);
        return 1;
    }

    friend bool operator==(const FieldMap& a, const FieldMap& b) { return a.bytes() == b.bytes(); }

private:
    void assign(std::string_view records);
    void take(FieldMap& other);
    // Replaces the bytes [from, to) of the records by `piece`, owning the result.
    void splice(size_t from, size_t to, std::string_view head, std::string_view value);

    // A size as held: a version's field bytes are a u32 on disk. Throws std::length_error past it.
    static uint32_t sized(size_t size);

    std::unique_ptr<char[]> own_;
    const char* data_ = nullptr;  // own_, or the viewed records
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;  // of own_
};

}  // namespace moxel::format
