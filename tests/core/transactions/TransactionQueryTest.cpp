/*
 * Checks how a query over a book's transactions selects, converts, orders and totals its rows. The
 * fixture builds accounts in different currencies; the tests store transactions, run a query over
 * a range of days, and compare the returned ids and then the figures. Amounts come in the target
 * currency, the running total opens with the matching transactions before the first day, and the
 * balance also follows transactions that the filter drops. Ids or row counts are asserted before
 * rows are indexed, so a wrong selection ends the test instead of reading past the end.
 */
#include <gtest/gtest.h>

#include <array>

#include "QueryStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

namespace K = FilterKind;
using test::QueryStore;

const int32_t kToday = QueryStore::kToday;
// Both ends belong to the range: a transaction on the first day itself is returned, and a query
// from a day to that same day covers it. The range lies wholly in the past, which leaves room
// after it for transactions that must be ignored.
const int32_t kFirst = kToday - 60;  // the days most queries ask for
const int32_t kLast = kToday - 30;

// Three accounts in three currencies: A converts into the target at 2, B at 4, C is in it.
class TransactionQuery : public ::testing::Test {
  protected:
    // The rates start 1000 days back, long before the days around kFirst and kLast, so amounts in
    // A and B have a rate there even when historical rates are used. Tests at days near 1970 use
    // only C, which needs no rate.
    TransactionQuery() {
        target = m.currency(2);
        cur1 = m.currency(2);
        cur2 = m.currency(2);
        m.currencies->setRate(cur1, target, 2.0, kToday - 1000);
        m.currencies->setRate(cur2, target, 4.0, kToday - 1000);
        a = m.addAccount("A", cur1);
        b = m.addAccount("B", cur2);
        c = m.addAccount("C", target);
        x = m.addCategory("X");
    }

    // The target currency is fixed here, so a test that wants another one calls the query itself.
    // An empty filter sets no condition, and alternativeDate only chooses which date decides
    // whether a transaction falls inside the range.
    std::vector<TransactionRow> run(int32_t first, int32_t last, const FilterList& filter = {},
                                    bool alternativeDate = false) {
        return m.transactions->query(target, first, last, filter,
                                     alternativeDate ? Transactions::Placement::kByAlternativeDate
                                                     : Transactions::Placement::kByDate);
    }

    // An account id of 0 means no account on that side: a source of 0 makes an income, a
    // destination of 0 an expense, two ids a transfer. The amount stands on both sides in each
    // account's own currency, so a test with unequal sides must set destinationAmount itself.
    int64_t put(int64_t source, int64_t destination, double amount, int32_t day,
                int64_t category = 0, uint8_t status = kStatusCleared) {
        Transaction t = QueryStore::movement(source, destination, amount, day);
        t.categoryId = category;
        t.state.status = status;
        return m.put(t);
    }

    QueryStore m;
    int64_t target = 0, cur1 = 0, cur2 = 0;
    int64_t a = 0, b = 0, c = 0, x = 0;
};

TEST_F(TransactionQuery, WithoutAccountConditionsEveryVisibleAccountIsSelected) {
    Transaction t = QueryStore::movement(a, b, 10.0, kFirst + 1);
    // Unequal sides show that each is converted at its own account's rate: 10 from A gives 10 * 2
    // = 20, 30 into B gives 30 * 4 = 120. With both accounts selected the row's amount is what
    // came in less what went out, 120 - 20 = 100.
    t.destinationAmount = 30.0;
    t.setTax(1.5);
    const int64_t id = m.put(t);

    const auto rows = run(kFirst, kLast);
    ASSERT_EQ(QueryStore::idsOf(rows), std::vector<int64_t>{id});
    EXPECT_DOUBLE_EQ(rows[0].sourceAmount, 20.0);
    EXPECT_DOUBLE_EQ(rows[0].destinationAmount, 120.0);
    EXPECT_DOUBLE_EQ(rows[0].amount, 100.0);
    EXPECT_DOUBLE_EQ(rows[0].tax, 0.0);  // a transfer carries none
}

