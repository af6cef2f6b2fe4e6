/*
 * Exercises the account collection together with the transactions that carry opening balances. An
 * account names its opening transaction by id, and the sign of the balance decides which side of
 * that transaction names the account. The tests add or change accounts through the collection,
 * then read back both entries and often the store's version count to see how much was written. The
 * rest covers parent chains and their loops, removal, exchange rates and the choice of the default
 * account.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ModelStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

class AccountsTest : public ::testing::Test {
  protected:
    // The parameter is already a copy of the test's account; asked is a second copy made before
    // the call, so comparing the two shows whether the collection wrote to its argument.
    int64_t add(Account a) {
        const Account asked = a;
        const int64_t id = m.accounts->add(a);
        EXPECT_NE(id, 0) << a.accountName;
        // What the caller handed in is left as it was (the opening transaction's id included).
        EXPECT_EQ(a.openingTransactionId, asked.openingTransactionId) << a.accountName;
        EXPECT_EQ(a.id(), asked.id()) << a.accountName;
        return id;
    }
    int64_t addWithBalance(double balance) {
        Account a = test::ModelStore::account("Bank");
        a.openingBalance = balance;
        a.openingDate = DayTime(19500, 1000);
        a.openingText = "Opening balance";
        return add(a);
    }
    // Goes through the stored account each time, so it follows the account to whichever
    // transaction it names now.
    Transaction openingOf(int64_t accountId) {
        return m.transactions->get(m.accounts->GetAccount(accountId).openingTransactionId);
    }
    // Starts from the account as stored now, so the update carries the current opening transaction
    // id. The result is returned unchecked because callers assert it themselves.
    bool setBalance(int64_t id, double balance) {
        Account a = m.accounts->GetAccount(id);
        a.openingBalance = balance;
        return m.accounts->update(a);
    }

    test::ModelStore m;
};

// The pointers to members let one test body check either side of the transaction: t.*c.side reads
// the destination for a positive balance and the source for a negative one.
struct OpeningCase {
    double balance;
    int64_t Transaction::*side;  // the account side that names the account
    double Transaction::*amount;
    // Amounts are stored without a sign, so -40 becomes 40 on the source side.
    double storedAmount;
};

class OpeningBalanceTest : public AccountsTest,
                           public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningBalanceTest, AddStoresTheAccountAndItsOpeningTransaction) {
    const auto& c = GetParam();
    const size_t before = m.versionCount();
    const int64_t id = addWithBalance(c.balance);
    // One version for the account and one for its transaction; the account is not written a second
    // time to take in the transaction's id.
    EXPECT_EQ(m.versionCount(), before + 2);

    const Account stored = m.accounts->GetAccount(id);
    ASSERT_NE(stored.openingTransactionId, 0);
    const Transaction t = m.transactions->get(stored.openingTransactionId);
    ASSERT_EQ(t.id(), stored.openingTransactionId);
    EXPECT_EQ(t.*c.side, id);
    EXPECT_EQ(t.*c.amount, c.storedAmount);
    // The sum equals the id only if the other side is 0, which checks both sides without knowing
    // which one is in use.
    EXPECT_EQ(t.sourceAccountId + t.destinationAccountId, id);  // no other side
    EXPECT_EQ(t.sourceAmount + t.destinationAmount, c.storedAmount);
    EXPECT_EQ(t.date, DayTime(19500, 1000));
    EXPECT_EQ(t.description, "Opening balance");
    EXPECT_EQ(t.state.status, kStatusCleared);
    EXPECT_EQ(t.quantity(), 1.0);
    // The sign comes back from the side: 40 on the source side reads as -40.
    EXPECT_EQ(stored.openingBalance, c.balance);

    // Changing the balance to the other sign moves the transaction to the other side.
    ASSERT_TRUE(setBalance(id, -2 * c.balance));
    const Transaction flipped = openingOf(id);
    // The existing transaction is changed in place rather than replaced by a new one.
    EXPECT_EQ(flipped.id(), t.id());
    EXPECT_EQ(flipped.sourceAccountId + flipped.destinationAccountId, id);
    EXPECT_EQ(flipped.*c.side, 0);
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, -2 * c.balance);
}

INSTANTIATE_TEST_SUITE_P(Sides, OpeningBalanceTest,
                         ::testing::Values(OpeningCase{150.0, &Transaction::destinationAccountId,
                                                       &Transaction::destinationAmount, 150.0},
                                           OpeningCase{-40.0, &Transaction::sourceAccountId,
                                                       &Transaction::sourceAmount, 40.0}));

TEST_F(AccountsTest, NoOpeningBalanceNoTransaction) {
    // NaN counts as no balance, just like 0. Reading back 0.0 also shows that the NaN was not
    // kept, since NaN compares unequal to everything.
    for (double none : {0.0, std::nan("")}) {
        const size_t before = m.versionCount();
        Account a = test::ModelStore::account("Cash");
        a.openingBalance = none;
        const int64_t id = add(a);
        EXPECT_EQ(m.versionCount(), before + 1);
        EXPECT_EQ(m.accounts->GetAccount(id).openingTransactionId, 0);
        EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 0.0);
    }
}

TEST_F(AccountsTest, ZeroBalanceRemovesTheTransactionAndABalanceBringsItBack) {
    const int64_t id = addWithBalance(150.0);
    const int64_t firstOpening = m.accounts->GetAccount(id).openingTransactionId;
    ASSERT_TRUE(setBalance(id, 0.0));
    EXPECT_EQ(m.transactions->get(firstOpening).status(), Status::kRemoved);
    // The account goes on naming the removed transaction, so the link is still there when a
    // balance returns.
    EXPECT_EQ(m.accounts->GetAccount(id).openingTransactionId, firstOpening);
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 0.0);
    // Setting 0 again has nothing left to remove.
    EXPECT_TRUE(setBalance(id, 0.0));

    // The very balance it had before: nothing about the removed transaction would differ, yet the
    // balance must show.
    ASSERT_TRUE(setBalance(id, 150.0));
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 150.0);
    EXPECT_EQ(openingOf(id).description, "Opening balance");
    ASSERT_TRUE(setBalance(id, 0.0));
    // The second round comes back with another amount, so the transaction differs in its amount as
    // well as in being removed.
    ASSERT_TRUE(setBalance(id, 200.0));
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 200.0);
}

TEST_F(AccountsTest, UpdateAddsAMissingOpeningTransaction) {
    const int64_t id = add(test::ModelStore::account("Cash"));
    Account a = m.accounts->GetAccount(id);
    a.openingBalance = 75.0;
    a.openingText = "Credit limit";
    ASSERT_TRUE(m.accounts->update(a));
    // Unlike add, update writes the new transaction's id into the caller's account, so that object
    // can be used for a further update.
    EXPECT_NE(a.openingTransactionId, 0);
    EXPECT_EQ(m.accounts->GetAccount(id).openingTransactionId, a.openingTransactionId);
    EXPECT_EQ(m.accounts->GetAccount(id).openingBalance, 75.0);
    // A transaction made by update takes its description from openingText, as one made by add
    // does.
    EXPECT_EQ(openingOf(id).description, "Credit limit");
}

TEST_F(AccountsTest, UpdateKeepsAnEditedDescription) {
    const int64_t id = addWithBalance(10.0);
    Transaction t = openingOf(id);
    t.description = "Carried over";
    // Edits the transaction directly, as a user changing its text would, without going through the
    // account.
    ASSERT_TRUE(m.store->updateEntry(t));
    Account a = m.accounts->GetAccount(id);
    a.openingBalance = 20.0;
    a.openingText = "Opening balance";
    ASSERT_TRUE(m.accounts->update(a));
    // The update brings its own openingText, but that is used only for a new transaction; on an
    // existing one the amount goes from 10 to 20 and the text stays.
    EXPECT_EQ(openingOf(id).description, "Carried over");
    EXPECT_EQ(openingOf(id).destinationAmount, 20.0);
}

TEST_F(AccountsTest, OpeningBalanceReadsTheAccountsSide) {
    const int64_t a = add(test::ModelStore::account("A"));
    const int64_t b = add(test::ModelStore::account("B"));
    Transaction transfer;
    transfer.sourceAccountId = a;
    // The two sides have different amounts on purpose, so a result of 30 or 25 tells which side
    // was read.
    transfer.sourceAmount = 30.0;
    transfer.destinationAccountId = b;
    transfer.destinationAmount = 25.0;
    const int64_t t = m.transactions->add(transfer);
    EXPECT_EQ(m.accounts->openingBalance(a, t), -30.0);
    EXPECT_EQ(m.accounts->openingBalance(b, t), 25.0);
    // An account on neither side, a transaction id of 0 and a removed transaction all give 0.0
    // instead of an error.
    EXPECT_EQ(m.accounts->openingBalance(999, t), 0.0);
    EXPECT_EQ(m.accounts->openingBalance(a, 0), 0.0);
    ASSERT_TRUE(m.transactions->remove(t));
    EXPECT_EQ(m.accounts->openingBalance(b, t), 0.0);
}

TEST_F(AccountsTest, CycleGuard) {
    const int64_t a = add(test::ModelStore::account("A"));
    const int64_t b = add(test::ModelStore::account("B", a));
    const int64_t child = add(test::ModelStore::account("Child", b));
    const int64_t grandchild = add(test::ModelStore::account("Grandchild", child));
    const int64_t other = add(test::ModelStore::account("Other"));

    // An account counts as its own ancestor, so this one check also refuses making an account its
    // own parent.
    EXPECT_TRUE(m.accounts->isAncestor(a, a));
    EXPECT_TRUE(m.accounts->isAncestor(a, child));
    EXPECT_FALSE(m.accounts->isAncestor(child, a));
    EXPECT_FALSE(m.accounts->isAncestor(other, child));

    const size_t before = m.versionCount();
    // B itself, its child and its grandchild would each close a loop, at a distance of zero, one
    // and two steps.
    for (int64_t parent : {b, child, grandchild}) {
        Account moved = m.accounts->GetAccount(b);
        moved.setParentId(parent);
        moved.openingBalance = 5.0;  // not stored either
        EXPECT_FALSE(m.accounts->update(moved)) << parent;
    }
    // The new balance of 5 would need a transaction, so an unchanged count shows that the parent
    // is checked before the balance is stored.
    EXPECT_EQ(m.versionCount(), before);

    // Spelling out int64_t{0} gives both list elements the same type, without which the loop would
    // not compile. A parent of 0 makes the account top-level.
    for (int64_t parent : {int64_t{0}, other}) {
        Account moved = m.accounts->GetAccount(b);
        moved.setParentId(parent);
        EXPECT_TRUE(m.accounts->update(moved)) << parent;
        EXPECT_EQ(m.accounts->FindAccount(b)->parentId(), parent);
    }
    // Only B was moved; Child and Grandchild follow because the path is built by climbing the
    // parents.
    EXPECT_EQ(m.accounts->path(grandchild, " > "), "Other > B > Child > Grandchild");
}

TEST_F(AccountsTest, LoopedParentsFromAnotherCopyEndTheWalks) {
    const int64_t a = add(test::ModelStore::account("A"));
    const int64_t b = add(test::ModelStore::account("B", a));
    Account looped = m.accounts->GetAccount(a);
    looped.setParentId(b);
    ASSERT_TRUE(m.store->updateEntry(looped));  // as a merged change can

    // 999 is not on the loop, so the climb from A can only end by noticing that it has come round.
    EXPECT_FALSE(m.accounts->isAncestor(999, a));
    EXPECT_TRUE(m.accounts->isAncestor(b, a));
    Account moved = m.accounts->GetAccount(b);
    moved.comment = "still looped";
    // Only the comment changes here, but the parent is checked on every update, and B's parent A
    // now lies below B.
    EXPECT_FALSE(m.accounts->update(moved));
    EXPECT_FALSE(m.accounts->path(a, "/").empty());
    moved.setParentId(0);  // breaking the loop is allowed
    EXPECT_TRUE(m.accounts->update(moved));
    // B is top-level now and A stays below it, so the relation holds in one direction only.
    EXPECT_FALSE(m.accounts->isAncestor(a, b));
}

TEST_F(AccountsTest, RemoveTakesTheAccountOnly) {
    const int64_t parent = addWithBalance(10.0);
    const int64_t child = add(test::ModelStore::account("Child", parent));
    const int64_t opening = m.accounts->GetAccount(parent).openingTransactionId;
    ASSERT_TRUE(m.accounts->remove(parent));
    // Neither the opening transaction nor the child goes with the account; the child keeps a
    // parent that is now removed.
    EXPECT_EQ(m.transactions->get(opening).status(), Status::kFull);
    EXPECT_EQ(m.accounts->FindAccount(child)->status(), Status::kFull);
    ASSERT_TRUE(m.accounts->FindAccount(parent));  // removed ones are found
    EXPECT_EQ(m.accounts->FindAccount(parent)->status(), Status::kRemoved);
    // The id exists but belongs to a transaction, and the lookup answers only for accounts.
    EXPECT_FALSE(m.accounts->FindAccount(opening));
    // An unknown id gives an empty account with id 0, where FindAccount gives a null pointer.
    EXPECT_EQ(m.accounts->GetAccount(12345).id(), 0);
}

TEST_F(AccountsTest, ExchangeRateBetweenTheAccountsCurrencies) {
    const int64_t euro = m.currency(2);
    const int64_t yen = m.currency(0);
    Account a = test::ModelStore::account("Euro A");
    a.currencyId = euro;
    Account b = test::ModelStore::account("Euro B");
    b.currencyId = euro;
    Account c = test::ModelStore::account("Yen");
    c.currencyId = yen;
    const int64_t ia = add(a), ib = add(b), ic = add(c);
    ASSERT_TRUE(m.currencies->setRate(euro, yen, 160.0, DayTime::today()));
    // Two different accounts in the same currency need no stored rate.
    EXPECT_EQ(m.accounts->exchangeRate(ia, ib), 1.0);
    // The rate is read in the direction it was set: 1 euro is 160 yen.
    EXPECT_EQ(m.accounts->exchangeRate(ia, ic), 160.0);
}

TEST_F(AccountsTest, CurrencyAndDefaultAccount) {
    EXPECT_EQ(m.accounts->defaultAccountId(), 0);
    Account euro = test::ModelStore::account("Euro");
    euro.currencyId = 100001;
    const int64_t first = add(euro);
    const int64_t second = add(test::ModelStore::account("Second"));
    EXPECT_EQ(m.accounts->currencyOf(first), 100001);
    EXPECT_EQ(m.accounts->currencyOf(777), 0);
    // Neither account exists, and the result is the neutral 1.0, so an amount multiplied by it
    // stays unchanged.
    EXPECT_EQ(m.accounts->exchangeRate(777, 778), 1.0);

    // With no usable default on the user, the first account stands in.
    EXPECT_EQ(m.accounts->defaultAccountId(), first);
    User user = test::ModelStore::admin();
    user.defaultAccount = second;
    m.logIn(user);
    EXPECT_EQ(m.accounts->defaultAccountId(), second);
    ASSERT_TRUE(m.accounts->remove(second));
    EXPECT_EQ(m.accounts->defaultAccountId(), second);  // removed, yet it names an account
    // This id names no account at all, not even a removed one, so the choice falls back to the
    // first account.
    user.defaultAccount = 4242;
    m.logIn(user);
    EXPECT_EQ(m.accounts->defaultAccountId(), first);
}

}  // namespace
}  // namespace moxel
