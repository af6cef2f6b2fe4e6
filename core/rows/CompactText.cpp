/*
 * The constructors and naming() choose how a text is held and write that into the value's 16 raw
 * bytes; copyFrom(), moveFrom() and release() then branch on it. The first two overwrite their
 * target's bytes unread, so a value that holds something must be released before them. release()
 * leaves the old bytes in place, so a value that lives on must be refilled at once.
 */
#include "rows/CompactText.h"

#include <cstdlib>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace moxel {

namespace {
// A text held apart keeps its size in 32 bits.
void checkHeldSize(size_t size) {
    if (size > std::numeric_limits<uint32_t>::max())
        throw std::length_error("a cell text past 4 GiB");
}
}  // namespace

CompactText::CompactText(const SharedText& text) {
    if (text.size() <= kInline) {
        make(text.view(), 0);
        return;
    }
    checkHeldSize(text.size());
    std::memset(bytes_, 0, sizeof bytes_);
    // A live object now stands in these bytes, so its destructor must run before they are reused.
    new (bytes_) SharedText(text);
    setHeldSize(text.size());
    setMeta(kShared, 0, 0);
}

void CompactText::make(std::string_view text, uint8_t mark) {
    std::memset(bytes_, 0, sizeof bytes_);
    if (text.size() <= kInline) {
        // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
        if (!text.empty())
            std::memcpy(bytes_, text.data(), text.size());
        setMeta(kInline_, text.size(), mark);
        return;
    }
    checkHeldSize(text.size());
    void* at = std::malloc(kBlockHead + text.size());
    if (!at)
        throw std::bad_alloc();
    Block* block = new (at) Block{1};
    std::memcpy(const_cast<char*>(bytesOf(block)), text.data(), text.size());
    std::memcpy(bytes_, &block, sizeof block);
    setHeldSize(text.size());
    // For a 20-byte text with mark 1, byte 15 becomes 0x50: way 1, mark 1, size bits 0, as the 20
    // stands in bytes 8-11.
    setMeta(kOwned, 0, mark);
}

CompactText CompactText::naming(std::string_view text, int64_t entryId, int64_t icon) {
    checkHeldSize(text.size());
    void* at = std::malloc(kNamedHead + text.size());
    if (!at)
        throw std::bad_alloc();
    NamedBlock* block = new (at) NamedBlock{{1}, entryId, icon};
    if (!text.empty())
        std::memcpy(const_cast<char*>(bytesOf(block)), text.data(), text.size());
    CompactText made;
    std::memcpy(made.bytes_, &block, sizeof block);
    made.setHeldSize(text.size());
    made.setMeta(kNamed, 0, 0);
    return made;
}

CompactText& CompactText::assignNamed(std::string_view text) {
    // Made before this text lets go of its own: the text may be a view of it.
    CompactText made = way() == kNamed ? naming(text, entryId(), entryIcon()) : CompactText(text);
    // moveFrom() overwrites byte 15, so the mark is saved here and put back after.
    const uint8_t kept = mark();
    release();
    moveFrom(made);
    setMark(kept);
    return *this;
}

void CompactText::copyFrom(const CompactText& other) noexcept {
    switch (other.way()) {
        case kInline_:
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            return;
        case kOwned:
        case kNamed:
            // Relaxed order is enough: the other value keeps its own share, so the count cannot
            // reach zero meanwhile.
            other.block()->shares.fetch_add(1, std::memory_order_relaxed);
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            return;
        case kShared:
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            // The raw copy brought the size and mark; the copy constructor then takes a share of
            // its own.
            new (bytes_) SharedText(*other.shared());
            return;
    }
}

void CompactText::moveFrom(CompactText& other) noexcept {
    if (other.way() == kShared) {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        new (bytes_) SharedText(std::move(*other.shared()));
        other.shared()->~SharedText();
    } else {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    }
    // A block's share moves with its pointer, the count unchanged; were the pointer left here,
    // both values would release the same share.
    other.setEmpty(other.mark());
}

void CompactText::release() noexcept {
    switch (way()) {
        case kInline_:
            return;
        case kOwned:
        case kNamed: {
            // A named block's count is its head's: both are freed as one piece.
            Block* held = block();
            // The last share frees the block: what other shares wrote before they let go happens
            // before it.
            if (held->shares.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                void* piece = pointer();
                held->~Block();
                std::free(piece);
            }
            return;
        }
        case kShared:
            shared()->~SharedText();
            return;
    }
}

std::ostream& operator<<(std::ostream& out, const CompactText& text) {
    return out << text.view();
}

}  // namespace moxel
