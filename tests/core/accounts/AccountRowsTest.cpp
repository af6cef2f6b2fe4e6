/*
 * Checks the tree of account rows that BuildAccountRows makes and the amounts in its cells. The
 * tests add accounts and transactions to a store, log in another user where rights or row order
 * matter, build the tree and look rows up by account id. An account's own amounts are in its own
 * currency; a parent adds those of its children converted into its currency, and the root holds
 * totals in the user's default currency. The end day limits the period balances, while the plain
 * and the reconciled balance run to today.
 */
#include <gtest/gtest.h>

#include "QueryStore.h"
#include "RowTestTools.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using test::childAt;
using test::keysOf;
using test::QueryStore;
using test::RowKey;
namespace A = AccountCell;

const int32_t kToday = QueryStore::kToday;

// Accounts in the default currency (USD) and in EUR, converting at 1.5.
class AccountRows : public ::testing::Test {
  protected:
    AccountRows() {
        usd = m.currency(2);
        eur = m.currency(2);
        // One EUR is worth 1.5 USD from 1000 days ago on, so the recent amounts of the tests find
        // a rate.
        m.currencies->setRate(eur, usd, 1.5, kToday - 1000);
        User admin = QueryStore::admin();
        admin.defaultCurrency = usd;
        m.logIn(admin);
    }

    std::shared_ptr<Node> build(int32_t endDay = kToday, TotalRow overall = TotalRow::kLeftOut) {
        return m.accounts->BuildAccountRows(endDay, overall, Accounts::Balances::kComputed);
    }

    // The row of an account anywhere in the tree.
    static const Node* find(const Node& row, int64_t id) {
        // Searches depth first below the given row and never tests that row itself. The kind is
        // compared as well as the id because the tree also holds rows that are no accounts, such
        // as the overall row. The result points into the tree, so the root must outlive it.
        for (const auto& child : row.children) {
            if (child->kind == EntryType::kAccount && child->id == id)
                return child.get();
            if (const Node* found = find(*child, id))
                return found;
        }
        return nullptr;
    }
    // A tag the row lacks reads as 0.0, just like a stored zero. A test that needs to know whether
    // the cell exists must look at numberCells directly. A missing row is reported as a failure
    // and then also gives 0.0, so the remaining checks can go on.
    static double cell(const Node& root, int64_t id, int32_t tag) {
        const Node* row = find(root, id);
        EXPECT_NE(row, nullptr) << id;
        if (!row)
            return 0.0;
        auto it = row->numberCells.find(tag);
        return it == row->numberCells.end() ? 0.0 : it->second;
    }

    // The amount leaves the source and enters the destination; 0 stands for no account on that
    // side.
    int64_t put(int64_t source, int64_t destination, double amount, int32_t day,
                uint8_t status = kStatusCleared) {
        Transaction t = QueryStore::movement(source, destination, amount, day);
        t.state.status = status;
        return m.put(t);
    }

    QueryStore m;
    int64_t usd = 0, eur = 0;
};

TEST_F(AccountRows, TransferBetweenTwoAccountsOfAGroup) {
    const int64_t group = m.addAccount("Group", usd);
    const int64_t x = m.addAccount("X", usd, group);
    const int64_t y = m.addAccount("Y", usd, group);
    const int64_t id = put(x, y, 100.0, kToday - 1);
    auto root = build();
    // With one cleared transfer dated yesterday the three balances agree, and the group nets -100
    // + 100 to 0.
    for (int32_t tag : {A::kBalance, A::kPeriodBalanceAll, A::kPeriodBalance}) {
        SCOPED_TRACE(tag);
        EXPECT_DOUBLE_EQ(cell(*root, x, tag), -100.0);
        EXPECT_DOUBLE_EQ(cell(*root, y, tag), 100.0);
        EXPECT_DOUBLE_EQ(cell(*root, group, tag), 0.0);
    }
    // Cleared is not enough for the reconciled balance; the same transfer counts there once it is
    // marked reconciled.
    EXPECT_DOUBLE_EQ(cell(*root, x, A::kReconciledBalance), 0.0);

    ASSERT_TRUE(m.transactions->markReconciled(id));
    EXPECT_DOUBLE_EQ(cell(*build(), y, A::kReconciledBalance), 100.0);

    // Dated tomorrow it counts only up to the period end; an earlier end day still runs to today.
    Transaction later = m.transactions->get(id);
    later.date.days = kToday + 1;
    ASSERT_TRUE(m.transactions->update(later));
    root = build(kToday + 30);
    EXPECT_DOUBLE_EQ(cell(*root, y, A::kBalance), 0.0);
    EXPECT_DOUBLE_EQ(cell(*root, y, A::kPeriodBalanceAll), 100.0);
    EXPECT_DOUBLE_EQ(cell(*root, y, A::kPeriodBalance), 100.0);
    later.date.days = kToday;
    ASSERT_TRUE(m.transactions->update(later));
    EXPECT_DOUBLE_EQ(cell(*build(kToday - 1), y, A::kBalance), 100.0);
}

