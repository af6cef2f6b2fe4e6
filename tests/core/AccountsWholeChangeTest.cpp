// An account and its opening-balance transaction are stored together or not at all.

#include <gtest/gtest.h>

#include "AccessRights.h"
#include "ModelStore.h"
#include "SwitchUserOnChange.h"

namespace moxel {
namespace {

using test::SwitchUserOnChange;

class AccountsWholeChangeTest : public ::testing::Test {
  protected:
    AccountsWholeChangeTest() {
        switcher = std::make_shared<SwitchUserOnChange>(m.store);
        m.store->registerInterface(9999, switcher);  // told after the model's collections
    }

    // A balance other than zero makes add store an opening transaction beside the account. Returns
    // what add returns: the new account's id, or 0 when it is refused.
    int64_t addWithBalance(const std::string& name, double balance) {
        Account a = test::ModelStore::account(name);
        a.openingBalance = balance;
        a.openingText = "Opening balance";
        return m.accounts->add(a);
    }
    // A user who may do everything but the one right on the one directory.
    User userWithout(int64_t id, int64_t permission, uint32_t right) {
        // The first five places of the row are rights, and a set bit in the mask clears the place
        // of the same index: a mask of 4 has only bit 2 set, so the row becomes 1, 1, 0, 1, 1. A
        // mask with several bits would take away several rights.
        AccessRow row{1, 1, 1, 1, 1, 0, 0, 0};
        for (int bit = 0; bit < 5; ++bit) {
            if (right & (1u << bit))
                row[bit] = 0;
        }
        return m.storedUser(id, permission, row);
    }

    test::ModelStore m;
    std::shared_ptr<SwitchUserOnChange> switcher;
};

// The user lacks the transaction right from the start, so add has to notice this before it stores
// the account. An unchanged version count shows that nothing was written and then taken back.
TEST_F(AccountsWholeChangeTest, AddRefusedBeforeAnythingIsWritten) {
    m.logIn(userWithout(500, Permission::kTransactions, kAccessCreate));
    const size_t before = m.versionCount();
    Account a = test::ModelStore::account("Bank");
    a.openingBalance = 100.0;
    EXPECT_EQ(m.accounts->add(a), 0);
    EXPECT_EQ(m.versionCount(), before);
    EXPECT_EQ(a.openingTransactionId, 0);
    // Without a balance the transaction right does not matter.
    a.openingBalance = 0.0;
    // Same user and same account object, so the earlier refusal can only have come from the
    // balance.
    EXPECT_NE(m.accounts->add(a), 0);
}

// Here the right is lost halfway: the switch is armed for the account's own change, so the account
// is already stored when its transaction is refused. The add must then clean up after itself.
TEST_F(AccountsWholeChangeTest, AddWhoseTransactionIsRefusedTakesTheAccountBack) {
    switcher->arm(EntryType::kAccount, userWithout(500, Permission::kTransactions, kAccessCreate));
    m.store->beginAction(kActionAdd);
    Account a = test::ModelStore::account("Bank");
    a.openingBalance = 100.0;
    EXPECT_EQ(m.accounts->add(a), 0);
    EXPECT_EQ(a.openingTransactionId, 0);
    EXPECT_TRUE(m.accounts->List().empty());
    // Taking back does not erase history: versions of the account may stay in the store, but the
    // entry they belong to must read as removed.
    for (const auto& [key, block] : m.store->versions) {
        if (block->entryType != EntryType::kAccount)
            continue;
        EXPECT_EQ(m.store->getEntry(EntryType::kAccount, block->entryId)->status, Status::kRemoved);
    }
    // Neither direction may bring the refused account back, although the action still counts as
    // one that can be undone and redone.
    EXPECT_EQ(m.store->undo(), 1);
    EXPECT_TRUE(m.accounts->List().empty());
    EXPECT_EQ(m.store->redo(), 1);
    EXPECT_TRUE(m.accounts->List().empty());
}

// One case of a refused update, starting from a balance of 100. A new balance of 20 changes the
// opening transaction, while 0 takes it away and so needs the delete right instead of the edit
// right.
struct RefusedUpdate {
    const char* what;
    int64_t permission;
    uint32_t right;
    double newBalance;
};

class RefusedUpdateTest : public AccountsWholeChangeTest,
                          public ::testing::WithParamInterface<RefusedUpdate> {};

// The account is added before the restricted user logs in, so only the update meets the missing
// right. Both the comment and the balance change, yet neither may be stored.
TEST_P(RefusedUpdateTest, ChecksComeFirst) {
    const auto& c = GetParam();
    const int64_t id = addWithBalance("Bank", 100.0);
    m.logIn(userWithout(500, c.permission, c.right));
    const size_t before = m.versionCount();
    Account a = m.accounts->GetAccount(id);
    a.openingBalance = c.newBalance;
    a.comment = "changed";
    EXPECT_FALSE(m.accounts->update(a)) << c.what;
    EXPECT_EQ(m.versionCount(), before) << c.what;
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 100.0);
}

// The account right is tried with both balances, so that its check is shown to precede the edit of
// the transaction as well as its removal.
INSTANTIATE_TEST_SUITE_P(
    Rights, RefusedUpdateTest,
    ::testing::Values(
        RefusedUpdate{"account edit", Permission::kAccounts, kAccessEdit, 20.0},
        RefusedUpdate{"transaction edit", Permission::kTransactions, kAccessEdit, 20.0},
        RefusedUpdate{"transaction delete", Permission::kTransactions, kAccessDelete, 0.0},
        RefusedUpdate{"account edit, balance gone", Permission::kAccounts, kAccessEdit, 0.0}));

// An update stores the transaction before the account. The switch is armed for the transaction's
// change, so the new balance of 20 is already written when the account is refused, and 100 has to
// be put back.
TEST_F(AccountsWholeChangeTest, UpdateWhoseAccountIsRefusedPutsTheTransactionBack) {
    const int64_t id = addWithBalance("Bank", 100.0);
    const int64_t other = addWithBalance("Other", 5.0);
    const int64_t opening = m.accounts->GetAccount(id).openingTransactionId;

    // A successful rename in the same action gives undo something real to take back, apart from
    // the refused change.
    m.store->beginAction(kActionEdit);
    Account renamed = m.accounts->GetAccount(other);
    renamed.accountName = "Renamed";
    ASSERT_TRUE(m.accounts->update(renamed));

    switcher->arm(EntryType::kTransaction, userWithout(500, Permission::kAccounts, kAccessEdit));
    Account a = m.accounts->GetAccount(id);
    a.openingBalance = 20.0;
    a.comment = "changed";
    EXPECT_FALSE(m.accounts->update(a));
    // The caller's object must also keep pointing to the transaction it had before.
    EXPECT_EQ(a.openingTransactionId, opening);
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 100.0);
    EXPECT_TRUE(m.accounts->GetAccount(id).comment.empty());

