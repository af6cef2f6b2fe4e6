#pragma once

// A saved filter set (entry type 59): a named, commented FilterList with an icon and a favourite
// mark. Stored attributes:
//
//   9     title:text
//   405   comment:text
//   6007  icon:i64
//   -1    flags := isFavourite:u8 spare:u8[7]   (read as 8 zero bytes unless exactly 8 long)
//   59    filters := FilterItem*

#include <array>
#include <cstdint>
#include <string>

#include "base/FilterItem.h"
#include "store/Storage.h"

namespace moxel {

namespace FiltersSetField {
constexpr int32_t kComment = 405;
constexpr int32_t kFlags = -1;
constexpr int32_t kFilters = 59;
}  // namespace FiltersSetField

class FiltersSet final : public Storage::Entry {
  public:
    static constexpr size_t kFavouriteByte = 0;  // index in flags; 1 = favourite

    FiltersSet() = default;
    // Holds the version; the store then reads the members from the composed content.
    explicit FiltersSet(const Storage::BlockPtr& block) { addVersion(block); }

    void read(const Storage::Block& block) override;
    void write(Storage::Block& block) const override;
    EntryTypeCode typeCode() const override { return EntryType::kFilterSet; }
    int64_t icon() const override { return iconValue; }
    std::string name() const override { return title; }

    std::string title;
    std::string comment;
    int64_t iconValue = 0;  // chosen in the image picker; 0 = none
    // Byte 0 marks a favourite; the other bytes are carried unchanged.
    std::array<uint8_t, 8> flags{};
    FilterList filters;
};

}  // namespace moxel
