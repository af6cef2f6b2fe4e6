#pragma once

// The body of a book as its store holds it at one moment, the versions held by the body itself:
// a save takes it under the store's read lock in a few milliseconds and deflates and writes it
// without the lock, while the store goes on changing. The bytes of a stored version never change
// (a change stores a new version); only its hidden mark is set in place, and that is read here,
// under the lock.

#include <vector>

#include "format/BlockBody.h"
#include "format/BulkMemory.h"
#include "store/Storage.h"

namespace moxel {

class HeldBody {
  public:
    // Every version of `store` that is not hidden, in ascending key order. REQUIRES: the caller
    // holds the store's read lock.
    HeldBody(const Storage& store, const format::Parallelism& parallelism);
    ~HeldBody();
    HeldBody(const HeldBody&) = delete;
    HeldBody& operator=(const HeldBody&) = delete;

    const format::BlockBody& body() const { return body_; }

  private:
    // What body_ points into, by stretch; mapped on their own, as body_'s lists.
    using Kept = std::vector<Storage::BlockPtr, BulkAllocator<Storage::BlockPtr>>;
    std::vector<Kept> kept_;
    format::BlockBody body_;
};

}  // namespace moxel