TEST_F(TransactionQuery, OpeningTotalFollowsMatchesAndBalanceFollowsEverything) {
    put(a, 0, 10.0, kFirst - 5);    // before: matches
    put(a, 0, 5.0, kFirst - 4, x);  // before: fails the filter, still moves the balance
    const int64_t in = put(0, a, 40.0, kFirst + 1);
    put(a, 0, 8.0, kFirst + 2, x);  // fails: dropped, moves the balance
    const int64_t out = put(a, 0, 2.0, kFirst + 3);
    put(a, 0, 1000.0, kLast + 1);  // after the days: no part of anything

    const auto rows =
        run(kFirst, kLast, {FilterItem(a, K::kAccount), FilterItem(x, K::kCategory, 1)});
    ASSERT_EQ(QueryStore::idsOf(rows), (std::vector<int64_t>{in, out}));
    EXPECT_DOUBLE_EQ(rows[0].amount, 80.0);
    // The opening total is the one matching expense before the range, -10 * 2 = -20. The expense
    // of 5 in X fails the filter and has no part in it, so the first row stands at -20 + 80 = 60.
    EXPECT_DOUBLE_EQ(rows[0].runningTotal, -20.0 + 80.0);
    // Before the range A lost 10 and 5, whatever the filter says, so the balance opens at -15 in
    // its own currency. The income of 40 brings it to 25, which is 50 in the target.
    EXPECT_DOUBLE_EQ(rows[0].balance, (-15.0 + 40.0) * 2.0);
    EXPECT_DOUBLE_EQ(rows[1].amount, -4.0);
    EXPECT_DOUBLE_EQ(rows[1].runningTotal, 56.0);
    // The dropped expense of 8 lies between the two rows and still counts here: 25 - 8 - 2 = 15,
    // converted to 30. The running total skips it and only goes from 60 to 56.
    EXPECT_DOUBLE_EQ(rows[1].balance, (25.0 - 8.0 - 2.0) * 2.0);
}

TEST_F(TransactionQuery, BalanceAddsEachCurrencyAtTheRateOfTheDay) {
    // A now has two rates: 2 up to the day before kFirst + 10 and 3 from then on. The first two
    // transactions fall under the old rate and the third under the new one, so the two settings
    // give different figures.
    m.currencies->setRate(cur1, target, 3.0, kFirst + 10);
    const int64_t t1 = put(0, a, 10.0, kFirst + 1);
    const int64_t t2 = put(0, b, 1.0, kFirst + 2);
    const int64_t t3 = put(0, a, 5.0, kFirst + 11);
    const FilterList both{FilterItem(a, K::kAccount), FilterItem(b, K::kAccount)};

    // Expected figures for the three rows in order. The running total is not listed, as it is the
    // sum of the amounts so far; nothing lies before the range to open it.
    struct Case {
        uint8_t historical;
        double amounts[3];
        double balances[3];
    };
    const Case cases[] = {
        // Today's rate of A is 3 for every day.
        {0, {30, 4, 15}, {30, 34, 49}},
        // The rate of each transaction's day, for the whole balance.
        {1, {20, 4, 15}, {20, 24, 49}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.historical));
        // The settings are copied, changed in one member and saved whole, so the others keep their
        // values.
        DBSettings settings = *m.settings->getDBSettings();
        settings.useHistoricalRates = test.historical;
        m.settings->saveDBSettings(settings);

        const auto rows = run(kFirst, kLast, both);
        ASSERT_EQ(QueryStore::idsOf(rows), (std::vector<int64_t>{t1, t2, t3}));
        double running = 0.0;
        for (size_t i = 0; i < rows.size(); ++i) {
            running += test.amounts[i];
            EXPECT_DOUBLE_EQ(rows[i].amount, test.amounts[i]) << i;
            EXPECT_DOUBLE_EQ(rows[i].runningTotal, running) << i;
            EXPECT_DOUBLE_EQ(rows[i].balance, test.balances[i]) << i;
        }
    }
}

