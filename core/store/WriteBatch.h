#pragma once

// The parts of a change that spans several entries, for Storage::write to store whole or not at
// all: every part is checked and its versions built as the single write of that part would do,
// and only when every part is allowed is any of it stored, in the order given. A refused batch
// leaves nothing behind: no version, no pending change, no undo record.
//
// A part's rights may depend on an entry that an earlier part of the same batch adds (a
// transaction refers to its new account, a category to its new parent); they are tested against
// the stored state of every other entry, as it was before the batch. Each entry may stand in one
// part only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/Storage.h"

namespace moxel {

// Who a part of a WriteBatch is written for, and how.
struct WriteOptions {
    Storage::UserPtr user;  // the store's acting user when empty
    int64_t stamp = 0;      // an add's version stamp; 0 for a fresh one
    bool force = false;     // as for the single writes: the user's rights on the entry are not
                            // asked (those on access rows and tree places still are)
};

class WriteBatch {
  public:
    enum class Kind { kAdd, kUpdate, kRemove };
    struct Part {
        Kind kind = Kind::kAdd;
        const Storage::Entry* entry = nullptr;  // none for a removal
        EntryTypeCode type = 0;
        int64_t id = 0;
        WriteOptions options;
    };

    // REQUIRES: every entry handed in outlives the write of the batch.
    // Adds the entry under the id, which the caller takes from Storage::newId so that later parts
    // can refer to it.
    void add(const Storage::Entry& entry, int64_t id, WriteOptions options = {}) {
        parts_.push_back({Kind::kAdd, &entry, entry.typeCode(), id, std::move(options)});
    }
    // Stores the entry as Storage::updateEntry does, whole: a part that would lose a field for
    // want of rights refuses the batch.
    void update(const Storage::Entry& entry, WriteOptions options = {}) {
        parts_.push_back({Kind::kUpdate, &entry, entry.typeCode(), entry.id(), std::move(options)});
    }
    void remove(EntryTypeCode type, int64_t id, WriteOptions options = {}) {
        parts_.push_back({Kind::kRemove, nullptr, type, id, std::move(options)});
    }

    const std::vector<Part>& parts() const { return parts_; }

    // What a long write tells as it goes, and how it is stopped, from the writing thread: the
    // parts checked so far, then the parts stored. `stop`, seen set while the parts are checked,
    // ends the write with nothing stored (it returns false); seen once storing began, it ends
    // the write after the part being stored (it returns true, `stored` counting the parts
    // stored), which the caller may take back as a whole (VersionHistory::takeBackAction).
    struct Progress {
        std::atomic<size_t>* checked = nullptr;
        std::atomic<size_t>* stored = nullptr;
        const std::atomic<bool>* stop = nullptr;
    };
    void setProgress(const Progress& progress) { progress_ = progress; }
    const Progress& progress() const { return progress_; }

  private:
    std::vector<Part> parts_;
    Progress progress_;
};

}  // namespace moxel
