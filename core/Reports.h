#pragma once

// The reports collection (collection id 1092). It owns no entry types; the report computations
// live here.

#include <memory>

#include "Storage.h"

namespace moxel {

class Reports : public Storage::Interface {
  public:
    explicit Reports(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}
};

}  // namespace moxel
