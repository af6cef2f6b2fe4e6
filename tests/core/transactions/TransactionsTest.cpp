#include <gtest/gtest.h>

#include <ostream>

#include "CaseName.h"
#include "ModelStore.h"
#include "ScopedTimeZone.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

constexpr int32_t kReconciledDay = 19000;
constexpr uint32_t kReconciledMs = 50'000;

// Two accounts, "Reconciled" up to day 19000 at 50,000 ms and "Open" never reconciled, and two
// users: one whose rights on reconciliation withhold editing and one whose rights allow it.
class TransactionsTest : public ::testing::Test {
  protected:
    TransactionsTest() {
        Account a = test::ModelStore::account("Reconciled");
        a.lastReconciled = DayTime(kReconciledDay, kReconciledMs);
        reconciled = m.accounts->add(a);
        Account o = test::ModelStore::account("Open");
        open = m.accounts->add(o);
        protectedUser = m.storedUser(500, Permission::kReconciliation, test::row(1, 0, 0, 0, 0));
        freeUser = m.storedUser(501, Permission::kReconciliation, test::row(1, 0, 1, 0, 0));
    }

    Transaction expense(int64_t account, DayTime date, double amount = 10.0) {
        Transaction t;
        t.sourceAccountId = account;
        t.sourceAmount = amount;
        t.date = date;
        return t;
    }
    // A transaction stored by the administrator; reconciled when asked.
    int64_t stored(Transaction t, bool markReconciled = false) {
        if (markReconciled)
            t.state.status = kStatusReconciled;
        const int64_t id = m.store->addEntry(t);
        EXPECT_NE(id, 0);
        return id;
    }

    test::ModelStore m;
    int64_t reconciled = 0;
    int64_t open = 0;
    User protectedUser;
    User freeUser;
};

TEST_F(TransactionsTest, EntryFactoryAndTypes) {
    EXPECT_EQ(
        m.transactions->entryTypes(),
        (std::vector<EntryTypeCode>{EntryType::kTransaction, EntryType::kTemplateTransaction}));
    auto block = std::make_shared<Storage::Block>();
    block->setEntryType(EntryType::kTransaction);
    EXPECT_TRUE(std::dynamic_pointer_cast<Transaction>(m.transactions->createEntry(block)));
    block->setEntryType(EntryType::kTemplateTransaction);
    EXPECT_TRUE(std::dynamic_pointer_cast<TemplateTransaction>(m.transactions->createEntry(block)));
    block->setEntryType(4711);
    auto bare = m.transactions->createEntry(block);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->versions().empty());
    EXPECT_EQ(GetTransactionsInterface(*m.store), m.transactions);
    EXPECT_FALSE(GetTransactionsInterface(Storage()));
}

// The editor's next new entry starts at the clock's moment of asking: an evening's entries take
// their own times and one made after midnight the new day. Only an entry dated on another day
// than the one it was made on is where the next starts (a batch of older receipts).
TEST(TransactionsLastEntryTest, FollowsTheClockUnlessTheLastEntryWasDatedElsewhere) {
    test::ScopedTimeZone zone("UTC");
    test::ModelStore m;  // on the store's fixed clock
    auto now = [&] {
        const int64_t seconds = m.clock->utcSeconds();
        return DayTime(static_cast<int32_t>(seconds / DayTime::kSecondsPerDay),
                       static_cast<uint32_t>(seconds % DayTime::kSecondsPerDay * 1000));
    };
    m.clock->advanceSeconds(DayTime::kSecondsPerDay + 60);
    EXPECT_EQ(m.transactions->lastEntryDate(), now());
    // An entry of today: the next one still follows the clock, past midnight too.
    m.transactions->setLastEntryDate(now());
    m.clock->advanceSeconds(DayTime::kSecondsPerDay);
    EXPECT_EQ(m.transactions->lastEntryDate(), now());
    // An older receipt: the next one starts there, whenever it is asked.
    m.transactions->setLastEntryDate(DayTime(-5, 1));
    m.clock->advanceSeconds(60);
    EXPECT_EQ(m.transactions->lastEntryDate(), DayTime(-5, 1));
    // Back to today's entries.
    m.transactions->setLastEntryDate(now());
    m.clock->advanceSeconds(3600);
    EXPECT_EQ(m.transactions->lastEntryDate(), now());
}

