/*
 * Checks how a register's running balances are worked out and how an account is reconciled up to a
 * day. The balance tests build row trees by hand and pass them to CalculateBalances, which writes
 * its results back into the same nodes. The reconcile tests store real transactions first and then
 * pass rows carrying their ids, so that a row's check mark decides the status its transaction ends
 * up with. Every test runs on the fixture's own store, currency and account, and some switch the
 * logged-in user to see how access rights limit reconcile.
 */
#include <gtest/gtest.h>

#include "CurrencyFixture.h"
#include "QueryStore.h"
#include "RowTestTools.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using test::childAt;
using test::QueryStore;
namespace C = RegisterCell;

const int32_t kToday = QueryStore::kToday;

class Reconciliation : public ::testing::Test {
  protected:
    // PlainFormatter is set so that the cell texts can be compared literally, as in "130.00" and
    // "100.0%".
    Reconciliation() {
        m.settings->formatter = std::make_shared<PlainFormatter>();
        currency = m.currency(2);
        account = m.addAccount("Account", currency);
    }

    // A transaction row of the list with its amount cell, as the row model fills it.
    static std::shared_ptr<Node> row(double amount, bool checked = true, int64_t id = 0) {
        // Id 0 stands for no stored transaction, which is enough for the balance tests; the
        // reconcile tests pass the id that put returned.
        auto r = std::make_shared<Node>(EntryType::kTransaction, id);
        r->numberCells[C::kAmount] = amount;
        // The node holds the inverse of the argument: 1 means left out of the balances.
        r->unchecked = checked ? 0 : 1;
        return r;
    }
    // Leaves the group's own cells unset; CalculateBalances fills in the sums.
    static std::shared_ptr<Node> group(std::initializer_list<std::shared_ptr<Node>> rows) {
        auto g = std::make_shared<Node>(RowKind::kDateGroup, 0);
        g->children.assign(rows.begin(), rows.end());
        return g;
    }

    int64_t put(double amount, int32_t day, uint8_t status = kStatusCleared) {
        // The sign picks the side: -3.0 becomes a movement of 3.0 out of the account, 10.0 one of
        // 10.0 into it. The other side is 0, and the stored amount is never negative.
        Transaction t = QueryStore::movement(amount < 0 ? account : 0, amount < 0 ? 0 : account,
                                             std::abs(amount), day);
        t.state.status = status;
        return m.put(t);
    }
    uint8_t statusOf(int64_t id) { return m.transactions->get(id).state.status; }

    QueryStore m;
    int64_t currency = 0, account = 0;
};

TEST_F(Reconciliation, RunningBalancesGroupSumsAndShares) {
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    // The root's balance cell is the starting balance, so the rows run 100 + 50 = 150, then 150 -
    // 20 = 130.
    root->numberCells[C::kBalance] = 100.0;
    auto in = row(50.0), out = row(-20.0), left = row(-5.0, false);
    root->children.push_back(group({in, out, left}));
    EXPECT_DOUBLE_EQ(m.accounts->CalculateBalances(root, currency), 130.0);
    EXPECT_DOUBLE_EQ(in->numberCells[C::kBalance], 150.0);
    EXPECT_DOUBLE_EQ(out->numberCells[C::kBalance], 130.0);
    // An unchecked row still gets a balance cell, but its -5 is not taken: it repeats the 130 of
    // the row before it.
    EXPECT_DOUBLE_EQ(left->numberCells[C::kBalance], 130.0);
    EXPECT_EQ(left->textCells[C::kBalance].text, "130.00");
    // The group sums its checked rows only: 50 - 20 = 30.
    EXPECT_DOUBLE_EQ(childAt(*root, 0).numberCells[C::kAmount], 30.0);
    // Shares are taken per direction: 50 is all of the money in and -20 all of the money out, so
    // both read 100.0% and neither is measured against the net 30.
    EXPECT_EQ(in->textCells[C::kShare].text, "100.0%");
    EXPECT_EQ(out->textCells[C::kShare].text, "100.0%");
    EXPECT_EQ(left->textCells[C::kShare].text, "0.0%");

    // An empty list gives the starting balance, 0 without one.
    EXPECT_DOUBLE_EQ(m.accounts->CalculateBalances(std::make_shared<Node>(0, 0), currency), 0.0);
}

