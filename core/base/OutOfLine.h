#pragma once

// A value that is empty in almost every entry that has it (an entry's access rows, the rarely set
// fields of a transaction): one pointer in the entry, null while the value is empty, so that a
// large book in memory pays only for the values it holds. Copies are deep and compare by value;
// reading never changes the holder, so entries shared by reading threads stay safe.
//
// T is default-constructible and copyable, with `bool empty() const` and operator==.

#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace moxel {

// Whether two values are alike as they are written: amounts by their bits, so that a negative
// zero is a value of its own.
template <class V>
bool alikeAsWritten(const V& a, const V& b) {
    if constexpr (std::is_floating_point_v<V>)
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    else
        return a == b;
}

template <class T>
class OutOfLine {
  public:
    OutOfLine() = default;
    OutOfLine(const OutOfLine& other) : value_(copyOf(other)) {}
    OutOfLine(OutOfLine&&) noexcept = default;
    OutOfLine& operator=(const OutOfLine& other) {
        if (this != &other)
            value_ = copyOf(other);
        return *this;
    }
    OutOfLine& operator=(OutOfLine&&) noexcept = default;

    // The value, or an empty one shared by every holder while there is none.
    const T& get() const { return value_ ? *value_ : emptyValue(); }
    bool empty() const { return !value_; }

    void set(T value) {
        if (value.empty())
            value_.reset();
        else if (value_)
            *value_ = std::move(value);
        else
            value_ = std::make_unique<T>(std::move(value));
    }
    // Changes the value in place; a value that ends empty is dropped.
    template <class Change>
    void edit(Change&& change) {
        if (!value_)
            value_ = std::make_unique<T>();
        std::forward<Change>(change)(*value_);
        if (value_->empty())
            value_.reset();
    }
    // Sets one member of the value; nothing is made while nothing is held and the member would
    // keep its default.
    template <class Field>
    void put(Field T::*field, std::type_identity_t<Field> value) {
        if (!value_ && alikeAsWritten(value, emptyValue().*field))
            return;
        edit([&](T& held) { held.*field = std::move(value); });
    }
    void clear() { value_.reset(); }

    friend bool operator==(const OutOfLine& a, const OutOfLine& b) { return a.get() == b.get(); }

  private:
    static std::unique_ptr<T> copyOf(const OutOfLine& other) {
        return other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    }
    static const T& emptyValue() {
        static const T empty;
        return empty;
    }
    std::unique_ptr<T> value_;  // never an empty value
};

}  // namespace moxel