TEST_F(TransactionQuery, UnclearedRuleKeepsUnclearedOutOfBalancesOnly) {
    put(0, c, 100.0, kFirst - 2);
    put(0, c, 50.0, kFirst - 1, 0, kStatusUncleared);
    const int64_t u = put(c, 0, 30.0, kFirst + 1, 0, kStatusUncleared);
    const int64_t k = put(c, 0, 10.0, kFirst + 2);
    // With the rule on, the totals open at 100 and leave out the uncleared 50. The row of -30 then
    // gives a running total of 70 but a balance still at 100, and the cleared -10 takes them to 60
    // and 90.
    m.setExcludeUncleared(true);

    struct Case {
        FilterList filter;
        double running[2];
        double balance[2];
    };
    const Case cases[] = {
        // Under the rule: the uncleared income before is nothing; the one inside keeps its
        // amount in the running total but stays out of the balance.
        {{}, {70, 60}, {100, 90}},
        // Asking for uncleared transactions lifts the rule.
        {{FilterItem(-1, K::kStatus), FilterItem(0, K::kStatus)}, {120, 110}, {120, 110}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.filter.size());
        const auto rows = run(kFirst, kLast, test.filter);
        ASSERT_EQ(QueryStore::idsOf(rows), (std::vector<int64_t>{u, k}));
        EXPECT_DOUBLE_EQ(rows[0].amount, -30.0);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_DOUBLE_EQ(rows[i].runningTotal, test.running[i]) << i;
            EXPECT_DOUBLE_EQ(rows[i].balance, test.balance[i]) << i;
        }
    }
}

// A tax of 1.5 becomes 1.5 * 2 = 3 at the rate of A, whether A is the source or the destination. A
// transfer reports 0 although its tax is set.
TEST_F(TransactionQuery, TaxIsConvertedOutsideTransfers) {
    struct Case {
        int64_t source, destination;
        double tax;
    };
    for (const Case& test : {Case{a, 0, 3.0}, Case{0, a, 3.0}, Case{a, b, 0.0}}) {
        Transaction t = QueryStore::movement(test.source, test.destination, 10.0, kFirst);
        t.setTax(1.5);
        const int64_t id = m.put(t);
        const auto rows = run(kFirst, kFirst);
        ASSERT_EQ(QueryStore::idsOf(rows), std::vector<int64_t>{id});
        EXPECT_DOUBLE_EQ(rows[0].tax, test.tax);
        // Every pass uses the same day, so the transaction has to go before the next one;
        // otherwise the following query would return two ids.
        m.transactions->remove(id);
    }
}

TEST_F(TransactionQuery, AlternativeDatePlacesButDoesNotOrder) {
    // The four amounts are powers of two, so a running total tells which transactions went into
    // it: 12 can only be 4 + 8, and 14 adds the 2.
    Transaction movedOut = QueryStore::movement(0, c, 1.0, kFirst + 1);
    movedOut.setAlternativeDate(DayTime(kLast + 5, 0));
    Transaction movedIn = QueryStore::movement(0, c, 2.0, kLast + 10);
    movedIn.setAlternativeDate(DayTime(kFirst + 2, 0));
    Transaction movedBefore = QueryStore::movement(0, c, 4.0, kFirst + 3);
    movedBefore.setAlternativeDate(DayTime(kFirst - 20, 0));
    const int64_t out = m.put(movedOut);
    const int64_t in = m.put(movedIn);
    const int64_t before = m.put(movedBefore);
    const int64_t plain = put(0, c, 8.0, kFirst + 4);

    const auto placed = run(kFirst, kLast, {}, true);
    // The one moved in comes last because rows are ordered by their own dates: it is dated kLast +
    // 10, after kFirst + 4. Ordered by the alternative date kFirst + 2 it would come first.
    ASSERT_EQ(QueryStore::idsOf(placed), (std::vector<int64_t>{plain, in}));
    EXPECT_DOUBLE_EQ(placed[0].runningTotal, 4.0 + 8.0);  // the one moved before opens
    EXPECT_DOUBLE_EQ(placed[1].runningTotal, 14.0);

    EXPECT_EQ(QueryStore::idsOf(run(kFirst, kLast, {}, false)),
              (std::vector<int64_t>{out, before, plain}));
}

// Queries start at the earliest transaction, not at 1970-01-01.
TEST_F(TransactionQuery, TransactionsBefore1970Count) {
    // Days count from 1970-01-01, so -400 is a day in 1968. A query that summed up its opening
    // from day 0 would miss this income and give -1 instead of 100 - 1 = 99.
    const int64_t old = put(0, c, 100.0, -400);
    const int64_t recent = put(c, 0, 1.0, 15);
    const auto rows = run(10, 20);
    ASSERT_EQ(QueryStore::idsOf(rows), std::vector<int64_t>{recent});
    EXPECT_DOUBLE_EQ(rows[0].runningTotal, 99.0);
    EXPECT_DOUBLE_EQ(rows[0].balance, 99.0);
    EXPECT_EQ(QueryStore::idsOf(run(-500, 20)), (std::vector<int64_t>{old, recent}));
}

