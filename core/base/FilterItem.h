#pragma once

// One condition of a filter and ordered lists of them: the filter bar's, a saved filter set's and
// a budget's. An item is a plain 16-byte value, kept and stored byte for byte:
//
//   item := value:i64 kind:i32 exclude:u8 exact:u8 reserved:u8[2]      (little-endian)
//   list := item*        (no count; a trailing piece shorter than 16 bytes is dropped on reading)
//
// The reserved bytes belong to whoever made the item: they are carried unchanged and never read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moxel {

// What a condition is about. Other kinds are kept in a list and ignored by the matching.
namespace FilterKind {
constexpr int32_t kAccount = 0;
constexpr int32_t kCategory = 1;
constexpr int32_t kFamilyMember = 2;
constexpr int32_t kPayee = 3;
constexpr int32_t kTag = 4;
constexpr int32_t kProject = 5;
constexpr int32_t kStatus = 6;           // value: -1 uncleared, 0 cleared, 1 reconciled
constexpr int32_t kFavourites = 7;       // value unused, 0
constexpr int32_t kTransactionType = 8;  // value: 0 expense, 1 income, 2 transfer
constexpr int32_t kLoanRepayment = 9;    // value unused, 0
}  // namespace FilterKind

struct FilterItem {
    static constexpr size_t kSize = 16;

    // An entry id or a code; 0 means any value.
    int64_t value = 0;
    int32_t kind = 0;
    // Non-zero: the transaction must not match the condition.
    uint8_t exclude = 0;
    // Non-zero: the value stands for itself only, not for its sub-entries.
    uint8_t exact = 0;
    std::array<uint8_t, 2> reserved{};

    FilterItem() = default;
    // The producers hand over the last four bytes as one word: exclude in the low byte, then
    // exact, then the two reserved bytes.
    FilterItem(int64_t value, int32_t kind, uint32_t flags = 0);

    // The last four bytes as that word.
    uint32_t flags() const;

    void appendTo(std::string& out) const;
    // REQUIRES: bytes.size() >= kSize; reads the first 16.
    static FilterItem decode(std::string_view bytes);

    friend bool operator==(const FilterItem&, const FilterItem&) = default;
};

// In insertion order; equal items are allowed. Copied by value wherever it is handed on.
using FilterList = std::vector<FilterItem>;

std::string encodeFilterList(const FilterList& list);
FilterList decodeFilterList(std::string_view bytes);

}  // namespace moxel
