#include "book/HeldBody.h"

#include <memory>

namespace moxel {

HeldBody::HeldBody(const Storage& store, const Storage::Block* replacement,
                   const format::Parallelism& parallelism)
    : body_(parallelism) {
    const Storage::VersionMap& versions = store.versions();
    kept_.reserve(versions.size());
    body_.reserve(versions.size());
    for (const auto& [key, block] : versions) {
        if (block->hidden())
            continue;
        if (replacement && key == replacement->key())
            kept_.push_back(std::make_shared<const Storage::Block>(*replacement));
        else
            kept_.push_back(block);
        body_.add(*kept_.back());
    }
}

}  // namespace moxel
