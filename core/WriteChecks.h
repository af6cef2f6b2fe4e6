#pragma once

// Whether the store would take a write from its current user, asked before a change that spans
// several entries writes anything, so that a refusal of its second step is usually known before
// its first one is stored. These answer by the same rights tests as the store's write operations;
// the store stays the authority, so a change still checks every write's result.

#include "Storage.h"

namespace moxel {

// Storage::addEntry would add the entry.
bool mayAddEntry(const Storage& store, const Storage::Entry& entry);
// Storage::updateEntry would store the entry whole (adding it when its id is not stored yet).
bool mayUpdateEntry(const Storage& store, const Storage::Entry& entry);
// Storage::removeEntry would remove the entry.
bool mayRemoveEntry(const Storage& store, EntryTypeCode type, int64_t id);

}  // namespace moxel
