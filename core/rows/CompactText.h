#pragma once

// The text of a row's cell in 16 bytes. A long list holds some ten texts a row over hundreds of
// thousands of rows; a std::string costs 32 bytes and, past 15 bytes of text, a heap block of its
// own, while most cell texts (dates, amounts) are short and the long ones recur (entry names) or
// are held already by the entry the row shows (a transaction's description).
//
// Held one of four ways:
//   inline: up to 15 bytes in the value itself;
//   owned:  a share of an immutable heap block {share count, bytes}; copies share the block;
//   shared: a share of a SharedText, whose record the entry holds already;
//   named:  a share of an immutable heap block {share count, entry id, icon, bytes}: the name of
//           an entry with the entry it names (naming()). A long list names the same few accounts
//           and categories on row after row; the rows share one block per name instead of each
//           cell keeping the entry's id and icon beside its text.
// Every way reads the same: view(), size(), comparisons in std::string's byte order. There is no
// terminating zero: callers that need a C string make one.
//
// Two bits of the last byte are the holder's (mark(), setMark()): a text cell keeps its kind
// there. The entry a named text names is the holder's too. Copy and move construction carry
// both; assignment keeps the target's (a named text given another text names the same entry);
// takeWhole() takes the other's; comparisons ignore them.
//
// Threads: as std::string, one value is read by many threads or changed by one; copies of one
// value may be made and dropped on any threads at once (the share counts are atomic).

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/SharedText.h"

namespace moxel {

class CompactText {
  public:
    // The longest text held in the value itself.
    static constexpr size_t kInline = 15;
    // The greatest value mark() holds.
    static constexpr uint8_t kMarkMax = 3;

    CompactText() noexcept { setEmpty(0); }
    CompactText(std::string_view text) { make(text, 0); }
    CompactText(const std::string& text) : CompactText(std::string_view(text)) {}
    CompactText(const char* text) : CompactText(std::string_view(text)) {}
    // Takes a share of the text's record: no copy of its bytes, no lock.
    CompactText(const SharedText& text);
    CompactText(const CompactText& other) noexcept { copyFrom(other); }
    CompactText(CompactText&& other) noexcept { moveFrom(other); }
    ~CompactText() { release(); }

    // The text naming the entry: held in a block with the entry's id and icon, whatever its
    // length. Copies share the block. Throws std::length_error past 4 GiB.
    static CompactText naming(std::string_view text, int64_t entryId, int64_t icon);

    CompactText& operator=(const CompactText& other) {
        if (this != &other) {
            if (way() == kNamed || other.way() == kNamed)
                return assignNamed(other.view());
            const uint8_t kept = mark();
            release();
            copyFrom(other);
            setMark(kept);
        }
        return *this;
    }
    CompactText& operator=(CompactText&& other) {
        if (this != &other) {
            if (way() == kNamed || other.way() == kNamed)
                return assignNamed(other.view());
            const uint8_t kept = mark();
            release();
            moveFrom(other);
            setMark(kept);
        }
        return *this;
    }
    // Becomes a copy of the other, its mark and the entry it names included.
    void takeWhole(const CompactText& other) noexcept {
        if (this != &other) {
            CompactText copy(other);
            release();
            moveFrom(copy);
        }
    }
    // The text may be a view of this value's own bytes.
    CompactText& operator=(std::string_view text) { return *this = CompactText(text); }
    CompactText& operator=(const std::string& text) { return *this = std::string_view(text); }
    CompactText& operator=(const char* text) { return *this = std::string_view(text); }
    CompactText& operator=(const SharedText& text) { return *this = CompactText(text); }

    std::string_view view() const noexcept {
        switch (way()) {
            case kInline_:
                return {reinterpret_cast<const char*>(bytes_), inlineSize()};
            case kOwned:
                return {bytesOf(block()), heldSize()};
            case kNamed:
                return {bytesOf(named()), heldSize()};
            default:
                return shared()->view();
        }
    }
    operator std::string_view() const noexcept { return view(); }
    // A copy; made where a caller needs a std::string, never per cell of a sort or a draw.
    std::string str() const { return std::string(view()); }
    const char* data() const noexcept { return view().data(); }
    size_t size() const noexcept { return way() == kInline_ ? inlineSize() : heldSize(); }
    size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    void clear() noexcept { *this = CompactText(); }

    // The holder's two bits (0..kMarkMax).
    uint8_t mark() const noexcept { return static_cast<uint8_t>(meta() >> kMarkShift); }
    void setMark(uint8_t mark) noexcept {
        bytes_[kMeta] =
            static_cast<unsigned char>((meta() & ~kMarkBits) | ((mark & kMarkMax) << kMarkShift));
    }

    // The entry a named text names; 0 for any other text.
    int64_t entryId() const noexcept { return way() == kNamed ? named()->entryId : 0; }
    int64_t entryIcon() const noexcept { return way() == kNamed ? named()->icon : 0; }