TEST_F(AccountRows, UnclearedRule) {
    const int64_t a = m.addAccount("A", usd);
    put(0, a, 10.0, kToday, kStatusUncleared);
    for (bool exclude : {false, true}) {
        SCOPED_TRACE(exclude);
        // The setting takes uncleared amounts out of the balance and the period balance.
        // kPeriodBalanceAll ignores it, and the reconciled balance leaves them out either way.
        m.setExcludeUncleared(exclude);
        auto root = build();
        EXPECT_DOUBLE_EQ(cell(*root, a, A::kPeriodBalanceAll), 10.0);
        EXPECT_DOUBLE_EQ(cell(*root, a, A::kPeriodBalance), exclude ? 0.0 : 10.0);
        EXPECT_DOUBLE_EQ(cell(*root, a, A::kBalance), exclude ? 0.0 : 10.0);
        EXPECT_DOUBLE_EQ(cell(*root, a, A::kReconciledBalance), 0.0);
    }
}

TEST_F(AccountRows, RollUpAcrossCurrenciesIntoTheDefaultCurrency) {
    const int64_t group = m.addAccount("Group", usd);
    const int64_t euros = m.addAccount("Euros", eur, group);
    Account offBalance = QueryStore::account("Off", group);
    offBalance.currencyId = usd;
    // An off-balance account shows its own amount but is not rolled up: the group gets 10 EUR x
    // 1.5 = 15 USD and nothing of the 7.
    offBalance.flags.accountType = kAccountOffBalance;
    const int64_t off = m.accounts->add(offBalance);
    Account card = QueryStore::account("Card");
    card.currencyId = eur;
    card.flags.accountType = kAccountCreditCard;
    card.openingBalance = 500.0;
    const int64_t cardId = m.accounts->add(card);
    put(0, euros, 10.0, kToday - 3);
    put(0, off, 7.0, kToday - 3);

    auto root = build(kToday, TotalRow::kAppended);
    EXPECT_DOUBLE_EQ(cell(*root, euros, A::kBalance), 10.0);
    EXPECT_DOUBLE_EQ(cell(*root, off, A::kBalance), 7.0);  // its own, added to nothing
    EXPECT_DOUBLE_EQ(cell(*root, group, A::kBalance), 15.0);
    EXPECT_DOUBLE_EQ(cell(*root, cardId, A::kCreditLimit), 500.0);
    // For a credit card the opening balance of 500 appears as the credit limit instead. The cell
    // is counted here because the helper would return 0.0 for an absent one too.
    EXPECT_EQ(find(*root, cardId)->numberCells.count(A::kOpeningBalance), 0u);
    // The root and the overall row in the default currency: 15 + 500 x 1.5 as the opening
    // balance of the card is a transaction of it too.
    EXPECT_DOUBLE_EQ(root->numberCells[A::kBalance], 15.0 + 750.0);
    EXPECT_DOUBLE_EQ(root->numberCells[A::kCreditLimit], 750.0);
    const Node& overall = *root->children.back();
    EXPECT_EQ(overall.kind, RowKind::kOverallBalance);
    // The overall row repeats all cells of the root, so a total added to one must be added to the
    // other.
    EXPECT_EQ(overall.numberCells, root->numberCells);
    EXPECT_EQ(static_cast<const Account&>(*root->entry).currencyId, usd);

    // Without balances nothing is read and no row has cells.
    auto bare =
        m.accounts->BuildAccountRows(kToday, TotalRow::kAppended, Accounts::Balances::kLeftOut);
    EXPECT_TRUE(bare->numberCells.empty());
    EXPECT_TRUE(find(*bare, euros)->numberCells.empty());
    EXPECT_TRUE(bare->children.back()->numberCells.empty());
}

