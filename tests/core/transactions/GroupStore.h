#pragma once

// A model store for the tests of split groups: an account, split headers and their member
// transactions stored as the built-in user, users short of one right, and a collection that can
// change the logged-in user in the middle of a change.

#include <memory>

#include "ModelStore.h"
#include "SwitchUserOnChange.h"
#include "store/AccessRights.h"

namespace moxel::test {

struct GroupStore : ModelStore {
    GroupStore() {
        switcher = std::make_shared<SwitchUserOnChange>(store);
        store->registerInterface(9999, switcher);  // told after the model's collections
        Account a = account("Cash");
        cash = accounts->add(a);
    }

    // A header stored as the built-in user; returns its id.
    int64_t header(DayTime date, const std::string& description = "Group") {
        Split s;
        s.description = description;
        s.date = date;
        s.accountId = cash;
        return store->addEntryAs(s, std::make_shared<User>(admin()), 0, 0, Storage::Rights::kChecked);
    }

    // A transaction of the group stored as the built-in user; returns its id.
    int64_t member(int64_t splitId, DayTime date, uint8_t status = kStatusCleared,
                   int64_t accountId = 0) {
        Transaction t;
        t.setSplitId(splitId);
        t.date = date;
        t.state.status = status;
        t.sourceAccountId = accountId != 0 ? accountId : cash;
        t.sourceAmount = 1.0;
        return store->addEntryAs(t, std::make_shared<User>(admin()), 0, 0, Storage::Rights::kChecked);
    }

    // A user who may do everything but the given rights on the one directory.
    User userWithout(int64_t id, int64_t permission, uint32_t rights) {
        AccessRow row{1, 1, 1, 1, 1, 0, 0, 0};
        for (int bit = 0; bit < 5; ++bit) {
            if (rights & (1u << bit))
                row[bit] = 0;
        }
        return storedUser(id, permission, row);
    }

    DayTime dateOf(int64_t id) const { return transactions->get(id).date; }
    uint8_t statusOf(int64_t id) const { return transactions->get(id).state.status; }

    std::shared_ptr<SwitchUserOnChange> switcher;
    int64_t cash = 0;
};

}  // namespace moxel::test
