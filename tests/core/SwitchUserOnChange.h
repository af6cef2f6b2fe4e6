#pragma once

// A collection that logs another user in as soon as the store reports a change of the watched
// type: the rights change between two writes of one change, which no check made beforehand can
// foresee. Register it after the model's collections so that it is told last.

#include <memory>

#include "store/Storage.h"
#include "store/User.h"

namespace moxel::test {

class SwitchUserOnChange : public Storage::Interface {
  public:
    using Interface::Interface;
    void arm(EntryTypeCode type, const User& next) {
        watched_ = type;
        next_ = std::make_shared<User>(next);
    }
    void onChanged(EntryTypeCode type, int64_t) override {
        if (!next_ || type != watched_)
            return;
        // In place: the store's write lock is held while it reports a change.
        *std::dynamic_pointer_cast<User>(storage_->currentUser()) = *next_;
        next_.reset();
    }

  private:
    EntryTypeCode watched_ = 0;
    std::shared_ptr<User> next_;
};

}  // namespace moxel::test
