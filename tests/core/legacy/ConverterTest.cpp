/*
 * Builds books in the old file format in memory, loads them through DataBase::load and checks what
 * the converted storage holds. The larger tests share one sample book from books(), whose records
 * refer to each other by ids that are negative, too long or already taken, so moved ids and the
 * references that follow them are checked together. The smaller tests write a few records of their
 * own around a single rule. In both cases open() turns a LegacyFileWriter into a loaded DataBase
 * and entry() fetches a typed entry from it. A fixed clock held by the fixture makes ids and
 * version stamps drawn during the load comparable with the constants below.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "accounts/Account.h"
#include "accounts/Category.h"
#include "accounts/Currency.h"
#include "accounts/ExchangeRates.h"
#include "accounts/FiltersSet.h"
#include "base/Clock.h"
#include "book/DataBase.h"
#include "book/Users.h"
#include "format/LegacyFileWriter.h"
#include "legacy/Converter.h"
#include "plans/Budget.h"
#include "plans/Loan.h"
#include "store/DBSettings.h"
#include "store/SyncSettings.h"
#include "store/User.h"
#include "store/VersionHistory.h"
#include "transactions/Split.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transaction.h"

namespace moxel {
namespace {

using namespace format;

// Noon of day 19797 in 100-ns ticks: 19797 * 86400 + 43200 = 1,710,504,000 seconds, times
// 10,000,000. Multiplying by a further 100 gives nanoseconds, the unit of the ids and stamps, so
// kBaseId is 1,710,504,000,000,000,001. An id or stamp above it was drawn during the load and not
// carried over from the file.
constexpr int64_t kNoonTicks = (19797LL * 86400 + 12 * 3600) * 10'000'000;  // 2024-03-15
// The first id the store draws under that clock: the ceiling of carried-over ids.
constexpr int64_t kBaseId = kNoonTicks * 100 + 1;
constexpr uint64_t kLongId = 5'000'000'000'000'000'007;    // above kBaseId: divided once
constexpr uint64_t kLongTwin = 5'000'000'000'000'000'003;  // divides to the same value
// Integer division by ten drops the last digit, which is why ...007 and ...003 both end up here.
// The result is below kBaseId, so a second division is not needed.
constexpr int64_t kReduced = 500'000'000'000'000'000;
// Equals 1,600,000,000 seconds. Times 100,000 it becomes the nanosecond stamp
// 1,600,000,000,000,000,000, which is still below kBaseId.
constexpr uint64_t kRecordTime = 16'000'000'000'000;  // 100-us ticks, before the run

// Record headers hold ids unsigned, while the tests also need negative ones. The cast wraps modulo
// 2^64, so -5 is written as 18,446,744,073,709,551,611 and comes back as entry 5 after the load.
uint64_t raw(int64_t id) {
    return static_cast<uint64_t>(id);
}

// Gives null both when no entry has this type code and id and when the stored entry is of another
// class than T. Tests therefore assert the pointer before reading fields through it.
template <class T>
std::shared_ptr<T> entry(const DataBase& db, EntryTypeCode type, int64_t id) {
    return std::dynamic_pointer_cast<T>(db.storage->getEntry(type, id));
}

// Gives each test a fixed time and cheap password hashing for as long as it runs, along with the
// helpers that write and load books. Nothing loaded is kept here: a test owns the DataBase it
// opens.
class ConverterTest : public ::testing::Test {
  protected:
    // The clock has to be in force before a test opens a book, because the load draws ids and
    // stamps from it. Fast hashing is a static switch on User, so it reaches beyond this object
    // and the destructor has to turn it off again.
    ConverterTest() : clock(std::make_shared<FixedClock>(kNoonTicks)), scoped(clock) {
        User::useFastPasswordHashing(true);
    }
    ~ConverterTest() override { User::useFastPasswordHashing(false); }

    // Serializes the writer's records and loads the bytes as a user's file would be. A failed load
    // is reported without stopping the test, and the database is still returned, so later checks
    // may fail as a consequence; look at the load result first.
    std::unique_ptr<DataBase> open(const LegacyFileWriter& w) {
        auto db = std::make_unique<DataBase>(nullptr);
        std::istringstream in(w.file());
        EXPECT_EQ(db->load(in), DbResult::Ok);
        return db;
    }

    // Fills just the header fields that the tests vary. An owner of 0 means the record belongs to
    // no particular user, and a time of 0 is not a usable record time, so such an entry gets a
    // stamp from the conversion itself.
    template <class Record>
    static Record record(uint64_t id, uint64_t owner = 0, uint64_t time = 0) {
        Record r;
        r.header.id = id;
        r.header.userId = owner;
        r.header.time = time;
        return r;
    }

    // A book with a record of every type, and the references between them that the maps must
    // carry over (see the tests below for what each becomes).
    static LegacyFileWriter books() {
        LegacyFileWriter w;
        // The file-wide properties supply the built-in administrator's preferences as well as the
        // sync and database settings. The currency is named here as -12 and must come out as 12,
        // the id the dollar record gets.
        LegacyFileProperties& p = w.properties;
        p.stamp = 0xABCDEF0123u;
        p.firstDayOfWeek = 6;
        p.autoSync = 1;
        p.cloudBackup = 1;
        p.hideOverallBalance = 1;
        p.defaultCurrencyId = -12;
        p.templateId = 800;
        p.periodStart = 19000;
        p.periodEnd = 19030;
        const std::u16string password = u"p\u00e4ssw\U0001F600rd";
        // The length counts UTF-16 units, not characters: the emoji takes two, so these eight
        // characters give 9. The converted UTF-8 password has 12 bytes: 1 for p, 2 for the umlaut,
        // 3 for ssw, 4 for the emoji and 2 for rd.
        p.passwordLength = static_cast<uint8_t>(password.size());
        std::copy(password.begin(), password.end(), p.password.begin());
        p.showClosedAccounts = 1;
        // The slots hold text ids, so w.text() has to store the string first and its returned id
        // goes into the slot.
        w.texts.textIds[LegacyFileTexts::kCustomField1Slot] = w.text("Receipt");
        w.texts.textIds[LegacyFileTexts::kCustomField2Slot] = w.text("Project code");
        w.texts.textIds[LegacyFileTexts::kSyncSettingsSlot] = w.text(
            R"({"sync_account":"ann@example.org","sync_token":"t0k","sync_file":"books.mfd"})");
        w.texts.textIds[LegacyFileTexts::kPasswordHintSlot] = w.text("first pet");

        // A record with a header and no payload. It must yield no entry and must not disturb the
        // reading of the user that follows.
        LegacyRecordHeader marker;
        marker.type = RecordType::kMarker;
        w.raw(marker, "");

        // Ann's id is too long to be kept and becomes kReduced. She owns several later records
        // through the unreduced kLongId, so their owner fields have to go through the same mapping
        // as her own id.
        auto ann = record<TUser>(kLongId, 0, kRecordTime);
        ann.nameText = w.text("Ann");
        ann.commentText = w.text("owner");
        ann.passwordText = w.text("secret");
        ann.hintText = w.text("usual");
        ann.icon = 12;
        ann.defaultCurrencyId = 100;
        ann.templateId = 800;
        ann.periodStart = 18000;
        ann.periodEnd = 18010;
        w.add(ann);
        auto bob = record<TUser>(raw(-5));
        bob.nameText = w.text("Bob");
        w.add(bob);
        // No user is set on this first order, so it goes to the built-in administrator. The second
        // names Bob by his raw negative id and must reach him as user 5. The nodes are accounts
        // that are added further down, so the references point forward.
        auto order = record<TSortOrder>(1);
        order.nodeId = 300;
        order.position = 2;
        order.expanded = 1;
        w.add(order);
        // Assigning a fresh record clears what the previous one set. Without that, Bob's order
        // would inherit expanded = 1 and the check that his node 200 is collapsed would fail.
        order = record<TSortOrder>(2);
        order.userId = raw(-5);
        order.nodeId = 200;
        order.position = 1;
        w.add(order);
        order = record<TSortOrder>(3);
        order.userId = 999;  // nobody
        order.nodeId = 310;
        w.add(order);

        auto euro = record<TCurrency>(100, kLongId);
        euro.nameText = w.text("Euro");
        euro.symbolText = w.text(u"\u20ac");
        euro.symbolAfter = 1;
        euro.decimals = 2;
        euro.enabled = 1;
        euro.notRemovable = 1;
        euro.code = {'E', 'U', 'R'};
        w.add(euro);
        auto dollar = record<TCurrency>(raw(-12));
        dollar.nameText = w.text("Dollar");
        // The zero byte sits in the middle on purpose: the converted code must be "US", so zeros
        // are skipped and do not end the code.
        dollar.code = {'U', 0, 'S'};
        w.add(dollar);
        // The four rows cover the cases of a rate. 2.5 is kept as 100 to 12; 0.25 is below one and
        // is stored the other way round as 12 to 100 at 1 / 0.25 = 4; 0 gives no rate but still
        // leaves an entry for its day; day 2 collides with the ids of the fixed entries and is
        // dropped.
        const struct {
            int64_t first;
            double rate;
            int32_t day;
        } rates[] = {{100, 2.5, 19000}, {100, 0.25, 19000}, {100, 0, 19001}, {100, 1.5, 2}};
        uint64_t rateId = 1;
        for (const auto& r : rates) {
            auto rate = record<TExRate>(rateId++);
            rate.firstCurrencyId = r.first;
            rate.secondCurrencyId = -12;
            rate.rate = r.rate;
            rate.day = r.day;
            w.add(rate);
        }

        auto cash = record<TAccGroup>(200, kLongId);
        cash.nameText = w.text("Cash");
        cash.currencyId = 100;
        cash.icon = 3;
        cash.header.othersReadOnly = 1;
        w.add(cash);
        // The balance of 250.5 needs a transaction of its own, because the converted account
        // points to one through openingTransactionId. The id for it is found by stepping on from
        // 300 by ten, which takes 310 away from the next account.
        auto wallet = record<TAccount>(300);
        wallet.nameText = w.text("Wallet");
        wallet.commentText = w.text("brown");
        wallet.currencyId = 100;
        wallet.groupId = 200;
        wallet.icon = 4;
        wallet.openingBalance = 250.5;
        wallet.lastReconciledDay = 19010;
        wallet.open = 1;
        wallet.favourite = 1;
        w.add(wallet);
        auto card = record<TAccount>(310);  // its plain id goes to the wallet's opening balance
        card.nameText = w.text("Card");
        card.currencyId = -12;
        // A negative balance becomes an outgoing transaction of 40. The open field is left at
        // zero, which must turn into closed = 1, the reverse of the wallet.
        card.openingBalance = -40;
        card.header.othersHidden = 1;
        w.add(card);

        // This block stands between accounts and categories with a payload full of ones. The
        // reader has to step over exactly kHeaderBlocksRecordSize bytes, or it would take the
        // middle of the payload for the next record header.
        LegacyRecordHeader blocks;
        blocks.type = RecordType::kHeaderBlocks;
        blocks.payloadSize = kHeaderBlocksRecordSize;
        w.raw(blocks, std::string(kHeaderBlocksRecordSize, '\x01'));

        // The two budgets check the sign and the threshold: -120 comes out as the amount 120,
        // while 0.005 is too small to count and leaves the category without a budget. The expense
        // root used as parent is replaced by CategoryDirectory::kCategories, as is the income root
        // further down.
        auto food = record<TCategory>(400);
        food.nameText = w.text("Food");
        food.parentId = TCategory::kExpenseRoot;
        food.budget = -120.0f;
        w.add(food);
        auto groceries = record<TCategory>(410);
        groceries.nameText = w.text("Groceries");
        groceries.parentId = 400;
        groceries.budget = 0.005f;
        w.add(groceries);
        // Parents 7 and 5 are fixed directories, not records of this file, so they must pass
        // through unchanged. The shop serves as a payee below, and the two categories under 5
        // serve as tags.
        auto shop = record<TCategory>(420);
        shop.nameText = w.text("Shop");
        shop.parentId = 7;
        w.add(shop);
        auto holiday = record<TCategory>(430);
        holiday.nameText = w.text("Holiday");
        holiday.parentId = 5;
        w.add(holiday);
        auto work = record<TCategory>(440);
        work.nameText = w.text("Work");
        work.parentId = 5;
        w.add(work);
        auto twin = record<TCategory>(kLongTwin);  // reduces onto Ann's id
        twin.nameText = w.text("Fuel");
        twin.parentId = TCategory::kIncomeRoot;
        w.add(twin);
        // Refers to its parent by the long id as it stood in the file. The parent ends at kReduced
        // + 10, not at the plain quotient, so the child must be given the id actually assigned.
        auto underTwin = record<TCategory>(450);
        underTwin.nameText = w.text("Diesel");
        underTwin.parentId = static_cast<int64_t>(kLongTwin);
        w.add(underTwin);
        // One record type serves three kinds of owner: category 400, budget 600 and filter set
        // 610. Kind 10 carries an amount for the period in value, and the first row for a period
        // wins: 50 stays over 70 for period 7, and 0.1 over 99 for period 5. For kinds 0, 1 and 4
        // value is an entry id and must follow a moved entry; for kinds 6 and 8 it is a code and
        // must stay as it is.
        const struct {
            uint64_t id;
            uint64_t owner;
            uint8_t kind;
            int64_t value;
            uint8_t include;
            float amount;
        } filters[] = {
            {1000, 400, 10, 7, 0, 50},  {1001, 400, 10, 7, 0, 70},
            {1002, 400, 10, 8, 0, -30}, {1003, 400, 1, 410, 1, 0},
            {1100, 600, 0, 310, 1, 0},  {1101, 600, 1, static_cast<int64_t>(kLongTwin), 0, 0},
            {1102, 600, 6, -1, 1, 0},   {1103, 600, 10, 5, 0, 0.1f},
            {1104, 600, 10, 5, 0, 99},  {1105, 600, 8, 2, 1, 0},
            {1106, 610, 4, 430, 1, 0},  {1107, 610, 10, 5, 0, 1},
        };
        for (const auto& f : filters) {
            auto filter = record<TFilter>(f.id);
            filter.ownerId = f.owner;
            filter.kind = f.kind;
            filter.value = f.value;
            filter.include = f.include;
            filter.amount = f.amount;
            w.add(filter);
        }

        // The loan is added before transaction 910, which it names as its opening. The reference
        // therefore has to be settled without relying on the target having been read first.
        auto car = record<TLoan>(500);
        car.nameText = w.text("Car loan");
        car.tagged.categoryId = 410;
        car.tagged.payeeId = 420;
        car.accountId = 300;
        car.currencyId = 100;
        car.openingTransactionId = 910;
        car.borrowed = 1;
        car.favourite = 1;
        car.amount = 5000;
        car.amountToPay = 5600;
        car.interestRate = 0.1;
        car.months = 12;
        car.annuity = 1;
        car.day = 19000;
        car.payDay = 19030;
        w.add(car);

        auto budget = record<TBudget>(600);
        budget.nameText = w.text("Food budget");
        budget.currencyId = -12;
        budget.amount = 300;
        budget.hasBeginDay = 1;
        budget.beginDay = 19000;
        budget.endDay = 19364;
        budget.favourite = 1;
        budget.carryRemainder = 1;
        budget.flagB = 1;
        budget.icon = 9;
        w.add(budget);
        // The same record type as the budget above, told apart by its kind alone. It must end up
        // as a FiltersSet with no Budget under id 610, and its amount and its kind 10 filter have
        // no place there.
        auto filterSet = record<TBudget>(610);
        filterSet.kind = TBudget::kFilterSetKind;
        filterSet.nameText = w.text("Holidays");
        filterSet.favourite = 1;
        filterSet.icon = 2;
        filterSet.amount = 123;
        w.add(filterSet);

        // The othersHidden flag is set although splits come out without access rules, so the test
        // can show that the flag is ignored for this type.
        auto split = record<TSplit>(700);
        split.day = 19000;
        split.ms = 43'200'000;
        split.accountId = 300;
        split.descriptionText = w.text("Supermarket");
        split.commentText = w.text("weekly");
        split.customField1Text = w.text("r1");
        split.customField2Text = w.text("p1");
        split.number = -3;
        split.header.othersHidden = 1;
        w.add(split);

        // Holds values that a template must not take over: the split 700 and the amount to pay of
        // 77 both come out as 0. The end day is filled in without an end mark, so the schedule
        // keeps day 20000 but counts as having no end.
        auto rent = record<TScheduledTransaction>(800);
        rent.schedule.kind = 4;
        rent.schedule.startDay = 19000;
        rent.schedule.endDay = 20000;
        rent.schedule.dayNumber = 32;
        // Weekdays and months turn into bit masks with the first element as the lowest bit.
        // Elements 0 and 2 give 1 + 4 = 5; months 0 and 11 give 1 + 2048 = 2049. The 5 in the last
        // month shows that a value other than zero counts as set and is not added in.
        rent.schedule.weekdays = {1, 0, 1, 0, 0, 0, 0};
        rent.schedule.months[0] = 1;
        rent.schedule.months[11] = 5;
        rent.schedule.isVirtual = 1;
        rent.tagged.categoryId = 400;
        rent.transaction.sourceAccountId = 300;
        rent.transaction.splitId = 700;  // not read for a schedule
        rent.transaction.sourceAmount = 50;
        rent.transaction.descriptionText = w.text("Rent");
        rent.transaction.status = 2;
        rent.transaction.amountToPay = 77;
        rent.transaction.linksText = w.text("x");
        w.add(rent);

        auto bread = record<TTransaction>(900, kLongId);
        bread.header.othersReadOnly = 1;
        bread.tagged.categoryId = 410;
        bread.tagged.payeeId = 420;
        bread.transaction.sourceAccountId = 300;
        bread.transaction.splitId = 700;
        bread.transaction.loanId = 500;
        bread.transaction.descriptionText = w.text("Bread");
        bread.transaction.commentText = w.text("rye");
        bread.transaction.customField1Text = w.text("c1");
        bread.transaction.customField2Text = w.text("c2");
        bread.transaction.linksText = w.text("a;;b");
        bread.transaction.day = 19001;
        bread.transaction.ms = 3'600'000;
        // A value with three decimals, which must come through as the same double and not be
        // rounded to cents.
        bread.transaction.sourceAmount = 10.005;
        bread.transaction.quantity = 2;
        bread.transaction.status = 0;
        bread.transaction.favourite = 1;
        bread.transaction.flag = 7;
        bread.transaction.amortizationMonths = 12;
        bread.transaction.alternativeDay = 19005;
        bread.transaction.amountToPay = 50;
        bread.transaction.tax = 1.5;
        w.add(bread);
        // The target of the loan's opening reference. No amount to pay is set, and the link is a
        // single address without a semicolon, so it must stay in one piece.
        auto loanOpening = record<TTransaction>(910);
        loanOpening.transaction.destinationAccountId = 300;
        loanOpening.transaction.destinationAmount = 5000;
        loanOpening.transaction.day = 19000;
        loanOpening.transaction.linksText = w.text("https://bank.example/loan");
        w.add(loanOpening);
        auto transfer = record<TTransaction>(801);  // the template keeps 801 for itself
        transfer.tagged.categoryId = static_cast<int64_t>(kLongTwin);
        transfer.transaction.sourceAccountId = 300;
        transfer.transaction.destinationAccountId = 310;
        transfer.transaction.day = 19000;
        w.add(transfer);
        // The pair 900 and 430 occurs twice, yet the transaction must list tag 430 once, in the
        // order of first appearance: 430, 440. The last pair shows that a template takes tags
        // through the same records.
        const std::pair<uint64_t, int64_t> tags[] = {
            {900, 430}, {900, 440}, {900, 430}, {800, 430}};
        uint64_t tagId = 1;
        for (const auto& [owner, tag] : tags) {
            auto t = record<TTag>(tagId++);
            t.ownerId = owner;
            t.tagId = tag;
            w.add(t);
        }

        // Neither event kind has a counterpart in the converted book, so the list of templates
        // must still hold the rent alone. After them comes a type the reader does not know; its
        // declared size of 3 is what lets it be passed over.
        w.add(record<TEvent>(950));
        w.add(record<TScheduledEvent>(960));
        LegacyRecordHeader unknown;
        unknown.type = 50;
        unknown.payloadSize = 3;
        w.raw(unknown, "xyz");
        return w;
    }

    std::shared_ptr<FixedClock> clock;
    ScopedClock scoped;
};

// Checks that the built-in administrator is filled from the file properties while Ann and Bob come
// from their records, and that the sync and database settings are found under their fixed ids.
// Three users are expected: the administrator plus the two records.
TEST_F(ConverterTest, UsersAndSettings) {
    auto db = open(books());
    EXPECT_TRUE(db->isOpen);
    EXPECT_EQ(db->stamp, 0xABCDEF0123u);
    EXPECT_EQ(db->createdDay, 19797u);

    const User admin = db->users->get(FixedId::kAdministrator);
    EXPECT_EQ(admin.userName, "Administrator");
    EXPECT_EQ(admin.passwordHint, "first pet");
    EXPECT_EQ(admin.iconValue, 699);
    EXPECT_EQ(admin.defaultCurrency, 12);
    EXPECT_EQ(admin.defaultTemplate, 800);
    EXPECT_EQ(admin.periodStart, 19000);
    EXPECT_EQ(admin.periodEnd, 19030);
    // The file stores the opposite flag, hideOverallBalance, so 1 there becomes 0 here. The
    // setting belongs to the file and reaches Ann too, although her record says nothing about it.
    EXPECT_EQ(admin.showOverallBalance, 0);
    EXPECT_EQ(admin.showClosedAccounts, 1);
    EXPECT_EQ(admin.showFutureTransactions, 1);
    EXPECT_EQ(admin.rowOrder, (std::map<int64_t, int32_t>{{300, 2}}));
    EXPECT_TRUE(admin.isNodeExpanded(ViewKey::kAccounts, 300));

    const User ann = db->users->get(kReduced);
    EXPECT_EQ(ann.userName, "Ann");
    EXPECT_EQ(ann.comment, "owner");
    EXPECT_EQ(ann.passwordHint, "usual");
    EXPECT_EQ(ann.iconValue, 12);
    EXPECT_EQ(ann.defaultCurrency, 100);
    EXPECT_EQ(ann.defaultTemplate, 800);
    EXPECT_EQ(ann.periodStart, 18000);
    EXPECT_EQ(ann.periodEnd, 18010);
    EXPECT_EQ(ann.showOverallBalance, 0);
    // Sort orders without an owner go to the administrator alone. Ann has none in her name, and
    // the order of the unknown user 999 must not land with her either.
    EXPECT_TRUE(ann.rowOrder.empty());
    EXPECT_EQ(ann.stamp(), static_cast<int64_t>(kRecordTime) * 100'000);
    EXPECT_EQ(ann.createdBy(), 0);
    const User bob = db->users->get(5);
    EXPECT_EQ(bob.userName, "Bob");
    EXPECT_EQ(bob.rowOrder, (std::map<int64_t, int32_t>{{200, 1}}));
    EXPECT_FALSE(bob.isNodeExpanded(ViewKey::kAccounts, 200));
    EXPECT_GT(bob.stamp(), kBaseId);  // no usable record time: the time of the conversion
    EXPECT_EQ(DataBase::listUsers(*db->storage).size(), 3u);

    auto sync = entry<SyncSettings>(*db, EntryType::kSyncSettings, FixedId::kSyncSettings);
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->account, "ann@example.org");
    EXPECT_EQ(sync->token, "t0k");
    EXPECT_EQ(sync->cloudFileName, "books.mfd");
    EXPECT_EQ(sync->server, "");
    EXPECT_EQ(sync->autoSync, 1);
    EXPECT_EQ(sync->cloudBackup, 1);
    auto settings =
        entry<DBSettings>(*db, EntryType::kDatabaseSettings, FixedId::kDatabaseSettings);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->customField1Caption, "Receipt");
    EXPECT_EQ(settings->customField2Caption, "Project code");
    EXPECT_EQ(settings->firstDayOfWeek, 6);
    EXPECT_EQ(settings->reserved, 1);
    EXPECT_EQ(settings->useHistoricalRates, 0);
    EXPECT_EQ(settings->excludeUncleared, 0);
}

// The old passwords are carried as they were typed, whole characters, and turn into hashes at
// the first login that matches them.
TEST_F(ConverterTest, PasswordsVerifyOnceThenAreHashed) {
    auto db = open(books());
    // The first attempt is the name in Latin-1 bytes and the second drops the umlaut; both also
    // stop short of the emoji. A lossy conversion to one byte per character would be caught here.
    EXPECT_FALSE(db->users->checkPassword(FixedId::kAdministrator, "p\xe4ssw"));
    EXPECT_FALSE(db->users->checkPassword(FixedId::kAdministrator, "pssw"));
    EXPECT_TRUE(
        db->users->checkPassword(FixedId::kAdministrator, "p\xc3\xa4ssw\xf0\x9f\x98\x80rd"));
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the stored password begins with the hash prefix. The check that follows logs in once more,
    // this time against the hash.
    EXPECT_EQ(db->users->get(FixedId::kAdministrator).storedPassword().rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(
        db->users->checkPassword(FixedId::kAdministrator, "p\xc3\xa4ssw\xf0\x9f\x98\x80rd"));
    EXPECT_TRUE(db->users->checkPassword(kReduced, "secret"));
    EXPECT_EQ(db->users->get(kReduced).storedPassword().rfind("$argon2id$", 0), 0u);
    EXPECT_FALSE(db->users->get(5).hasPassword());
}

// The length byte can claim more than is accepted. With the whole array filled with x, one byte
// each in UTF-8, lengths up to 60 are taken as they are, and 75 and 255 are both cut to 60.
TEST_F(ConverterTest, BuiltInPasswordLengths) {
    struct Case {
        uint8_t count;
        size_t bytes;  // of the UTF-8 password
    };
    for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{60, 60}, Case{75, 60}, Case{255, 60}}) {
        LegacyFileWriter w;
        w.properties.passwordLength = c.count;
        w.properties.password.fill(u'x');
        auto db = open(w);
        EXPECT_EQ(db->users->get(FixedId::kAdministrator).storedPassword().size(), c.bytes)
            << int(c.count);
    }
}

// Currencies must keep their options, and rates must name the currencies by their new ids: -12 in
// the file appears as 12 in the records of day 19000. The entry id of a day's rates is the day
// number itself.
TEST_F(ConverterTest, CurrenciesAndRatesKeepTheirReferences) {
    auto db = open(books());
    auto euro = entry<Currency>(*db, EntryType::kCurrency, 100);
    ASSERT_TRUE(euro);
    EXPECT_EQ(euro->displayName, "Euro");
    EXPECT_EQ(euro->symbol, "\xe2\x82\xac");
    EXPECT_EQ(euro->code, "EUR");
    EXPECT_TRUE(euro->options.rightAlign);
    EXPECT_EQ(euro->options.decimals, 2);
    EXPECT_TRUE(euro->options.favorite);
    EXPECT_TRUE(euro->options.notRemovable);
    EXPECT_EQ(euro->options.type, 0);
    EXPECT_EQ(euro->userId(), kReduced);  // added for its owner
    auto dollar = entry<Currency>(*db, EntryType::kCurrency, 12);
    ASSERT_TRUE(dollar);
    EXPECT_EQ(dollar->code, "US");
    EXPECT_EQ(dollar->options.decimals, 0);
    EXPECT_FALSE(dollar->options.favorite);

    auto day = entry<ExchangeRates>(*db, EntryType::kExchangeRates, 19000);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->rates, (std::vector<RateRecord>{{100, 12, 2.5}, {12, 100, 4}}));
    auto empty = entry<ExchangeRates>(*db, EntryType::kExchangeRates, 19001);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rates.empty());
    // Day 2 would share its keys with the sync settings: left out, and the settings intact.
    EXPECT_FALSE(db->storage->getEntry(EntryType::kExchangeRates, 2));
    // The sync settings are looked up with a literal id here, so a change to the fixed ids has to
    // be made in this line as well.
    EXPECT_EQ(entry<SyncSettings>(*db, EntryType::kSyncSettings, -3)->token, "t0k");
}

// Follows the chain of ids that the opening balances set off: 300 stays, its balance takes 310,
// the card moves to 320 and the card's balance takes 330. The group has no balance and therefore
// no opening transaction.
TEST_F(ConverterTest, AccountsAndOpeningBalances) {
    auto db = open(books());
    auto cash = entry<Account>(*db, EntryType::kAccount, 200);
    ASSERT_TRUE(cash);
    EXPECT_EQ(cash->accountName, "Cash");
    EXPECT_EQ(cash->parentId(), 0);
    EXPECT_EQ(cash->currencyId, 100);
    EXPECT_EQ(cash->iconValue, 3);
    EXPECT_EQ(cash->openingDate, DayTime::fromDate(2010, 1, 1));
    EXPECT_EQ(cash->flags, AccountFlags{});
    EXPECT_EQ(cash->openingTransactionId, 0);
    // Row 0 applies to users without a row of their own. A read-only record clears three of its
    // rights, and the owner gets a row with everything allowed, under the reduced id.
    EXPECT_EQ(cash->access(), (EntryAccessMap{{0, {1, 1, 0, 0, 0, 1, 1, 1}},
                                            {kReduced, {1, 1, 1, 1, 1, 1, 1, 1}}}));

    auto wallet = entry<Account>(*db, EntryType::kAccount, 300);
    ASSERT_TRUE(wallet);
    EXPECT_EQ(wallet->accountName, "Wallet");
    EXPECT_EQ(wallet->comment, "brown");
    EXPECT_EQ(wallet->parentId(), 200);
    EXPECT_EQ(wallet->iconValue, 4);
    EXPECT_EQ(wallet->openingDate, DayTime::fromDate(2008, 0, 7));
    EXPECT_EQ(wallet->lastReconciled, DayTime(19010, 0));
    EXPECT_EQ(wallet->flags.closed, 0);
    EXPECT_EQ(wallet->flags.favorite, 1);
    EXPECT_TRUE(wallet->access().empty());
    // The wallet's opening balance takes 310, so the card that had 310 moves to 320, and its
    // own opening balance follows it.
    EXPECT_EQ(wallet->openingTransactionId, 310);
    auto in = entry<Transaction>(*db, EntryType::kTransaction, 310);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->description, "Opening balance");
    EXPECT_EQ(in->date, DayTime::fromDate(2008, 0, 7));
    EXPECT_EQ(in->destinationAccountId, 300);
    EXPECT_EQ(in->destinationAmount, 250.5);
    EXPECT_EQ(in->sourceAccountId, 0);
    EXPECT_EQ(in->state.status, kStatusCleared);
    EXPECT_EQ(in->quantity(), 1.0);

    auto card = entry<Account>(*db, EntryType::kAccount, 320);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->accountName, "Card");
    EXPECT_EQ(card->parentId(), 0);
    EXPECT_EQ(card->currencyId, 12);
    EXPECT_EQ(card->flags.closed, 1);
    EXPECT_EQ(card->openingTransactionId, 330);
    // A hidden record clears the first right as well. The card has no owner, so there is no second
    // row. Its opening transaction gets no access rules from it.
    EXPECT_EQ(card->access(), (EntryAccessMap{{0, {0, 1, 0, 0, 0, 1, 1, 1}}}));
    auto out = entry<Transaction>(*db, EntryType::kTransaction, 330);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->sourceAccountId, 320);
    EXPECT_EQ(out->sourceAmount, 40);
    EXPECT_EQ(out->destinationAccountId, 0);
    EXPECT_EQ(out->destinationAmount, 0);
    EXPECT_TRUE(out->access().empty());
}

TEST_F(ConverterTest, CategoriesKeepTheirTreeAndBudgets) {
    auto db = open(books());
    auto food = entry<Category>(*db, EntryType::kCategory, 400);
    ASSERT_TRUE(food);
    EXPECT_EQ(food->categoryName, "Food");
    EXPECT_EQ(food->parentId(), CategoryDirectory::kCategories);
    EXPECT_EQ(food->budgetMode, kBudgetAmount);
    EXPECT_EQ(food->budgetAmount, 120.0);
    // Period amounts keep their sign, unlike the category's own budget: period 8 stays at -30
    // while -120 became 120.
    EXPECT_EQ(food->periodBudgets, (std::map<int32_t, double>{{7, 50}, {8, -30}}));
    auto groceries = entry<Category>(*db, EntryType::kCategory, 410);
    ASSERT_TRUE(groceries);
    EXPECT_EQ(groceries->parentId(), 400);
    EXPECT_EQ(groceries->budgetMode, kBudgetNone);
    EXPECT_EQ(groceries->budgetAmount, 0.0);
    EXPECT_EQ(entry<Category>(*db, EntryType::kCategory, 420)->parentId(), 7);
    EXPECT_EQ(entry<Category>(*db, EntryType::kCategory, 430)->parentId(), 5);
    // The twin's reduced id is Ann's: it moves on by 10, and its child follows it.
    auto fuel = entry<Category>(*db, EntryType::kCategory, kReduced + 10);
    ASSERT_TRUE(fuel);
    EXPECT_EQ(fuel->categoryName, "Fuel");
    EXPECT_EQ(fuel->parentId(), CategoryDirectory::kCategories);
    EXPECT_EQ(entry<Category>(*db, EntryType::kCategory, 450)->parentId(), kReduced + 10);
    EXPECT_EQ(db->users->get(kReduced).userName, "Ann");
}

// Checks that the references to category, payee, account, currency and opening transaction
// survive, and that fields the old record does not fill, such as the family member and the icon,
// come out as zero.
TEST_F(ConverterTest, Loans) {
    auto db = open(books());
    auto car = entry<Loan>(*db, EntryType::kLoan, 500);
    ASSERT_TRUE(car);
    EXPECT_EQ(car->title, "Car loan");
    EXPECT_EQ(car->categoryId, 410);
    EXPECT_EQ(car->payeeId, 420);
    EXPECT_EQ(car->familyMemberId, 0);
    EXPECT_EQ(car->accountId, 300);
    EXPECT_EQ(car->currencyId, 100);
    EXPECT_EQ(car->openingTransactionId, 910);
    EXPECT_EQ(car->isBorrowed, 1);
    EXPECT_EQ(car->isPaid, 0);
    EXPECT_EQ(car->isFavourite, 1);
    EXPECT_EQ(car->amount, 5000);
    EXPECT_EQ(car->amountToPay, 5600);
    // The file holds the rate as a double and the loan as a float, so the comparison needs 0.1f;
    // against the double 0.1 it would fail.
    EXPECT_EQ(car->interestRate, 0.1f);
    EXPECT_EQ(car->paymentCount, 12);
    EXPECT_EQ(car->isOnceInterest, 0);
    EXPECT_EQ(car->isAnnuity, 1);
    EXPECT_EQ(car->date, DayTime(19000, 0));
    EXPECT_EQ(car->payDate, DayTime(19030, 0));
    EXPECT_EQ(car->iconValue, 0);
    EXPECT_TRUE(car->access().empty());
}

TEST_F(ConverterTest, BudgetsAndSavedFilters) {
    auto db = open(books());
    auto budget = db->storage->getBudget(600);
    ASSERT_TRUE(budget);
    EXPECT_EQ(budget->title, "Food budget");
    EXPECT_EQ(budget->currencyId, 12);
    EXPECT_EQ(budget->amount, 300);
    EXPECT_EQ(budget->beginDay, 19000);
    EXPECT_EQ(budget->endDay, 19364);
    EXPECT_EQ(budget->isExpense, 1);
    EXPECT_EQ(budget->isFavourite, 1);
    EXPECT_EQ(budget->carryRemainder, 1);
    EXPECT_EQ(budget->hasBeginDay, 1);
    EXPECT_EQ(budget->hasEndDay, 0);
    EXPECT_EQ(budget->iconValue, 9);
    // Ids follow their entries (the card moved to 320, the twin category past Ann); codes stay.
    EXPECT_EQ(budget->filters, (FilterList{{320, FilterKind::kAccount, 1},
                                           {kReduced + 10, FilterKind::kCategory, 0},
                                           {-1, FilterKind::kStatus, 1},
                                           {2, FilterKind::kTransactionType, 1}}));
    // The filter amount is a float that was widened to double. The widened value is slightly above
    // 0.1, so the expected number has to be built the same way and not written as 0.1.
    EXPECT_EQ(budget->periodAmounts, (std::map<int32_t, double>{{5, double(0.1f)}}));

    auto set = db->storage->getFiltersSet(610);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->title, "Holidays");
    EXPECT_EQ(set->iconValue, 2);
    EXPECT_EQ(set->flags, (std::array<uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(set->filters, (FilterList{{430, FilterKind::kTag, 1}}));
    EXPECT_FALSE(db->storage->getBudget(610));
}

// Covers the split, a transaction with its optional fields filled, one with few of them, and a
// transfer that loses its id. The references checked include moved targets: account 310 is now
// 320, and the twin category is kReduced + 10.
TEST_F(ConverterTest, SplitsTransactionsAndTheirReferences) {
    auto db = open(books());
    auto split = entry<Split>(*db, EntryType::kSplit, 700);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->date, DayTime(19000, 43'200'000));
    EXPECT_EQ(split->accountId, 300);
    EXPECT_EQ(split->description, "Supermarket");
    EXPECT_EQ(split->comment, "weekly");
    EXPECT_EQ(split->customField1, "r1");
    EXPECT_EQ(split->customField2, "p1");
    EXPECT_EQ(split->auxiliary, -3);
    EXPECT_TRUE(split->access().empty());

    auto bread = entry<Transaction>(*db, EntryType::kTransaction, 900);
    ASSERT_TRUE(bread);
    EXPECT_EQ(bread->description, "Bread");
    EXPECT_EQ(bread->comment(), "rye");
    EXPECT_EQ(bread->customField1(), "c1");
    EXPECT_EQ(bread->customField2(), "c2");
    EXPECT_EQ(bread->categoryId, 410);
    EXPECT_EQ(bread->payeeId, 420);
    EXPECT_EQ(bread->sourceAccountId, 300);
    EXPECT_EQ(bread->splitId(), 700);
    EXPECT_EQ(bread->loanId(), 500);
    EXPECT_EQ(bread->date, DayTime(19001, 3'600'000));
    EXPECT_EQ(bread->sourceAmount, 10.005);
    EXPECT_EQ(bread->quantity(), 2);
    EXPECT_EQ(bread->tax(), 1.5);
    EXPECT_EQ(bread->amountToPay(), 50);
    // The first byte is the status: 0 in the file becomes -1, which reads as 255 in an unsigned
    // byte. After it come the favourite mark and the flag value 7, taken over as it is.
    EXPECT_EQ(bread->stateBytes(), (std::array<uint8_t, 8>{255, 1, 7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bread->amortization(), 12u);
    EXPECT_EQ(bread->alternativeDate(), DayTime(19005, 0));
    EXPECT_EQ(bread->links(), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(bread->tags(), (std::vector<int64_t>{430, 440}));
    EXPECT_EQ(bread->userId(), kReduced);
    EXPECT_EQ(bread->access(), (EntryAccessMap{{0, {1, 1, 0, 0, 0, 1, 1, 1}},
                                             {kReduced, {1, 1, 1, 1, 1, 1, 1, 1}}}));

    auto opening = entry<Transaction>(*db, EntryType::kTransaction, 910);
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->links(), (std::vector<std::string>{"https://bank.example/loan"}));
    EXPECT_EQ(opening->state.status, kStatusUncleared);
    EXPECT_EQ(opening->amountToPay(), 0);

    // 801 is held back by the template: the transfer takes the id made from its date.
    const int64_t dated = 19000LL * 86'400'000'000'000 - 43'200'000'000'000 + 801;
    // The day in nanoseconds less half a day, plus the old id: 1,641,600,000,000,000,000 -
    // 43,200,000,000,000 + 801 = 1,641,556,800,000,000,801. This is below kBaseId, so it cannot
    // meet an id drawn from the clock.
    auto transfer = entry<Transaction>(*db, EntryType::kTransaction, dated);
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->sourceAccountId, 300);
    EXPECT_EQ(transfer->destinationAccountId, 320);
    EXPECT_EQ(transfer->categoryId, kReduced + 10);
    EXPECT_FALSE(db->storage->getEntry(EntryType::kTransaction, 801));
}

TEST_F(ConverterTest, ScheduledTransactionsBecomeTemplates) {
    auto db = open(books());
    auto templates = DataBase::listTemplates(*db->storage);
    ASSERT_EQ(templates.size(), 1u);  // the events give nothing
    const TemplateTransaction& rent = *templates[0];
    EXPECT_EQ(rent.id(), 800);
    EXPECT_EQ(rent.scheduleId, 0);
    EXPECT_TRUE(rent.handledDates.empty());
    EXPECT_EQ(rent.schedule.kind, kScheduleMonthly);
    EXPECT_EQ(rent.schedule.start, 19000);
    EXPECT_EQ(rent.schedule.end, 20000);
    EXPECT_FALSE(rent.schedule.hasEnd);
    EXPECT_EQ(rent.schedule.dayNumber, 32);
    EXPECT_EQ(rent.schedule.weekdays, 5);
    EXPECT_EQ(rent.schedule.months, 2049);
    EXPECT_EQ(rent.schedule.weekParity, 0);
    EXPECT_TRUE(rent.schedule.isVirtual);
    EXPECT_EQ(rent.transaction.description, "Rent");
    EXPECT_EQ(rent.transaction.categoryId, 400);
    EXPECT_EQ(rent.transaction.sourceAccountId, 300);
    EXPECT_EQ(rent.transaction.sourceAmount, 50);
    EXPECT_EQ(rent.transaction.splitId(), 0);
    EXPECT_EQ(rent.transaction.amountToPay(), 0);
    EXPECT_EQ(rent.transaction.state.status, kStatusReconciled);
    EXPECT_EQ(rent.transaction.links(), (std::vector<std::string>{"x"}));
    EXPECT_EQ(rent.transaction.tags(), (std::vector<int64_t>{430}));
}

// A freshly converted book must look like one with no edits: nothing to undo, nothing pending and
// nothing to export for sync. It must then survive a save and a load in the current format without
// a difference.
TEST_F(ConverterTest, TheConvertedBookSavesAndReloads) {
    auto db = open(books());
    EXPECT_TRUE(db->storage->versionHistory().undoList().empty());
    EXPECT_TRUE(db->storage->pendingChanges().empty());
    std::ostringstream sync;
    EXPECT_EQ(db->writeSyncFile(sync), DbResult::NothingToExport);

    std::ostringstream file;
    ASSERT_EQ(db->save(file), DbResult::Ok);
    DataBase back(nullptr);
    std::istringstream in(file.str());
    ASSERT_EQ(back.load(in), DbResult::Ok);
    EXPECT_EQ(back.stamp, db->stamp);
    EXPECT_EQ(back.createdDay, db->createdDay);
    std::string before;
    std::string after;
    db->storage->save(before);
    back.storage->save(after);
    // Compares the two storages in serialized form, so a field lost on the way shows up even if no
    // test reads it by name. Comparing inside EXPECT_TRUE keeps the long byte strings out of the
    // failure message.
    EXPECT_TRUE(before == after);
    EXPECT_EQ(back.users->get(kReduced).userName, "Ann");
    // Nobody has logged in as Ann before the save, so this also shows that a password not yet
    // hashed survives the round trip.
    EXPECT_TRUE(back.users->checkPassword(kReduced, "secret"));
}

TEST_F(ConverterTest, AccessRestrictionsFromTheTwoFlags) {
    struct Case {
        uint8_t hidden;
        uint8_t readOnly;
        bool owned;
        EntryAccessMap access;
    };
    constexpr int64_t kOwner = 77;
    const AccessRow all = {1, 1, 1, 1, 1, 1, 1, 1};
    // With both flags set, hidden decides, since its row already lacks what read-only would
    // remove. A flag value of 2 counts like 1. With no flags there are no rows at all, not even
    // one for the owner, and without an owner only row 0 is written.
    const Case cases[] = {
        {0, 0, true, {}},
        {1, 0, true, {{0, {0, 1, 0, 0, 0, 1, 1, 1}}, {kOwner, all}}},
        {0, 1, true, {{0, {1, 1, 0, 0, 0, 1, 1, 1}}, {kOwner, all}}},
        {1, 1, true, {{0, {0, 1, 0, 0, 0, 1, 1, 1}}, {kOwner, all}}},
        {2, 1, true, {{0, {0, 1, 0, 0, 0, 1, 1, 1}}, {kOwner, all}}},
        {1, 0, false, {{0, {0, 1, 0, 0, 0, 1, 1, 1}}}},
    };
    for (const Case& c : cases) {
        LegacyFileWriter w;
        w.add(record<TUser>(kOwner));
        auto category = record<TCategory>(400, c.owned ? kOwner : 0);
        category.header.othersHidden = c.hidden;
        category.header.othersReadOnly = c.readOnly;
        w.add(category);
        auto db = open(w);
        auto back = entry<Category>(*db, EntryType::kCategory, 400);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->access(), c.access) << int(c.hidden) << int(c.readOnly) << c.owned;
        EXPECT_EQ(back->userId(), c.owned ? kOwner : 0);
    }
}

// A chain of collisions in which the id pushed out of one place takes the next: user 1 goes to 11,
// user -11 to 21, the currency to 31, and account 41 to 51. References are resolved by the type
// they point to, so currency 21 leads to 31 although a user now has the id 21.
TEST_F(ConverterTest, IdsStayUniqueAndReferencesFollowThem) {
    LegacyFileWriter w;
    auto one = record<TUser>(1);  // 1 to 3 are the keys of the fixed entries
    one.nameText = w.text("One");
    w.add(one);
    w.add(record<TUser>(raw(-11)));       // reduces to 11, which One took: 21
    auto dollar = record<TCurrency>(21);  // 21 taken too: 31
    dollar.code = {'U', 'S', 'D'};
    w.add(dollar);
    auto rate = record<TExRate>(1);
    rate.firstCurrencyId = 21;
    rate.secondCurrencyId = 21;
    rate.rate = 3;
    rate.day = 41;
    w.add(rate);
    auto account = record<TAccount>(41);  // the rates of day 41 hold 41: 51
    account.currencyId = 21;
    w.add(account);
    auto other = record<TAccount>(42);  // names the dollar by the opposite sign
    other.currencyId = -21;
    w.add(other);
    // Keeps its id 60 and also reserves 61, just as template 800 reserves 801 in the sample book.
    // That is what pushes the next template off its own id.
    auto template1 = record<TScheduledTransaction>(60);
    w.add(template1);
    auto template2 = record<TScheduledTransaction>(61);  // 61 was held back: a clock id
    template2.transaction.sourceAccountId = 41;
    w.add(template2);
    auto early = record<TTransaction>(51);  // taken, and dated before 1970: a clock id
    early.transaction.day = -5;
    early.transaction.sourceAccountId = 41;
    w.add(early);
    auto twin = record<TTransaction>(raw(-51));  // reduces to 51 as well
    twin.transaction.day = -5;
    w.add(twin);
    // Names the transaction by its old id 51, which both of the transactions above reduce to. It
    // must follow the one written as 51, not the one written as -51.
    auto loan = record<TLoan>(70);
    loan.openingTransactionId = 51;
    w.add(loan);
    auto db = open(w);

    EXPECT_EQ(db->users->get(FixedId::kAdministrator).userName, "Administrator");
    EXPECT_EQ(db->users->get(11).userName, "One");
    EXPECT_EQ(db->users->get(21).id(), 21);
    EXPECT_EQ(entry<Currency>(*db, EntryType::kCurrency, 31)->code, "USD");
    EXPECT_EQ(entry<ExchangeRates>(*db, EntryType::kExchangeRates, 41)->rates,
              (std::vector<RateRecord>{{31, 31, 3}}));
    EXPECT_EQ(entry<Account>(*db, EntryType::kAccount, 51)->currencyId, 31);
    EXPECT_EQ(entry<Account>(*db, EntryType::kAccount, 42)->currencyId, 31);
    EXPECT_TRUE(db->storage->getEntry(EntryType::kTemplateTransaction, 60));
    auto templates = DataBase::listTemplates(*db->storage);
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_GT(templates[1]->id(), kBaseId);
    EXPECT_EQ(templates[1]->transaction.sourceAccountId, 51);

    std::set<int64_t> ids;
    int64_t earlyId = 0;
    // The ids of the two transactions come from the clock and cannot be written down, so the early
    // one is recognized by its account, 41 in the file and 51 now. Finding exactly two ids also
    // shows that accounts with a zero balance get no opening transaction.
    for (const auto& e : db->storage->listAllEntries(EntryType::kTransaction)) {
        EXPECT_GT(e->id(), 0);
        ids.insert(e->id());
        if (std::dynamic_pointer_cast<Transaction>(e)->sourceAccountId == 51)
            earlyId = e->id();
    }
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_GT(earlyId, kBaseId);
    EXPECT_EQ(db->storage->getLoan(70)->openingTransactionId, earlyId);
    // Every entry's versions kept: no two entries share a key.
    size_t versions = 0;
    for (const auto& [type, byId] : db->storage->entries()) {
        for (const auto& [id, e] : byId) versions += e->versions().size();
    }
    EXPECT_EQ(versions, db->storage->versions().size());
}

// With no user records the orders without an owner still have a home in the administrator. Node 20
// occurs twice and the later position, 3, replaces 1. The long node id is divided by ten like an
// entry id, although no account with that id is in the file.
TEST_F(ConverterTest, AFileWithoutUsersGivesTheBuiltInUserEverySortOrderOfOwnerZero) {
    LegacyFileWriter w;
    const uint64_t nodes[] = {20, 30, 20, 6'000'000'000'000'000'009u};
    uint64_t id = 1;
    for (uint64_t node : nodes) {
        auto order = record<TSortOrder>(id);
        order.nodeId = node;
        // The record has already taken its id from the counter when the increment happens here, so
        // record ids and positions both run from 1 to 4.
        order.position = static_cast<int32_t>(id++);
        order.expanded = node == 30 ? 1 : 0;
        w.add(order);
    }
    auto db = open(w);
    EXPECT_EQ(DataBase::listUsers(*db->storage).size(), 1u);
    const User admin = db->users->get(FixedId::kAdministrator);
    EXPECT_EQ(admin.rowOrder,
              (std::map<int64_t, int32_t>{{20, 3}, {30, 2}, {600'000'000'000'000'000, 4}}));
    EXPECT_TRUE(admin.isNodeExpanded(ViewKey::kAccounts, 30));
    EXPECT_FALSE(admin.isNodeExpanded(ViewKey::kAccounts, 20));
    // The defaults when the file properties set no flags: the overall balance is shown and closed
    // accounts are not. Future transactions are shown here as in the sample book.
    EXPECT_EQ(admin.showOverallBalance, 1);
    EXPECT_EQ(admin.showClosedAccounts, 0);
    EXPECT_EQ(admin.showFutureTransactions, 1);
}

// The settings entry must exist whatever the text holds. Text that is not a JSON object, or that
// contains a comment, gives empty strings; a value of the wrong type empties only its own field.
// The autoSync mark comes from the properties and so does not depend on the text.
TEST_F(ConverterTest, SyncSettingsTexts) {
    struct Case {
        const char* json;
        const char* account;
        const char* token;
        const char* file;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"not json", "", "", ""},
        {"[\"a\"]", "", "", ""},
        {"{}", "", "", ""},
        {R"({"sync_account":5,"sync_token":"t","sync_file":"f.mfd"})", "", "t", "f.mfd"},
        {R"({"sync_account":"a" /* note */})", "", "", ""},
    };
    for (const Case& c : cases) {
        LegacyFileWriter w;
        w.texts.textIds[LegacyFileTexts::kSyncSettingsSlot] = w.text(c.json);
        w.properties.autoSync = 1;
        auto db = open(w);
        auto sync = entry<SyncSettings>(*db, EntryType::kSyncSettings, FixedId::kSyncSettings);
        ASSERT_TRUE(sync) << c.json;
        EXPECT_EQ(sync->account, c.account) << c.json;
        EXPECT_EQ(sync->token, c.token) << c.json;
        EXPECT_EQ(sync->cloudFileName, c.file) << c.json;
        EXPECT_EQ(sync->autoSync, 1) << c.json;
        EXPECT_EQ(sync->cloudBackup, 0) << c.json;
    }
}

