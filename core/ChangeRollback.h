#pragma once

// Takes back the writes of a change that spans several entries when one of its steps is refused,
// so that the change succeeds whole or leaves the books as they were.
//
// Versions are never edited in place, so taking a write back stores further versions: a version
// the change added is stored again revoked, a version it replaced is stored again as it was, each
// under its own key with a fresh stamp. These go out with the pending changes like any other, so
// every copy of the database ends the same. They land in the open undo record after the writes
// they take back, so undoing the surrounding action restores the versions from before it.

#include <map>
#include <vector>

#include "Storage.h"

namespace moxel {

class ChangeRollback {
  public:
    explicit ChangeRollback(Storage& store);
    ChangeRollback(const ChangeRollback&) = delete;
    ChangeRollback& operator=(const ChangeRollback&) = delete;

    // Remembers the entry's versions as they are now (none when it is not stored).
    // REQUIRES: called before this change writes the entry.
    void watch(EntryTypeCode type, int64_t id);
    // An entry that this change added; taking it back revokes every version it has.
    void watchAdded(EntryTypeCode type, int64_t id);

    // Puts every watched entry back as it was when watched, latest watched first.
    void rollback();

  private:
    struct Watched {
        EntryTypeCode type;
        int64_t id;
        std::map<int64_t, Storage::BlockPtr> before;
    };

    Storage& store_;
    std::vector<Watched> watched_;
};

}  // namespace moxel