TEST_F(AccountRows, TransactionsBefore1970CountInEveryBalance) {
    const int64_t a = m.addAccount("A", usd);
    // A day far below zero, in 1915. A sum that started at day 0 would lose the 100 and give -1
    // instead of 100 - 1 = 99.
    put(0, a, 100.0, -20000, kStatusReconciled);
    put(a, 0, 1.0, kToday - 1);
    auto root = build();
    for (int32_t tag : {A::kBalance, A::kPeriodBalanceAll, A::kPeriodBalance})
        EXPECT_DOUBLE_EQ(cell(*root, a, tag), 99.0) << tag;
    EXPECT_DOUBLE_EQ(cell(*root, a, A::kReconciledBalance), 100.0);
}

TEST_F(AccountRows, OrderOfRowsAndTheOverallRowLast) {
    const int64_t first = m.addAccount("First", usd);
    const int64_t second = m.addAccount("Second", usd);
    const int64_t third = m.addAccount("Third", usd);
    User admin = QueryStore::admin();
    admin.defaultCurrency = usd;
    // Positions sort ascending, so the second account precedes the first. The third has no
    // position and comes before both.
    admin.rowOrder = {{first, 2}, {second, 1}};
    m.logIn(admin);
    EXPECT_EQ(keysOf(*build(kToday, TotalRow::kAppended)),
              (std::vector<RowKey>{{EntryType::kAccount, third},
                                   {EntryType::kAccount, second},
                                   {EntryType::kAccount, first},
                                   {RowKind::kOverallBalance, 0}}));
}

// H > G > P > V with P hidden from the user: P keeps its place, shows no name and no amount of
// its own, and its ancestors' totals leave its own amounts out.
TEST_F(AccountRows, HiddenAncestorKeepsItsPlaceButShowsNothingOfItself) {
    const int64_t h = m.addAccount("H", usd);
    const int64_t g = m.addAccount("G", usd, h);
    Account hidden = QueryStore::account("P", g);
    hidden.currencyId = usd;
    hidden.openingBalance = 40.0;
    // A row of zeros for user 700 denies that user each right on this account, viewing included.
    hidden.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    const int64_t p = m.accounts->add(hidden);
    // Their own rows let the user see them below the hidden one.
    auto visibleBelow = [&](const std::string& name) {
        Account a = QueryStore::account(name, p);
        a.currencyId = usd;
        a.setAccessRow(700, test::row(1, 1, 1, 1, 1));
        return m.accounts->add(a);
    };
    const int64_t v = visibleBelow("V");
    const int64_t v2 = visibleBelow("V2");
    put(0, p, 1000.0, kToday - 2);
    put(0, v, 5.0, kToday - 2);
    put(0, v2, 6.0, kToday - 2);
    const User user = m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1));
    // The default currency is set on a copy after the user was stored, and that copy is what gets
    // logged in.
    User withCurrency = user;
    withCurrency.defaultCurrency = usd;
    m.logIn(withCurrency);

    auto root = build();
    // Only direct children are compared, so this also shows that nothing below the hidden account
    // was lifted to the top level.
    EXPECT_EQ(keysOf(*root), (std::vector<RowKey>{{EntryType::kAccount, h}}));
    const Node* pRow = find(*root, p);
    ASSERT_NE(pRow, nullptr);
    EXPECT_EQ(keysOf(*find(*root, g)), (std::vector<RowKey>{{EntryType::kAccount, p}}));
    EXPECT_EQ(keysOf(*pRow), (std::vector<RowKey>{{EntryType::kAccount, v}, {EntryType::kAccount, v2}}));
    EXPECT_TRUE(pRow->entry->name().empty());
    // 5 + 6 from the two visible children. The hidden account's opening 40 and its movement of
    // 1000 appear neither here nor in the total of H, which would otherwise give them away.
    EXPECT_DOUBLE_EQ(cell(*root, p, A::kBalance), 11.0);
    EXPECT_DOUBLE_EQ(cell(*root, p, A::kOpeningBalance), 0.0);
    EXPECT_DOUBLE_EQ(cell(*root, h, A::kBalance), 11.0);
}

