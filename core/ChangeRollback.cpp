/*
 * Snapshots the version maps of entries about to change and, on rollback, compares them with the
 * live maps, storing a further version wherever a block differs. Copying a map copies only
 * pointers, so a snapshot is cheap and an untouched version is recognised by its pointer.
 */
#include "ChangeRollback.h"

namespace moxel {

ChangeRollback::ChangeRollback(Storage& store) : store_(store) {}

void ChangeRollback::watch(EntryTypeCode type, int64_t id) {
    Watched w{type, id, {}};
    if (auto live = store_.getEntry(type, id))
        w.before = live->versions;
    watched_.push_back(std::move(w));
}

void ChangeRollback::watchAdded(EntryTypeCode type, int64_t id) {
    watched_.push_back(Watched{type, id, {}});
}

void ChangeRollback::rollback() {
    // Going backwards matters when an entry was watched twice: the earliest snapshot is applied
    // last and wins.
    for (auto w = watched_.rbegin(); w != watched_.rend(); ++w) {
        auto live = store_.getEntry(w->type, w->id);
        if (!live)
            continue;
        const auto now = live->versions;  // storing below changes the live entry's versions
        for (const auto& [key, block] : now) {
            auto prior = w->before.find(key);
            if (prior != w->before.end() && prior->second == block)
                continue;
            auto copy = std::make_shared<Storage::Block>(prior != w->before.end() ? *prior->second
                                                                                  : *block);
            if (prior == w->before.end())
                copy->mark = Mark::kRevoked;
            copy->hidden = false;
            copy->stamp = store_.newId();
            store_.storeBlock(copy, false);
        }
    }
    watched_.clear();
}

}  // namespace moxel
