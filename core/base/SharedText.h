#pragma once

// A text held once however many values carry it. A book repeats its transaction descriptions
// (a household pays the same payees month after month), so each transaction keeps one pointer
// to a shared, immutable copy instead of a string of its own.
//
// One pointer wide: null for the empty text, else a record that a process-wide pool keeps while a
// value holds it: a reference count, the text's hash and length, and its bytes right after them
// (with a terminating zero), in one allocation. Every live non-empty text has exactly one record,
// so two values are equal exactly when they point at the same record.
//
// Threads: like std::string, one value is read by many threads or changed by one. Different
// values may be made, copied and dropped on any threads at once, the same text among them:
// a copy is one atomic increment; making a value from a text takes one of the pool's locks.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace moxel {

class SharedText {
  public:
    SharedText() noexcept = default;
    SharedText(std::string_view text) : record_(intern(text)) {}
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}
    SharedText(const SharedText& other) noexcept : record_(other.record_) {
        if (record_)
            record_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedText(SharedText&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    ~SharedText() {
        if (record_)
            release(record_);
    }

    SharedText& operator=(const SharedText& other) noexcept {
        SharedText(other).swap(*this);
        return *this;
    }
    SharedText& operator=(SharedText&& other) noexcept {
        SharedText(std::move(other)).swap(*this);
        return *this;
    }
    // Keeps the record when the text is already the one held: no lock taken.
    SharedText& operator=(std::string_view text) {
        if (view() != text)
            SharedText(text).swap(*this);
        return *this;
    }
    SharedText& operator=(const std::string& text) { return *this = std::string_view(text); }
    SharedText& operator=(const char* text) { return *this = std::string_view(text); }

    // The bytes, valid while this value holds them.
    std::string_view view() const noexcept {
        return record_ ? record_->text() : std::string_view();
    }
    // A copy of the text.
    std::string str() const { return std::string(view()); }
    const char* c_str() const noexcept { return record_ ? record_->bytes() : ""; }
    size_t size() const noexcept { return record_ ? record_->size : 0; }
    bool empty() const noexcept { return record_ == nullptr; }
    // The same for every value of one text and different for every other text while they live,
    // so a table can key texts by it without reading them; null for the empty text.
    const void* identity() const noexcept { return record_; }
    void clear() noexcept { SharedText().swap(*this); }
    void swap(SharedText& other) noexcept { std::swap(record_, other.record_); }

    // One record per live text, so equal texts share their record.
    friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
        return a.record_ == b.record_;
    }
    friend bool operator==(const SharedText& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const SharedText& a, const std::string& b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const SharedText& a, const char* b) noexcept { return a.view() == b; }
    // Byte order, as std::string's.
    friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
        return a.record_ == b.record_ ? std::strong_ordering::equal : a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const SharedText& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const SharedText& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

    // How many distinct texts the pool holds now, over every value of the process.
    static size_t pooledTexts();

    class Shard;  // of the pool

  private:
    // Followed by its `size` bytes and a zero, in the same allocation (see intern).
    struct Record {
        std::atomic<uint32_t> refs;
        uint32_t hash;  // of the text; picks the pool's shard and slot
        uint32_t size;
        const char* bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }
        std::string_view text() const noexcept { return {bytes(), size}; }
    };
    static_assert(alignof(Record) <= alignof(std::max_align_t));

    // The record of the text with one more holder, added to the pool when new; null when empty.
    static Record* intern(std::string_view text);
    // One holder fewer; the last one takes the record out of the pool and frees it.
    static void release(Record* record) noexcept;
    static void destroy(Record* record) noexcept;

    Record* record_ = nullptr;
};

// A transaction carries one: keep it one pointer.
static_assert(sizeof(SharedText) == sizeof(void*));

std::ostream& operator<<(std::ostream& out, const SharedText& text);

}  // namespace moxel

template <>
struct std::hash<moxel::SharedText> {
    size_t operator()(const moxel::SharedText& text) const noexcept {
        return std::hash<std::string_view>{}(text.view());
    }
};