// Balances come from the account index's kept sums (a checkpoint every 256 transactions) unless
// a transaction of the account is out of the user's view: then the account walks its own
// transactions. Both must give what a plain sum over the visible transactions gives, across
// checkpoints, statuses, days after today, days before 1970 and a transfer between the two.
TEST_F(AccountRows, KeptSumsAndWalkedAccountsAgreeWithAPlainSum) {
    // The denied transaction further down touches only this account, so this one has to walk its
    // transactions while the other can use the kept sums. Each gets 420 of the 700 transactions,
    // which takes both past 256.
    const int64_t walked = m.addAccount("Walked", usd);
    const int64_t kept = m.addAccount("Kept", eur);
    const User user = m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1));
    const int32_t end = kToday + 20;
    std::map<int64_t, AccountBalances> expected;
    const uint8_t statuses[] = {kStatusCleared, kStatusUncleared, kStatusReconciled};
    // Amounts in quarters: every order of summing gives the same figure.
    for (int i = 0; i < 700; ++i) {
        // Eight of the values of i give days before 1970, from -400 down to -1079. The rest run
        // from kToday - 649 to kToday + 49: i = 651 to 670 falls after today but within the period
        // end of kToday + 20, and later ones, apart from 679, count in no balance.
        const int32_t day = i % 97 == 0 ? -400 - i : kToday - 650 + i;
        const double amount = 0.25 * (i % 37 + 1);
        const uint8_t status = statuses[i % 3];
        if (i % 5 == 0)
            put(kept, walked, amount, day, status);
        else
            put(i % 2 ? kept : walked, 0, amount, day, status);
    }
    // Out of the user's view by its own rows.
    Transaction denied = QueryStore::movement(0, walked, 1000.0, kToday - 5);
    denied.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    m.put(denied);
    User withCurrency = user;
    withCurrency.defaultCurrency = usd;
    m.logIn(withCurrency);

    for (bool exclude : {false, true}) {
        SCOPED_TRACE(exclude);
        m.setExcludeUncleared(exclude);
        // The sums depend on the setting, so they start afresh on each pass. Day, amount and
        // status must be computed by the same formulas as in the loop that stored the
        // transactions.
        expected.clear();
        for (int i = 0; i < 700; ++i) {
            const int32_t day = i % 97 == 0 ? -400 - i : kToday - 650 + i;
            const double amount = 0.25 * (i % 37 + 1);
            const uint8_t status = statuses[i % 3];
            auto book = [&](int64_t account, double value) {
                AccountBalances& b = expected[account];
                // An uncleared amount counts unless the setting excludes it; periodBalanceAll
                // below does not ask for this.
                const bool counts = status != kStatusUncleared || !exclude;
                b.periodBalanceAll += day <= end ? value : 0.0;
                b.periodBalance += counts && day <= end ? value : 0.0;
                b.balance += counts && day <= kToday ? value : 0.0;
                b.reconciledBalance +=
                    status == kStatusReconciled && day <= kToday ? value : 0.0;
            };
            // The condition groups as (i % 5 == 0 || i % 2), matching the source chosen when
            // storing: every fifth is a transfer out of the EUR account, and otherwise odd i books
            // there and even i on the USD one. Both sides of a transfer carry the same figure,
            // without conversion.
            book(i % 5 == 0 || i % 2 ? kept : walked, -amount);
            if (i % 5 == 0)
                book(walked, amount);
        }
        auto root = build(end);
        for (int64_t account : {walked, kept}) {
            SCOPED_TRACE(account);
            const AccountBalances& b = expected[account];
            // Exact comparison works because the amounts are multiples of 0.25, which a double
            // holds without rounding.
            EXPECT_EQ(cell(*root, account, A::kBalance), b.balance);
            EXPECT_EQ(cell(*root, account, A::kReconciledBalance), b.reconciledBalance);
            EXPECT_EQ(cell(*root, account, A::kPeriodBalanceAll), b.periodBalanceAll);
            EXPECT_EQ(cell(*root, account, A::kPeriodBalance), b.periodBalance);
        }
    }
}

TEST_F(AccountRows, RemovedParentLeavesTheChildOut) {
    const int64_t parent = m.addAccount("Parent", usd);
    const int64_t child = m.addAccount("Child", usd, parent);
    ASSERT_TRUE(m.accounts->remove(parent));
    // The child is not moved up to the top level: it is found nowhere in the tree.
    EXPECT_EQ(find(*build(), child), nullptr);
}

}  // namespace
}  // namespace moxel
