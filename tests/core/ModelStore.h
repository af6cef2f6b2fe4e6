#pragma once

// A test store with the model's collections wired to each other and registered under their
// collection ids, over the test collection of TestStore.h.

#include <memory>

#include "TestStore.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "book/Users.h"
#include "rows/RowCells.h"
#include "store/Settings.h"
#include "store/User.h"
#include "transactions/ReconciliationLock.h"
#include "transactions/Scheduler.h"
#include "transactions/Splits.h"
#include "transactions/Transactions.h"

namespace moxel::test {

struct ModelStore : TestStore {
    ModelStore() {
        users = std::make_shared<Users>(store);
        settings = std::make_shared<Settings>(store);
        currencies = std::make_shared<Currencies>(store, settings);
        accounts = std::make_shared<Accounts>(store, currencies);
        categories = std::make_shared<Categories>(store, currencies);
        scheduler = std::make_shared<Scheduler>(store, accounts, currencies);
        lock = std::make_shared<const ReconciliationLock>(store, accounts);
        splits = std::make_shared<Splits>(store, lock);
        transactions = std::make_shared<Transactions>(
            store, Transactions::Collaborators{settings, currencies, accounts, categories, splits,
                                               scheduler, lock});
        accounts->wire(transactions, scheduler);
        categories->wire(transactions, scheduler);
        // Registered after the test collection, so these build their own entry types.
        store->registerInterface(CollectionId::kUsers, users);
        store->registerInterface(CollectionId::kSettings, settings);
        store->registerInterface(CollectionId::kAccounts, accounts);
        store->registerInterface(CollectionId::kCategories, categories);
        store->registerInterface(CollectionId::kCurrencies, currencies);
        store->registerInterface(CollectionId::kScheduler, scheduler);
        store->registerInterface(CollectionId::kTransactions, transactions);
        store->registerInterface(CollectionId::kSplits, splits);
        store->setCurrentUser(std::make_shared<User>(admin()));
    }

    static User admin() {
        User u;
        u.setId(FixedId::kAdministrator);
        return u;
    }

    // Stores a user with one rights row (and a parent user) as the built-in user; returns it.
    User storedUser(int64_t id, int64_t permission, AccessRow rights, int64_t parent = 0) {
        User u;
        u.setId(id);
        u.setParentId(parent);
        u.setAccessRow(permission, rights);
        store->addEntryAs(u, std::make_shared<User>(admin()), id, 0, Storage::Rights::kChecked);
        return u;
    }

    // Logs a copy of the user in.
    void logIn(const User& user) { store->setCurrentUser(std::make_shared<User>(user)); }

    static Account account(const std::string& name, int64_t parent = 0) {
        Account a;
        a.accountName = name;
        a.setParentId(parent);
        return a;
    }

    // Stores a currency with that many decimals; returns its id.
    int64_t currency(uint8_t decimals) {
        Currency c;
        c.options.decimals = decimals;
        return currencies->add(c);
    }

    // The collections the row cells are filled from.
    RowCells::Collections rowCollections() const {
        return {settings, currencies, accounts, categories};
    }

    // The number of stored versions.
    size_t versionCount() const { return store->versions().size(); }

    std::shared_ptr<Users> users;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<Accounts> accounts;
    std::shared_ptr<Categories> categories;
    std::shared_ptr<Currencies> currencies;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<const ReconciliationLock> lock;
    std::shared_ptr<Splits> splits;
    std::shared_ptr<Transactions> transactions;
};

}  // namespace moxel::test