// An alternative date on 1970-01-01 after midnight is stored and places the transaction like
// any other; only all zeros means none.
TEST_F(TransactionQuery, AlternativeDateOnDayZeroPlacesTheTransaction) {
    Transaction t = QueryStore::movement(c, 0, 1.0, 15);
    // Day 0 at ten in the morning: the day alone is zero, and only the time tells this date from
    // none. The same transaction is stored again below with both parts zero, and is then placed by
    // its own day 15.
    t.setAlternativeDate(DayTime(0, 10 * 3'600'000));
    const int64_t moved = m.put(t);
    t.setAlternativeDate(DayTime(0, 0));
    const int64_t plain = m.put(t);
    EXPECT_EQ(QueryStore::idsOf(run(-5, 5, {}, true)), std::vector<int64_t>{moved});
    EXPECT_EQ(QueryStore::idsOf(run(10, 20, {}, true)), std::vector<int64_t>{plain});
}

// Taking an account condition that selects nothing for no condition would show every account.
TEST_F(TransactionQuery, AccountConditionThatSelectsNothingGivesNothing) {
    const User user = m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1));
    Account hidden = QueryStore::account("Hidden");
    // The row of zeros takes the account away from this one user. An expense of the hidden account
    // alone then disappears, while the transfer into C stays visible through C.
    hidden.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    const int64_t hiddenId = m.accounts->add(hidden);
    const int64_t own = put(c, 0, 1.0, kFirst);
    put(hiddenId, 0, 2.0, kFirst);
    const int64_t transfer = put(hiddenId, c, 3.0, kFirst + 1);
    // The login comes after the entries are stored, so this user's rights bear on the queries
    // alone.
    m.logIn(user);

    EXPECT_EQ(QueryStore::idsOf(run(kFirst, kLast)), (std::vector<int64_t>{own, transfer}));
    for (uint32_t flags : {0x000u, 0x100u}) {  // with sub-accounts, exact
        SCOPED_TRACE(flags);
        EXPECT_TRUE(run(kFirst, kLast, {FilterItem(hiddenId, K::kAccount, flags)}).empty());
    }
    // "No account" asks for a transaction without accounts: there is none.
    EXPECT_TRUE(run(kFirst, kLast, {FilterItem(0, K::kAccount, 1)}).empty());
}

TEST_F(TransactionQuery, SubAccountsAndTransfersWithinTheSelection) {
    const int64_t parent = m.addAccount("Parent", target);
    const int64_t child = m.addAccount("Child", target, parent);
    const int64_t inParent = put(parent, 0, 1.0, kFirst);
    const int64_t inChild = put(child, 0, 2.0, kFirst + 1);
    const int64_t between = put(parent, child, 10.0, kFirst + 2);

    // Choosing the parent brings in its child. The transfer of 10 between them leaves one selected
    // account and enters the other, so it nets to -10 + 10 = 0.
    const auto all = run(kFirst, kLast, {FilterItem(parent, K::kAccount)});
    ASSERT_EQ(QueryStore::idsOf(all), (std::vector<int64_t>{inParent, inChild, between}));
    EXPECT_DOUBLE_EQ(all[2].amount, 0.0);  // taken once, both sides netted

    // With 0x100 the child is no longer selected. Its own expense drops out, and the transfer
    // counts on the parent's side only: -1 - 10 = -11.
    const auto own = run(kFirst, kLast, {FilterItem(parent, K::kAccount, 0x100)});
    ASSERT_EQ(QueryStore::idsOf(own), (std::vector<int64_t>{inParent, between}));
    EXPECT_DOUBLE_EQ(own[1].amount, -10.0);
    EXPECT_DOUBLE_EQ(own[1].runningTotal, -11.0);
}

TEST_F(TransactionQuery, SplitMembersAreMatchedOneByOne) {
    const int64_t y = m.addCategory("Y");
    const int64_t first = put(c, 0, 1.0, kFirst, x);
    const int64_t second = put(c, 0, 2.0, kFirst, y);
    // Grouping must not make the members match as a whole: both lie in one split, yet a condition
    // on Y returns only the member that carries Y.
    ASSERT_NE(m.transactions->makeGroup({first, second}, "Split"), 0);
    EXPECT_EQ(QueryStore::idsOf(run(kFirst, kLast, {FilterItem(y, K::kCategory)})),
              std::vector<int64_t>{second});
}

