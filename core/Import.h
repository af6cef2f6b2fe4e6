#pragma once

// The import collection (collection id 1064), through which the importers find or make
// categories by their name paths. It owns no entry types.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Storage.h"

namespace moxel {

class Category;

class Import : public Storage::Interface {
  public:
    explicit Import(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}

    // Parent id -> the categories known under it: those found there first, then those an import
    // made, in the order made. Copies; lives as long as one import.
    std::map<int64_t, std::vector<std::shared_ptr<Category>>> childCache;
};

}  // namespace moxel