    // Undoing the action takes back the rename only; the refused change stays out.
    m.logIn(test::ModelStore::admin());
    EXPECT_EQ(m.store->undo(), 1);
    EXPECT_EQ(m.accounts->GetAccount(other).accountName, "Other");
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 100.0);
    EXPECT_EQ(m.store->redo(), 1);
    EXPECT_EQ(m.accounts->GetAccount(other).accountName, "Renamed");
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 100.0);
}

// The account starts without a balance, so the update has to create a transaction instead of
// editing one. After the refusal neither the caller's copy nor the stored account may refer to it,
// and the transaction itself must read as removed.
TEST_F(AccountsWholeChangeTest, UpdateWhoseNewTransactionIsKeptOutWhenTheAccountIsRefused) {
    Account plain = test::ModelStore::account("Cash");
    const int64_t id = m.accounts->add(plain);
    switcher->arm(EntryType::kTransaction, userWithout(500, Permission::kAccounts, kAccessEdit));
    Account a = m.accounts->GetAccount(id);
    a.openingBalance = 30.0;
    EXPECT_FALSE(m.accounts->update(a));
    EXPECT_EQ(a.openingTransactionId, 0);
    EXPECT_EQ(m.accounts->GetAccount(id).openingTransactionId, 0);
    for (const auto& [key, block] : m.store->versions) {
        if (block->entryType != EntryType::kTransaction)
            continue;
        EXPECT_EQ(m.transactions->get(block->entryId).status, Status::kRemoved);
    }
}

TEST_F(AccountsWholeChangeTest, SuccessfulAddIsUndoneWhole) {
    m.store->beginAction(kActionAdd);
    const int64_t id = addWithBalance("Bank", 100.0);
    // Taken before undo, because the transaction is looked up by this id once the account is
    // removed.
    const int64_t opening = m.accounts->GetAccount(id).openingTransactionId;
    EXPECT_EQ(m.store->undo(), 1);
    EXPECT_EQ(m.accounts->FindAccount(id)->status, Status::kRemoved);
    EXPECT_EQ(m.transactions->get(opening).status, Status::kRemoved);
    EXPECT_EQ(m.store->redo(), 1);
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 100.0);
}

}  // namespace
}  // namespace moxel