TEST_F(Reconciliation, SplitRowsSumTheirMembersAndPassOnTheirCheck) {
    auto split = std::make_shared<Node>(EntryType::kSplit, 1);
    auto a = row(30.0), b = row(-10.0);
    split->children = {a, b};
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    root->children.push_back(group({split}));
    // The root has no balance cell here, so the run starts from 0: 30, then 30 - 10 = 20. The
    // split takes the balance after its last member.
    EXPECT_DOUBLE_EQ(m.accounts->CalculateBalances(root, currency), 20.0);
    EXPECT_DOUBLE_EQ(a->numberCells[C::kBalance], 30.0);
    EXPECT_DOUBLE_EQ(b->numberCells[C::kBalance], 20.0);
    EXPECT_DOUBLE_EQ(split->numberCells[C::kBalance], 20.0);
    EXPECT_DOUBLE_EQ(split->numberCells[C::kAmount], 20.0);
    EXPECT_EQ(a->textCells[C::kShare].text, "100.0%");
    EXPECT_EQ(b->textCells[C::kShare].text, "100.0%");

    // Only the header is unchecked; the calculation itself must pass the mark on to both members,
    // which drops them from the result.
    split->unchecked = 1;
    EXPECT_DOUBLE_EQ(m.accounts->CalculateBalances(root, currency), 0.0);
    EXPECT_EQ(a->unchecked, 1);
    EXPECT_EQ(b->unchecked, 1);
    EXPECT_DOUBLE_EQ(split->numberCells[C::kAmount], 20.0);  // still shows its members' sums
}

TEST_F(Reconciliation, ReconcileMovesDatesMarksRowsAndBooksTheAdjustment) {
    const int64_t checked = put(10.0, kToday - 5);
    const int64_t unchecked = put(-3.0, kToday - 4);
    const int64_t alreadyUncleared = put(-1.0, kToday - 4, kStatusUncleared);
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    root->children.push_back(group({row(10.0, true, checked), row(-3.0, false, unchecked),
                                    row(-1.0, false, alreadyUncleared)}));
    // The stamp is read before reconciling, so that a second store of this transaction would show
    // as a changed stamp.
    const int64_t untouched = m.transactions->get(alreadyUncleared).stamp();

    ASSERT_TRUE(m.accounts->reconcile(account, kToday + 3, root, Accounts::Adjustment::kBooked,
                                      -12.5, "Balance adjustment"));
    EXPECT_EQ(m.accounts->GetAccount(account).lastReconciled, DayTime(kToday, 0));  // cut to today
    EXPECT_EQ(statusOf(checked), kStatusReconciled);
    EXPECT_EQ(statusOf(unchecked), kStatusUncleared);
    EXPECT_EQ(m.transactions->get(alreadyUncleared).stamp(), untouched);  // not stored again
    // The other transactions lie four and five days back, so a query for today alone finds just
    // the adjustment, booked on the cut date.
    const auto rows = m.transactions->query(currency, kToday, kToday, {}, Transactions::Placement::kByDate);
    ASSERT_EQ(rows.size(), 1u);
    const Transaction& adjustment = *rows[0].entry;
    // A difference of -12.5 is money out: the account becomes the source, with the positive amount
    // 12.5.
    EXPECT_EQ(adjustment.sourceAccountId, account);
    EXPECT_DOUBLE_EQ(adjustment.sourceAmount, 12.5);
    EXPECT_EQ(adjustment.state.status, kStatusReconciled);
    EXPECT_EQ(adjustment.description, "Balance adjustment");

    // An earlier date never moves the date back; a positive difference is money in; one that
    // rounds to nothing books nothing.
    ASSERT_TRUE(m.accounts->reconcile(account, kToday - 10, nullptr, Accounts::Adjustment::kBooked,
                                      12.5, "In"));
    EXPECT_EQ(m.accounts->GetAccount(account).lastReconciled, DayTime(kToday, 0));
    // Counted after "In" was booked. At 2 decimals 0.004 rounds to 0.00, and the earlier day
    // leaves the account's date alone, so the next call succeeds without storing anything.
    const size_t before = m.versionCount();
    ASSERT_TRUE(m.accounts->reconcile(account, kToday - 10, nullptr, Accounts::Adjustment::kBooked,
                                      0.004, "Nothing"));
    EXPECT_EQ(m.versionCount(), before);
    size_t incomes = 0;
    // The range also holds the earlier transactions, among them the 10.0 that came into the same
    // account, so the description is needed to tell the booking apart.
    for (const auto& r : m.transactions->query(currency, kToday - 10, kToday, {}, Transactions::Placement::kByDate))
        incomes += r.entry->destinationAccountId == account && r.entry->description == "In";
    EXPECT_EQ(incomes, 1u);
}