    // Whether the text is held inline, in a block of its own, as a share of a SharedText, or
    // named with its entry; for tests and for the benchmark that counts a row's bytes.
    enum class Held { kInline, kOwned, kShared, kNamed };
    Held held() const noexcept {
        switch (way()) {
            case kInline_:
                return Held::kInline;
            case kOwned:
                return Held::kOwned;
            case kNamed:
                return Held::kNamed;
            default:
                return Held::kShared;
        }
    }
    // Bytes of the heap the owned or named block takes (0 held otherwise), as the allocator is
    // asked.
    size_t blockBytes() const noexcept {
        return way() == kOwned   ? kBlockHead + heldSize()
               : way() == kNamed ? kNamedHead + heldSize()
                                 : 0;
    }
    // Whether both hold the same block or record: a share, not a copy.
    bool sharesWith(const CompactText& other) const noexcept {
        return way() != kInline_ && way() == other.way() && pointer() == other.pointer();
    }

    friend bool operator==(const CompactText& a, const CompactText& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const CompactText& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const CompactText& a, const std::string& b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend bool operator==(const CompactText& a, const char* b) noexcept {
        return a.view() == std::string_view(b);
    }
    // Byte order, as std::string's.
    friend std::strong_ordering operator<=>(const CompactText& a, const CompactText& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const CompactText& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const CompactText& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const CompactText& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

  private:
    // An owned text: its bytes follow the count of its shares; the last share to go frees it.
    struct Block {
        std::atomic<uint32_t> shares;
    };
    static constexpr size_t kBlockHead = sizeof(Block);
    static const char* bytesOf(const Block* block) noexcept {
        return reinterpret_cast<const char*>(block) + kBlockHead;
    }
    // A named text: its share count first, as an owned block's, then the entry.
    struct NamedBlock {
        Block head;
        int64_t entryId;
        int64_t icon;
    };
    static constexpr size_t kNamedHead = sizeof(NamedBlock);
    static const char* bytesOf(const NamedBlock* block) noexcept {
        return reinterpret_cast<const char*>(block) + kNamedHead;
    }

    // Byte 15: the size of an inline text (bits 0-3), the way it is held (bits 4-5), the
    // holder's mark (bits 6-7). Held otherwise, bytes 0-7 are the block or the SharedText and
    // bytes 8-11 the size.
    static constexpr size_t kMeta = 15;
    static constexpr unsigned kWayShift = 4;
    static constexpr unsigned kMarkShift = 6;
    static constexpr unsigned kMarkBits = 0xC0;
    static constexpr unsigned kSizeBits = 0x0F;
    enum Way : uint8_t { kInline_ = 0, kOwned = 1, kShared = 2, kNamed = 3 };

    uint8_t meta() const noexcept { return bytes_[kMeta]; }
    Way way() const noexcept { return static_cast<Way>((meta() >> kWayShift) & 3); }
    size_t inlineSize() const noexcept { return meta() & kSizeBits; }
    size_t heldSize() const noexcept {
        uint32_t size;
        std::memcpy(&size, bytes_ + 8, sizeof size);
        return size;
    }
    void* pointer() const noexcept {
        void* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    Block* block() const noexcept { return static_cast<Block*>(pointer()); }
    NamedBlock* named() const noexcept { return static_cast<NamedBlock*>(pointer()); }
    SharedText* shared() noexcept { return std::launder(reinterpret_cast<SharedText*>(bytes_)); }
    const SharedText* shared() const noexcept {
        return std::launder(reinterpret_cast<const SharedText*>(bytes_));
    }
    void setMeta(Way way, size_t inlineSize, uint8_t mark) noexcept {
        bytes_[kMeta] = static_cast<unsigned char>(inlineSize | (way << kWayShift) |
                                                   ((mark & kMarkMax) << kMarkShift));
    }
    void setEmpty(uint8_t mark) noexcept {
        std::memset(bytes_, 0, sizeof bytes_);
        setMeta(kInline_, 0, mark);
    }
    void setHeldSize(size_t size) noexcept {
        const auto held = static_cast<uint32_t>(size);
        std::memcpy(bytes_ + 8, &held, sizeof held);
    }

    // REQUIRES: the value holds nothing. Throws std::length_error past 4 GiB.
    void make(std::string_view text, uint8_t mark);
    void copyFrom(const CompactText& other) noexcept;
    // Leaves the other value empty, its mark kept.
    void moveFrom(CompactText& other) noexcept;
    void release() noexcept;
    // Takes the text, keeping the mark and, when this text is named, the entry it names.
    CompactText& assignNamed(std::string_view text);

    alignas(8) unsigned char bytes_[16];
};

static_assert(sizeof(CompactText) == 16);

std::ostream& operator<<(std::ostream& out, const CompactText& text);

}  // namespace moxel

template <>
struct std::hash<moxel::CompactText> {
    size_t operator()(const moxel::CompactText& text) const noexcept {
        return std::hash<std::string_view>{}(text.view());
    }
};