// Record times are taken as stamps only strictly between 10,000,000,000,000 ticks and the start of
// the run. A time equal to the start would give kBaseId - 1, right at the edge of the stamps the
// run draws itself. The wrapped -5 is a huge unsigned number and fails the upper bound.
TEST_F(ConverterTest, VersionKeysFromRecordTimes) {
    const int64_t start = 1'710'504'000LL * 10'000;  // the run's local time in ticks
    struct Case {
        uint64_t time;
        bool kept;
    };
    const Case cases[] = {{0, false},
                          {10'000'000'000'000, false},
                          {10'000'000'000'001, true},
                          {static_cast<uint64_t>(start - 1), true},
                          {static_cast<uint64_t>(start), false},
                          {raw(-5), false}};
    for (const Case& c : cases) {
        LegacyFileWriter w;
        w.add(record<TCategory>(400, 0, c.time));
        auto db = open(w);
        auto category = entry<Category>(*db, EntryType::kCategory, 400);
        ASSERT_TRUE(category);
        if (c.kept) {
            // The factor 100,000 turns 100-us ticks into nanoseconds. The smallest accepted time
            // gives 1,000,000,000,000,100,000.
            EXPECT_EQ(category->stamp(), static_cast<int64_t>(c.time) * 100'000) << c.time;
        } else {
            EXPECT_GT(category->stamp(), kBaseId) << c.time;
        }
    }
}

TEST_F(ConverterTest, LinksAreCutAtSemicolons) {
    struct Case {
        std::string text;
        std::vector<std::string> links;
    };
    // A semicolon ends a link, it does not separate two. Nothing after the last one therefore adds
    // no empty link, so "a;" gives one link, while an empty piece before a semicolon is kept: ";"
    // gives one empty link.
    const Case cases[] = {{"", {}},
                          {"https://a.example", {"https://a.example"}},
                          {"a;b", {"a", "b"}},
                          {"a;;b", {"a", "", "b"}},
                          {"a;", {"a"}},
                          {";", {""}}};
    for (const Case& c : cases) EXPECT_EQ(Converter::splitLinks(c.text), c.links) << c.text;
}

}  // namespace
}  // namespace moxel
