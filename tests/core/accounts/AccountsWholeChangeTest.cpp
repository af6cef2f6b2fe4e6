// An account and its opening-balance transaction are stored together or not at all.

#include <gtest/gtest.h>

#include "ModelStore.h"
#include "SwitchUserOnChange.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using test::SwitchUserOnChange;

// Gives each test a model whose logged-in user can be swapped in the middle of a change. The
// switcher is told of store changes and, once armed with an entry type and a user, logs that user
// in when such an entry is stored. A rights check made after the first write would therefore meet
// the wrong user and split the change.
class AccountsWholeChangeTest : public ::testing::Test {
  protected:
    AccountsWholeChangeTest() {
        switcher = std::make_shared<SwitchUserOnChange>(m.store);
        m.store->registerInterface(9999, switcher);  // told after the model's collections
    }

    // Returns the id unchecked; 0 would mean that the add was refused.
    int64_t addWithBalance(const std::string& name, double balance) {
        Account a = test::ModelStore::account(name);
        a.openingBalance = balance;
        a.openingText = "Opening balance";
        return m.accounts->add(a);
    }
    // A user who may do everything but the one right on the one directory.
    User userWithout(int64_t id, int64_t permission, uint32_t right) {
        AccessRow row{1, 1, 1, 1, 1, 0, 0, 0};
        // Bit n of right clears row[n]: a right with the value 2 clears row[1] and leaves the
        // other four set.
        for (int bit = 0; bit < 5; ++bit) {
            if (right & (1u << bit))
                row[bit] = 0;
        }
        return m.storedUser(id, permission, row);
    }

    test::ModelStore m;
    std::shared_ptr<SwitchUserOnChange> switcher;
};

TEST_F(AccountsWholeChangeTest, AddRefusedBeforeAnythingIsWritten) {
    m.logIn(userWithout(500, Permission::kTransactions, kAccessCreate));
    const size_t before = m.versionCount();
    Account a = test::ModelStore::account("Bank");
    a.openingBalance = 100.0;
    // The user may create accounts but not transactions, and the balance needs one, so the account
    // is refused along with it.
    EXPECT_EQ(m.accounts->add(a), 0);
    EXPECT_EQ(m.versionCount(), before);
    EXPECT_EQ(a.openingTransactionId, 0);
    // Without a balance the transaction right does not matter.
    a.openingBalance = 0.0;
    EXPECT_NE(m.accounts->add(a), 0);
}

// The opening transaction refers to the new account, whose own rows may keep others from
// creating in it: asked with the account in place, before either is stored.
TEST_F(AccountsWholeChangeTest, AddRefusedByTheNewAccountsOwnRowsStoresNothing) {
    m.logIn(m.storedUser(500, Permission::kAll, test::row(1, 1, 1, 1, 1)));
    m.store->beginAction(kActionAdd);
    // Taken after beginAction, so that whatever starting the action changes does not count as a
    // difference.
    const test::TestStore::Trail before = m.trail();
    Account a = test::ModelStore::account("Bank");
    a.openingBalance = 100.0;
    // The row under id 0 applies to users without a row of their own, and its second value is the
    // create right. The user may create transactions in general, so only this row can refuse.
    a.setAccessRow(0, test::row(1, 0, 1, 1, 1));
    EXPECT_EQ(m.accounts->add(a), 0);
    EXPECT_EQ(a.openingTransactionId, 0);
    EXPECT_TRUE(m.trail() == before);
    // The user's own row lets it create.
    a.setAccessRow(500, test::row(1, 1, 1, 1, 1));
    EXPECT_NE(m.accounts->add(a), 0);
}

// Everything is asked before anything is stored, so rights that change while the parts are
// stored cannot split the change.
TEST_F(AccountsWholeChangeTest, AddIsDecidedBeforeAnythingIsStored) {
    // The account is stored first, and that switches to a user who may not create transactions.
    // The add still has to finish, as it was decided under the earlier user.
    switcher->arm(EntryType::kAccount, userWithout(500, Permission::kTransactions, kAccessCreate));
    m.store->beginAction(kActionAdd);
    Account a = test::ModelStore::account("Bank");
    a.openingBalance = 100.0;
    const int64_t id = m.accounts->add(a);
    ASSERT_NE(id, 0);
    const int64_t opening = m.accounts->GetAccount(id).openingTransactionId;
    EXPECT_EQ(m.transactions->get(opening).destinationAccountId, id);
    // The switch left the restricted user logged in, so the admin returns before the undo.
    m.logIn(test::ModelStore::admin());
    // One undo takes back both entries, since they were stored within the same action.
    EXPECT_EQ(m.store->undo(), 1);
    EXPECT_TRUE(m.accounts->list().empty());
    EXPECT_EQ(m.transactions->get(opening).status(), Status::kRemoved);
}