TEST_F(TransactionQuery, FutureOccurrencesOfScheduledTemplatesTakePart) {
    // The rule repeats every 10 days from five days ago, so the range up to kToday + 20 holds the
    // days -5, +5 and +15 from today; the next one, +25, lies outside. The past occurrence is a
    // stored transaction without a template id, while the future ones carry the id of their
    // template.
    ASSERT_NE(m.store->addEntry(QueryStore::dailyRule(QueryStore::movement(c, 0, 5.0, kToday - 5),
                                                      10, kToday - 5, kToday + 100)),
              0);

    const auto rows = run(kToday - 10, kToday + 20);
    ASSERT_EQ(rows.size(), 3u);
    const int32_t days[] = {kToday - 5, kToday + 5, kToday + 15};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].entry->date.days, days[i]);
        EXPECT_EQ(rows[i].entry->templateId() != 0, i > 0) << "only the due one is stored";
        EXPECT_DOUBLE_EQ(rows[i].runningTotal, -5.0 * static_cast<double>(i + 1));
    }
}

// Two views of one book (a register and a report, or a query on a loader thread) each keep their
// own working values; the shared entries are only read.
TEST_F(TransactionQuery, QueriesKeepTheirValuesApart) {
    put(a, 0, 10.0, kFirst + 1);
    put(a, c, 5.0, kFirst + 2);
    put(0, c, 7.0, kFirst + 3);
    // Copies the six figures out of the rows, so that a later comparison shows whether another
    // query has written into rows handed out before.
    auto values = [](const std::vector<TransactionRow>& rows) {
        std::vector<std::array<double, 6>> list;
        for (const auto& r : rows) {
            list.push_back(
                {r.amount, r.sourceAmount, r.destinationAmount, r.tax, r.runningTotal, r.balance});
        }
        return list;
    };

    const auto ofA = run(kFirst, kLast, {FilterItem(a, K::kAccount)});
    const auto valuesOfA = values(ofA);
    ASSERT_EQ(valuesOfA.size(), 2u);
    // Index 5 is the balance: A has lost 10 and then 5, which is -15 * 2 = -30 in the target.
    EXPECT_DOUBLE_EQ(valuesOfA[1][5], -15.0 * 2.0);
    const auto ofC = m.transactions->query(cur1, kFirst, kLast, {FilterItem(c, K::kAccount)},
                                           Transactions::Placement::kByDate);
    ASSERT_EQ(ofC.size(), 2u);
    // Both results point to the same stored entry, yet its amount is negative for A and positive
    // for C. The figures therefore have to live in the row and not in the entry.
    EXPECT_EQ(ofC[0].entry, ofA[1].entry);  // the transfer, seen from both sides
    EXPECT_NE(ofC[0].amount, ofA[1].amount);
    EXPECT_EQ(values(ofA), valuesOfA);

    for (const auto& t : listTransactions(*m.store)) {
        EXPECT_EQ(t->queryAmount(), 0.0);
    }
}

