#pragma once

// The fields of a stored version: field id -> bytes, in ascending signed id order. Kept in the
// very form they are stored in, one buffer of records (id:u32 length:u32 bytes[length]): a version
// costs one allocation however many fields it has, a loaded one none of its own (it views the
// bytes its load keeps), and writing it back is one copy. Versions are read and written whole far
// more often than single fields change, so a change rebuilds the buffer.
//
// The bytes right before the records are the head: room for the header of the Block that holds
// the map. A loaded Block's records follow its header in the bytes it was read from, so the map
// that views them needs no more than where they start; an own buffer keeps the same room in front,
// so that a Block holds its header and fields in one piece either way. Only a Block reads or writes
// the head. The map's copy carries it along, as its move does; an assignment replaces the records
// and keeps the head it had. So it is with the mark, a bit the Block keeps in the map's last word
// (whether a later version hides it): the Block costs no word of its own for it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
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
    FieldMap(const FieldMap& other) : marked_(other.marked_) { copyWhole(other); }
    FieldMap& operator=(const FieldMap& other) {
        if (this != &other) assign(other.bytes());
        return *this;
    }
    // Takes the other's buffer; viewed bytes are copied, as by a copy.
    FieldMap(FieldMap&& other) noexcept { takeWhole(other); }
    FieldMap& operator=(FieldMap&& other) noexcept {
        if (this != &other) takeRecords(other);
        return *this;
    }
    ~FieldMap() { freeOwn(); }

    // Whether `records` are whole records (no id 0) in strictly ascending id order, as a loaded
    // Block needs them to view them.
    static bool canonical(std::string_view records);
    // The records as they are written.
    std::string_view bytes() const { return {data_, size_}; }
    // Whether the map shows bytes it does not own.
    bool viewsStoredBytes() const { return data_ != nullptr && capacity_ == 0; }

    const_iterator begin() const { return const_iterator(data_); }
    const_iterator end() const { return const_iterator(data_ + size_); }
    size_t size() const;
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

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
    friend class Block;
    static constexpr size_t kHeadSize = 64;  // a Block header's

    // The head, for the Block that holds the map: null while there are no bytes at all.
    const char* head() const { return data_ ? data_ - kHeadSize : nullptr; }
    // Writes the head to `to`: its bytes, or zeros when there are none.
    void copyHeadTo(char* to) const;
    // The head in the map's own buffer, made first (copying viewed bytes, or zeros) when needed.
    char* writableHead();
    // The mark, for the Block that holds the map. Setting it on a stored Block (shared, hence
    // const) is the holder's to keep safe from readers.
    bool marked() const { return marked_; }
    void setMarked(bool value) const { marked_ = value; }
    // Views the records of a stored Block, right after its header, which then is the head.
    // REQUIRES: the header and records outlive the map; whole records in strictly ascending id
    // order.
    void viewStored(std::string_view records) {
        const uint32_t size = sized(records.size());
        freeOwn();
        data_ = records.data();
        size_ = size;
        capacity_ = 0;
    }

    // Replaces the records, keeping the head.
    void assign(std::string_view records);
    // The other's records and head, in an own buffer.
    void copyWhole(const FieldMap& other);
    // The same and the mark, taking the other's buffer when it has one (and leaving it empty).
    void takeWhole(FieldMap& other) noexcept;
    // The other's records, keeping this map's head and mark.
    void takeRecords(FieldMap& other) noexcept;
    // Replaces the bytes [from, to) of the records by `piece`, owning the result.
    void splice(size_t from, size_t to, std::string_view head, std::string_view value);

    // An own buffer for `capacity` bytes of records with the head in front, the head copied from
    // this map's (zeros when it has none); returns where the records go.
    char* bufferWithHead(uint32_t capacity) const;
    // Holds `records` (from bufferWithHead) as its own, freeing the buffer held before.
    void adopt(char* records, uint32_t size, uint32_t capacity) noexcept;
    void freeOwn() noexcept {
        if (capacity_ != 0) delete[] (data_ - kHeadSize);
    }

    // A size as held: a version's field bytes are a u32 on disk. Throws std::length_error past it.
    static uint32_t sized(size_t size);

    // The records: null, viewed (right after their stored header), or in the own buffer, which
    // starts kHeadSize bytes before them.
    const char* data_ = nullptr;
    uint32_t size_ = 0;
    // For records in the own buffer, 0 when there is none. Held in 31 bits, so that the word
    // keeps one for the mark: a larger buffer holds the largest capacity they take, which is all
    // a change in place needs to know (and no version comes near it), while a size, as stored,
    // may take all 32.
    static constexpr int kCapacityBits = 31;
    static constexpr uint32_t kLargestHeldCapacity = (uint32_t{1} << kCapacityBits) - 1;
    uint32_t capacity_ : kCapacityBits = 0;
    mutable uint32_t marked_ : 1 = 0;
};

}  // namespace moxel::format
