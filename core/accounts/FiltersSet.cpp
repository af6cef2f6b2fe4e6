/*
 * Copies a filter set's members to and from a block's fields, after the Entry base has handled its
 * own part. Both methods must use the same field and encoding for a member, or it won't survive a
 * round trip.
 */
#include "accounts/FiltersSet.h"

namespace moxel {

void FiltersSet::read(const Storage::Block& block) {
    Entry::read(block);
    title = getField(block, Field::kName);
    comment = getField(block, FiltersSetField::kComment);
    iconValue = getInt64(block, Field::kIcon);
    flags = getRaw8(block, FiltersSetField::kFlags);
    filters = getFilterList(block, FiltersSetField::kFilters);
}

void FiltersSet::write(Storage::Block& block) const {
    Entry::write(block);
    setField(block, Field::kName, title);
    setField(block, FiltersSetField::kComment, comment);
    setInt64(block, Field::kIcon, iconValue);
    setRaw8(block, FiltersSetField::kFlags, flags);
    setFilterList(block, FiltersSetField::kFilters, filters);
}

}  // namespace moxel