TEST_F(TransactionsTest, AddGetUpdateRemove) {
    Transaction t = expense(open, DayTime(100, 0));
    t.description = "Bread";
    const int64_t id = m.transactions->add(t);
    ASSERT_NE(id, 0);
    Transaction copy = m.transactions->get(id);
    EXPECT_EQ(copy.id(), id);
    EXPECT_EQ(copy.description, "Bread");
    copy.destinationAccountId = reconciled;
    copy.destinationAmount = 9.5;
    ASSERT_TRUE(m.transactions->update(copy));
    EXPECT_EQ(m.transactions->find(id)->destinationAmount, 9.5);
    ASSERT_TRUE(m.transactions->remove(id));
    EXPECT_EQ(m.transactions->get(id).status(), Status::kRemoved);
    EXPECT_EQ(m.transactions->get(id).destinationAmount, 9.5);  // removed ones are read too
    EXPECT_FALSE(m.transactions->remove(id));

    const Transaction missing = m.transactions->get(424242);
    EXPECT_EQ(missing.id(), 0);
    EXPECT_EQ(missing.quantity(), 1.0);
    EXPECT_EQ(missing.date, DayTime(DayTime::today(), 0));
    EXPECT_FALSE(m.transactions->find(reconciled));  // an account is no transaction
}

struct RoundingCase {
    int decimals;  // of the account's currency; -1: the account has no currency
    double amount;
    double stored;
};

void PrintTo(const RoundingCase& c, std::ostream* os) {
    *os << test::shortest(c.amount);
    if (c.decimals < 0)
        *os << " without a currency";
    else
        *os << " to " << c.decimals << " decimals";
}

class RoundingTest : public TransactionsTest, public ::testing::WithParamInterface<RoundingCase> {};