// One refused change: the right taken from the user and the balance asked for. A balance of 20
// edits the opening transaction, while 0 removes it and so needs the delete right instead.
struct RefusedUpdate {
    const char* what;
    int64_t permission;
    uint32_t right;
    double newBalance;
};

class RefusedUpdateTest : public AccountsWholeChangeTest,
                          public ::testing::WithParamInterface<RefusedUpdate> {};

TEST_P(RefusedUpdateTest, ChecksComeFirst) {
    const auto& c = GetParam();
    const int64_t id = addWithBalance("Bank", 100.0);
    m.logIn(userWithout(500, c.permission, c.right));
    const test::TestStore::Trail before = m.trail();
    Account a = m.accounts->GetAccount(id);
    a.openingBalance = c.newBalance;
    // Changes the account itself too, so that both entries have something to store and a partial
    // write would show in the trail.
    a.comment = "changed";
    EXPECT_FALSE(m.accounts->update(a)) << c.what;
    EXPECT_TRUE(m.trail() == before) << c.what;
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 100.0);
}

// In the last case the transaction could be removed but the account may not be edited, so the
// removal must not go ahead on its own.
INSTANTIATE_TEST_SUITE_P(
    Rights, RefusedUpdateTest,
    ::testing::Values(
        RefusedUpdate{"account edit", Permission::kAccounts, kAccessEdit, 20.0},
        RefusedUpdate{"transaction edit", Permission::kTransactions, kAccessEdit, 20.0},
        RefusedUpdate{"transaction delete", Permission::kTransactions, kAccessDelete, 0.0},
        RefusedUpdate{"account edit, balance gone", Permission::kAccounts, kAccessEdit, 0.0}));

TEST_F(AccountsWholeChangeTest, UpdateIsDecidedBeforeAnythingIsStored) {
    const int64_t id = addWithBalance("Bank", 100.0);
    const int64_t opening = m.accounts->GetAccount(id).openingTransactionId;

    m.store->beginAction(kActionEdit);
    // The switch comes as soon as the transaction is stored, and the new user may not edit
    // accounts; asking for that right only then would leave the new balance with the old comment.
    switcher->arm(EntryType::kTransaction, userWithout(500, Permission::kAccounts, kAccessEdit));
    Account a = m.accounts->GetAccount(id);
    a.openingBalance = 20.0;
    a.comment = "changed";
    EXPECT_TRUE(m.accounts->update(a));
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 20.0);
    EXPECT_EQ(m.accounts->GetAccount(id).comment, "changed");

    m.logIn(test::ModelStore::admin());
    EXPECT_EQ(m.store->undo(), 1);
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 100.0);
    EXPECT_TRUE(m.accounts->GetAccount(id).comment.empty());
    EXPECT_EQ(m.transactions->get(opening).destinationAmount, 100.0);
}

TEST_F(AccountsWholeChangeTest, UpdateRefusedStoresNoNewTransaction) {
    Account plain = test::ModelStore::account("Cash");
    const int64_t id = m.accounts->add(plain);
    m.logIn(userWithout(500, Permission::kAccounts, kAccessEdit));
    const test::TestStore::Trail before = m.trail();
    Account a = m.accounts->GetAccount(id);
    // The account has no opening transaction yet, so this update would have to create one before
    // the account could name it.
    a.openingBalance = 30.0;
    EXPECT_FALSE(m.accounts->update(a));
    // On refusal the caller's object must not be left naming a transaction that was never stored.
    EXPECT_EQ(a.openingTransactionId, 0);
    EXPECT_EQ(m.accounts->GetAccount(id).openingTransactionId, 0);
    EXPECT_TRUE(m.trail() == before);
    // Counts entries of the type whatever their status, so a transaction created and then removed
    // again would show up here.
    EXPECT_EQ(m.store->entries().count(EntryType::kTransaction), 0u);
}

TEST_F(AccountsWholeChangeTest, SuccessfulAddIsUndoneWhole) {
    m.store->beginAction(kActionAdd);
    const int64_t id = addWithBalance("Bank", 100.0);
    const int64_t opening = m.accounts->GetAccount(id).openingTransactionId;
    EXPECT_EQ(m.store->undo(), 1);
    EXPECT_EQ(m.accounts->FindAccount(id)->status(), Status::kRemoved);
    EXPECT_EQ(m.transactions->get(opening).status(), Status::kRemoved);
    EXPECT_EQ(m.store->redo(), 1);
    // The balance can only read 100 again if the redo restored the transaction along with the
    // account.
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 100.0);
}

}  // namespace
}  // namespace moxel