TEST_F(Reconciliation, SubAccountTheUserCannotSeeKeepsItsDate) {
    Account hidden = QueryStore::account("Hidden", account);
    // The all-zero row on the account itself wins over the full kAll rights that user 700 gets
    // below. It must be set before the account is added.
    hidden.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    const int64_t hiddenId = m.accounts->add(hidden);
    const int64_t visible = m.addAccount("Visible", currency, account);
    const User user = m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1));
    m.logIn(user);
    // A sub-account without rights does not make the call fail; it is skipped, while the visible
    // one takes its parent's date.
    ASSERT_TRUE(
        m.accounts->reconcile(account, kToday - 1, nullptr, Accounts::Adjustment::kNone, 0.0, ""));
    // The dates are read back as the admin, because user 700 has no rights on the hidden account.
    m.logIn(QueryStore::admin());
    EXPECT_EQ(m.accounts->GetAccount(visible).lastReconciled, DayTime(kToday - 1, 0));
    EXPECT_EQ(m.accounts->GetAccount(hiddenId).lastReconciled, DayTime(0, 0));
}

// A user whose rights protect reconciled data may not un-clear a transaction of the period the
// reconciliation closes: the whole reconciliation is refused and nothing changes.
TEST_F(Reconciliation, RefusedReconciliationLeavesEverythingAsItWas) {
    const int64_t checked = put(10.0, kToday - 5);
    const int64_t unchecked = put(-3.0, kToday - 4);
    User clerk = m.storedUser(701, Permission::kAll, test::row(1, 1, 1, 1, 1));
    clerk.setAccessRow(Permission::kReconciliation, test::row(1, 1, 0, 0, 0));
    m.store->updateEntryAs(clerk, std::make_shared<User>(QueryStore::admin()), Storage::Rights::kChecked);
    m.logIn(clerk);
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    root->children.push_back(group({row(10.0, true, checked), row(-3.0, false, unchecked)}));
    // Taken after the clerk and both transactions are stored, so only a write by reconcile could
    // change the count.
    const size_t versions = m.versionCount();

    EXPECT_FALSE(m.accounts->reconcile(account, kToday, root, Accounts::Adjustment::kBooked, 5.0,
                                       "Adjustment"));
    EXPECT_EQ(m.versionCount(), versions);
    EXPECT_EQ(m.accounts->GetAccount(account).lastReconciled, DayTime(0, 0));
    // Marking this row reconciled would be allowed on its own, as the end of the test shows, yet
    // it stays cleared because the other row is refused.
    EXPECT_EQ(statusOf(checked), kStatusCleared);
    EXPECT_EQ(statusOf(unchecked), kStatusCleared);

    // With nothing to un-clear the same user reconciles.
    root->children.clear();
    root->children.push_back(group({row(10.0, true, checked)}));
    EXPECT_TRUE(m.accounts->reconcile(account, kToday, root, Accounts::Adjustment::kNone, 0.0, ""));
    EXPECT_EQ(statusOf(checked), kStatusReconciled);
}

}  // namespace
}  // namespace moxel