TEST_P(RoundingTest, AmountsAreRoundedToTheirAccountsCurrency) {
    const auto& c = GetParam();
    Account a = test::ModelStore::account("Rounded");
    a.currencyId = c.decimals < 0 ? 0 : m.currency(static_cast<uint8_t>(c.decimals));
    const int64_t account = m.accounts->add(a);
    Transaction t = expense(account, DayTime(100, 0), c.amount);
    t.destinationAccountId = open;  // no currency: left as it is
    t.destinationAmount = c.amount;
    const int64_t id = m.transactions->add(t);
    ASSERT_NE(id, 0);
    EXPECT_EQ(t.sourceAmount, c.amount);  // the caller's transaction is left as it was
    EXPECT_EQ(m.transactions->find(id)->sourceAmount, c.stored);
    EXPECT_EQ(m.transactions->find(id)->destinationAmount, c.amount);

    Transaction changed = m.transactions->get(id);
    changed.sourceAmount = c.amount;
    ASSERT_TRUE(m.transactions->update(changed));
    EXPECT_EQ(m.transactions->find(id)->sourceAmount, c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Decimals, RoundingTest,
    ::testing::Values(RoundingCase{2, 0.125, 0.13}, RoundingCase{2, -0.125, -0.13},
                      RoundingCase{0, 2.5, 3.0}, RoundingCase{0, -2.5, -3.0},
                      RoundingCase{2, 1.005, 1.01}, RoundingCase{2, -2.675, -2.68},
                      RoundingCase{0, 0.5, 1.0}, RoundingCase{0, 0.49, 0.0},
                      RoundingCase{3, 1.23456, 1.235}, RoundingCase{-1, 0.125, 0.125},
                      RoundingCase{255, 0.1234567, 0.1234567}, RoundingCase{200, 1e150, 1e150}),
    test::PrintedName());

TEST_F(TransactionsTest, UnknownCurrencyRoundsToTwoDecimals) {
    Account a = test::ModelStore::account("Odd");
    a.currencyId = 999999;  // no such currency
    const int64_t account = m.accounts->add(a);
    EXPECT_EQ(m.transactions->roundAmount(1.005001, account), 1.01);
    EXPECT_EQ(m.transactions->roundAmount(1.005001, 0), 1.005001);
}

struct LockCase {
    const char* what;
    int32_t day;
    uint32_t ms;
    bool intoReconciled;  // destination is the reconciled account (source the open one)
    bool locked;
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.what;
}

class LockTest : public TransactionsTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockTest, NewTransactionsAgainstTheReconciliationDate) {
    const auto& c = GetParam();
    Transaction t = c.intoReconciled ? expense(open, DayTime(c.day, c.ms))
                                     : expense(reconciled, DayTime(c.day, c.ms));
    if (c.intoReconciled) {
        t.destinationAccountId = reconciled;
        t.destinationAmount = 10.0;
    }
    m.logIn(protectedUser);
    EXPECT_EQ(m.transactions->checkLocked(t), c.locked) << c.what;
    EXPECT_EQ(m.transactions->add(t) == 0, c.locked) << c.what;
    // Nothing is locked for a user who may edit reconciliation.
    m.logIn(freeUser);
    EXPECT_FALSE(m.transactions->checkLocked(t)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Dates, LockTest,
    ::testing::Values(LockCase{"same moment", kReconciledDay, kReconciledMs, false, true},
                      LockCase{"a millisecond later", kReconciledDay, kReconciledMs + 1, false,
                               false},
                      LockCase{"the day before", kReconciledDay - 1, 86'000'000, false, true},
                      LockCase{"the day after", kReconciledDay + 1, 0, false, false},
                      LockCase{"transfer into reconciled", kReconciledDay, 0, true, true},
                      LockCase{"transfer after", kReconciledDay + 1, 0, true, false}),
    test::PrintedName());

TEST_F(TransactionsTest, NeverReconciledAccountLocksNothing) {
    m.logIn(protectedUser);
    EXPECT_FALSE(m.transactions->checkLocked(expense(open, DayTime(-5000, 0))));
    EXPECT_FALSE(m.transactions->checkLocked(expense(open, DayTime(0, 0))));
}

TEST_F(TransactionsTest, ProtectionComesFromTheNearestUserWithARow) {
    Transaction early = expense(reconciled, DayTime(kReconciledDay - 10, 0));
    // No row anywhere up the chain: not protected.
    const User plain = m.storedUser(600, Permission::kAccounts, test::row(1, 1, 1, 1, 1));
    m.logIn(plain);
    EXPECT_FALSE(m.transactions->reconciledProtected());
    EXPECT_NE(m.transactions->add(early), 0);

    const User belowFree =
        m.storedUser(601, Permission::kAccounts, test::row(1, 1, 1, 1, 1), freeUser.id());
    m.logIn(belowFree);
    EXPECT_FALSE(m.transactions->reconciledProtected());
    const User belowProtected =
        m.storedUser(602, Permission::kAccounts, test::row(1, 1, 1, 1, 1), protectedUser.id());
    m.logIn(belowProtected);
    EXPECT_TRUE(m.transactions->reconciledProtected());
    EXPECT_EQ(m.transactions->add(early), 0);

    // Parent users that name each other end the walk.
    const User loopA = m.storedUser(700, Permission::kAccounts, test::row(1, 1, 1, 1, 1), 701);
    m.storedUser(701, Permission::kAccounts, test::row(1, 1, 1, 1, 1), 700);
    m.logIn(loopA);
    EXPECT_FALSE(m.transactions->reconciledProtected());
}

TEST_F(TransactionsTest, ReconciledTransactionsUnderProtection) {
    const int64_t done = stored(expense(open, DayTime(kReconciledDay + 5, 0)), true);
    const int64_t cleared = stored(expense(reconciled, DayTime(kReconciledDay - 5, 0)));

    m.logIn(protectedUser);
    Transaction change = m.transactions->get(done);
    change.description = "edited";
    EXPECT_FALSE(m.transactions->update(change));
    EXPECT_EQ(change.state.status, kStatusReconciled);  // a refusal leaves the caller's alone
    EXPECT_FALSE(m.transactions->remove(done));
    EXPECT_TRUE(m.transactions->find(done)->description.empty());

    // A cleared one inside the reconciled period can neither stay in it, nor leave it, nor go.
    Transaction inside = m.transactions->get(cleared);
    inside.description = "still inside";
    EXPECT_FALSE(m.transactions->update(inside));
    inside.date = DayTime(kReconciledDay + 1, 0);
    EXPECT_FALSE(m.transactions->update(inside));
    EXPECT_FALSE(m.transactions->remove(cleared));
    EXPECT_EQ(m.transactions->find(cleared)->date, DayTime(kReconciledDay - 5, 0));
    EXPECT_EQ(m.transactions->find(cleared)->status(), Status::kFull);
    // After the period a cleared one may go.
    const int64_t later = stored(expense(reconciled, DayTime(kReconciledDay + 3, 0)));
    EXPECT_TRUE(m.transactions->remove(later));
}

// A stored transaction changed by a protected user: the values it had count as much as the ones
// being written, so it can be moved neither into nor out of the reconciled period.
struct MoveCase {
    const char* what;
    bool fromReconciled;  // the stored transaction's account: the reconciled one or the open one
    DayTime oldDate;
    bool toReconciled;  // the account being written
    DayTime newDate;
    bool locked;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.what;
}

class MoveTest : public TransactionsTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTest, OldAndNewValuesAreTested) {
    const auto& c = GetParam();
    const int64_t id = stored(expense(c.fromReconciled ? reconciled : open, c.oldDate));
    m.logIn(protectedUser);
    Transaction moved = m.transactions->get(id);
    moved.sourceAccountId = c.toReconciled ? reconciled : open;
    moved.date = c.newDate;
    EXPECT_EQ(m.transactions->checkLocked(moved), c.locked) << c.what;
    EXPECT_EQ(m.transactions->update(moved), !c.locked) << c.what;
    EXPECT_EQ(m.transactions->find(id)->date, c.locked ? c.oldDate : c.newDate) << c.what;
}