// Several accounts are merged into one order (day, time, id) whatever the order of their
// accounts; a transfer between two selected accounts comes once, and the occurrences of a
// template fall into their places among the stored ones. The streamed form hands over the same
// rows with the same amounts, and by alternative date its opening is that of the list.
TEST_F(TransactionQuery, AccountsMergeIntoOneOrderAndTheStreamedRowsAreTheListed) {
    // Sets the hour as milliseconds within the day, so that transactions on one day can be put in
    // a chosen order.
    auto at = [](int64_t source, int64_t destination, double amount, int32_t day, uint32_t hour) {
        Transaction t = QueryStore::movement(source, destination, amount, day);
        t.date.ms = hour * 3'600'000;
        return t;
    };
    // Stored deliberately out of order and spread over the accounts, so neither the order of
    // adding nor that of the accounts gives the expected result.
    const int64_t late = m.put(at(0, c, 1.0, kFirst + 2, 20));
    const int64_t early = m.put(at(0, a, 2.0, kFirst + 2, 8));
    const int64_t transfer = m.put(at(c, a, 3.0, kFirst + 2, 12));
    const int64_t first = m.put(at(b, 0, 4.0, kFirst + 1, 23));
    const int64_t noon = m.put(at(0, b, 5.0, kFirst + 2, 12));  // ties the transfer: by id
    Transaction moved = at(0, b, 6.0, kFirst + 3, 1);
    moved.setAlternativeDate(DayTime(kFirst - 10, 0));
    const int64_t movedBefore = m.put(moved);
    const int64_t last = m.put(at(a, 0, 7.0, kToday + 3, 9));
    const auto rule =
        QueryStore::dailyRule(at(0, b, 9.0, kToday + 1, 10), 3, kToday + 1, kToday + 7);
    ASSERT_NE(m.store->addEntry(rule), 0);

    const auto rows = run(kFirst - 20, kToday + 5);
    const auto ids = QueryStore::idsOf(rows);
    ASSERT_EQ(ids.size(), 9u);
    EXPECT_EQ(std::vector<int64_t>(ids.begin(), ids.begin() + 6),
              (std::vector<int64_t>{first, early, transfer, noon, late, movedBefore}));
    EXPECT_EQ(rows[6].entry->date.days, kToday + 1);
    EXPECT_NE(rows[6].entry->templateId(), 0);
    EXPECT_EQ(ids[7], last);
    EXPECT_EQ(rows[8].entry->date.days, kToday + 4);

    for (const auto placement :
         {Transactions::Placement::kByDate, Transactions::Placement::kByAlternativeDate}) {
        for (const FilterList& filter :
             {FilterList{}, FilterList{FilterItem(b, K::kAccount), FilterItem(c, K::kAccount)}}) {
            // Starting one day after the transaction of B on kFirst + 1 leaves something before
            // the range, so the opening totals are compared as well.
            const int32_t firstDay = kFirst + 2;
            // Held over the listed query and both streamed ones, so that all of them read the same
            // state of the store.
            auto lock = m.store->readLock();
            const auto listed =
                m.transactions->readQuery(target, firstDay, kToday + 5, filter, placement);
            std::vector<TransactionRow> streamed;
            for (const auto totals :
                 {Transactions::RowTotals::kRunning, Transactions::RowTotals::kAmounts}) {
                // The callback only appends, so rows of the previous pass must go first.
                streamed.clear();
                m.transactions->readQueryRows(
                    target, firstDay, kToday + 5, filter, placement, totals,
                    [&streamed](const TransactionRow& row) { streamed.push_back(row); });
                ASSERT_EQ(streamed.size(), listed.size());
                for (size_t i = 0; i < listed.size(); ++i) {
                    // Each query makes the occurrences anew.
                    EXPECT_EQ(streamed[i].entry->id(), listed[i].entry->id());
                    EXPECT_EQ(streamed[i].entry->date.days, listed[i].entry->date.days);
                    // The figures must be equal to the last bit; EXPECT_DOUBLE_EQ would let a
                    // small rounding difference between the two forms pass.
                    EXPECT_EQ(streamed[i].amount, listed[i].amount);
                    EXPECT_EQ(streamed[i].sourceAmount, listed[i].sourceAmount);
                    EXPECT_EQ(streamed[i].destinationAmount, listed[i].destinationAmount);
                    const bool running = totals == Transactions::RowTotals::kRunning;
                    EXPECT_EQ(streamed[i].runningTotal, running ? listed[i].runningTotal : 0.0);
                    EXPECT_EQ(streamed[i].balance, running ? listed[i].balance : 0.0);
                }
            }
        }
    }
    // By alternative date the one moved before the days opens the running total.
    const auto placed = run(kFirst + 2, kToday + 5, {}, true);
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed[0].entry->id(), early);
    // The expense of 4 from B gives -16, the moved income of 6 gives +24, and the first row's own
    // income of 2 into A gives +4, together 12.
    EXPECT_DOUBLE_EQ(placed[0].runningTotal, -4.0 * 4.0 + 6.0 * 4.0 + 2.0 * 2.0);
}

TEST_F(TransactionQuery, FirstDayAfterLastDayGivesNothing) {
    put(0, c, 1.0, kFirst);
    // The transaction lies on the last day, so an empty result shows that reversed ends are not
    // swapped.
    EXPECT_TRUE(run(kFirst + 1, kFirst).empty());
}

}  // namespace
}  // namespace moxel