const DayTime kAtLock(kReconciledDay, kReconciledMs);
const DayTime kJustAfter(kReconciledDay, kReconciledMs + 1);
const DayTime kDayAfter(kReconciledDay + 1, 0);
const DayTime kDayBefore(kReconciledDay - 1, 0);

INSTANTIATE_TEST_SUITE_P(
    Boundary, MoveTest,
    ::testing::Values(
        MoveCase{"out of the period", true, kAtLock, true, kJustAfter, true},
        MoveCase{"into the period", true, kJustAfter, true, kAtLock, true},
        MoveCase{"after it, within the day", true, kJustAfter, true, kDayAfter, false},
        MoveCase{"inside it", true, kDayBefore, true, kAtLock, true},
        MoveCase{"to an account never reconciled", true, kDayBefore, false, kDayBefore, true},
        MoveCase{"from an account never reconciled", false, kDayBefore, true, kDayBefore, true},
        MoveCase{"within an account never reconciled", false, kDayBefore, false, kAtLock, false}),
    test::PrintedName());

TEST_F(TransactionsTest, EditingReconciledDataClearsIt) {
    const int64_t done = stored(expense(reconciled, DayTime(kReconciledDay - 1, 0)), true);
    for (const User& user : {freeUser, test::ModelStore::admin()}) {
        m.logIn(user);
        Transaction change = m.transactions->get(done);
        change.state.status = kStatusReconciled;
        change.setComment(user.id() == freeUser.id() ? "by the free user" : "by the admin");
        ASSERT_TRUE(m.transactions->update(change));
        EXPECT_EQ(change.state.status, kStatusCleared);
        EXPECT_EQ(m.transactions->find(done)->state.status, kStatusCleared);
    }
    EXPECT_TRUE(m.transactions->remove(done));
}

TEST_F(TransactionsTest, MarkReconciled) {
    const int64_t id = stored(expense(open, DayTime(kReconciledDay - 1, 0)));
    m.logIn(protectedUser);  // no lock test: reconciling is what the lock follows
    EXPECT_TRUE(m.transactions->markReconciled(id));
    EXPECT_EQ(m.transactions->find(id)->state.status, kStatusReconciled);
    const size_t before = m.versionCount();
    EXPECT_FALSE(m.transactions->markReconciled(id));
    EXPECT_EQ(m.versionCount(), before);
    EXPECT_FALSE(m.transactions->markReconciled(424242));

    // A removed transaction stays removed.
    m.logIn(test::ModelStore::admin());
    const int64_t gone = stored(expense(open, DayTime(100, 0)));
    ASSERT_TRUE(m.transactions->remove(gone));
    EXPECT_FALSE(m.transactions->markReconciled(gone));
    EXPECT_EQ(m.transactions->find(gone)->status(), Status::kRemoved);
}

// The count and the earliest date are kept from the changes of transactions; who may view what
// is asked at each answer, so no other change touches what is kept. The kept figures show when
// the live transaction is changed behind the collection's back.
TEST_F(TransactionsTest, KeptFiguresFollowChangedTransactionsOnly) {
    const int64_t id = stored(expense(open, DayTime(100, 0)));
    auto live = m.transactions->find(id);
    struct Case {
        EntryTypeCode type;
        bool emptied;
    };
    const Case cases[] = {
        {EntryType::kTemplateTransaction, false}, {EntryType::kCategory, false},
        {EntryType::kCurrency, false},            {EntryType::kSplit, false},
        {EntryType::kAccount, false},             {EntryType::kUser, false},
        {EntryType::kTransaction, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        live->date.days = 100;
        m.transactions->onChanged(EntryType::kTransaction, id);
        ASSERT_EQ(m.transactions->earliestDate(), 100);
        live->date.days = 50;
        m.transactions->rowSequence = 3;
        m.transactions->onChanged(c.type, id);
        EXPECT_EQ(m.transactions->earliestDate(), c.emptied ? 50 : 100);
        EXPECT_EQ(m.transactions->rowSequence, 3);  // the row routines' counter is theirs
    }

    // The store tells the collection of every stored transaction.
    EXPECT_EQ(m.transactions->count(), 1u);
    stored(expense(open, DayTime(20, 0)));
    EXPECT_EQ(m.transactions->count(), 2u);
    EXPECT_EQ(m.transactions->earliestDate(), 20);
    Transaction later = m.transactions->get(id);
    later.date = DayTime(10, 0);
    ASSERT_TRUE(m.transactions->update(later));
    EXPECT_EQ(m.transactions->earliestDate(), 10);
}

}  // namespace
}  // namespace moxel
