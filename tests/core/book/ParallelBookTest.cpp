// A book above the parallel thresholds (lowered, so that a small book on two cores passes them)
// saved, loaded, imported and synchronised on several threads gives what one thread gives. CI
// runs these tests under ThreadSanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <tuple>
#include <vector>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "base/Clock.h"
#include "CurrencyFixture.h"
#include "accounts/Currencies.h"
#include "book/DataBase.h"
#include "format/DatabaseFile.h"
#include "format/Threaded.h"
#include "format/ZlibStream.h"
#include "rows/ColumnTag.h"
#include "rows/RowCells.h"
#include "store/User.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"

namespace moxel {
namespace {

constexpr int64_t kNoon20240315 = (19797LL * 86400 + 12 * 3600) * 10'000'000;

// A file being written that holds its writer at the first bytes of the body, once the deflater
// is under way, until released. A writer still held after a long while goes on, and the stream
// notes it: a save that keeps the book locked then fails the test rather than hanging it.
class HeldFile : public std::stringbuf {
public:
    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return held_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    bool gaveUpWaiting() const {
        std::lock_guard lock(mutex_);
        return gaveUp_;
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        hold();
        written_ += n;
        return std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override {
        hold();
        ++written_;
        return std::stringbuf::overflow(c);
    }

private:
    void hold() {
        if (written_ < static_cast<std::streamsize>(format::FileHeader::kSize)) return;
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; })) {
            gaveUp_ = true;
            released_ = true;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    bool gaveUp_ = false;
    std::streamsize written_ = 0;  // the writer's thread's alone
};

class ParallelBookTest : public ::testing::Test {
protected:
    ParallelBookTest() : clock(std::make_shared<FixedClock>(kNoon20240315)), scoped(clock) {
        User::useFastPasswordHashing(true);
        std::istringstream empty;
        book.open(empty, 0, "Administrator", "", "");
        fill(book, 300);
    }
    ~ParallelBookTest() override { User::useFastPasswordHashing(false); }

    // Accounts, categories and transactions, some changed and some removed: entries of one
    // version and of several.
    static void fill(DataBase& db, int n) {
        Storage& store = *db.storage;
        for (int i = 0; i < n; ++i) {
            Account account;
            account.accountName = "Account " + std::to_string(i);
            account.currencyId = 100000 + i % 3;
            const int64_t accountId = store.addEntry(account);
            Category category;
            category.categoryName = "Category " + std::to_string(i);
            category.setParentId(CategoryDirectory::kCategories);
            const int64_t categoryId = store.addEntry(category);
            Transaction t;
            t.date = DayTime(19700 + i % 90, 0);
            t.description = "Payment " + std::to_string(i);
            t.sourceAccountId = accountId;
            t.categoryId = categoryId;
            t.sourceAmount = t.destinationAmount = 10.0 + i;
            const int64_t transactionId = store.addEntry(t);
            if (i % 3 == 0) {
                auto live = store.getEntry(EntryType::kAccount, accountId);
                Account renamed = dynamic_cast<Account&>(*live);
                renamed.accountName += " (renamed)";
                store.updateEntry(renamed);
            }
            if (i % 7 == 0) store.removeEntry(EntryType::kTransaction, transactionId);
        }
    }

    static std::string body(const DataBase& db) {
        std::string out;
        db.storage->save(out);
        return out;
    }
    static std::string saved(DataBase& db, const format::Parallelism& parallelism) {
        db.parallelism = parallelism;
        std::ostringstream out;
        EXPECT_EQ(db.save(out), DbResult::Ok) << db.lastStatus().toString();
        return out.str();
    }
    // A copy of the book loaded from `file` with these thresholds.
    static std::unique_ptr<DataBase> loaded(const std::string& file,
                                            const format::Parallelism& parallelism) {
        auto db = std::make_unique<DataBase>(nullptr);
        db->parallelism = parallelism;
        std::istringstream in(file);
        EXPECT_EQ(db->load(in), DbResult::Ok) << db->lastStatus().toString();
        return db;
    }

    std::shared_ptr<FixedClock> clock;
    ScopedClock scoped;
    DataBase book{nullptr};
};

TEST_F(ParallelBookTest, SaveAndLoadOnSeveralThreadsGiveWhatOneThreadGives) {
    const std::string serialFile = saved(book, test::serial());
    const std::string threadedFile = saved(book, test::threadedEverywhere(2));
    const std::string expected = body(book);  // with the view state the last save stored
    EXPECT_EQ(threadedFile.substr(0, 32), serialFile.substr(0, 32));
    std::istringstream packed(threadedFile.substr(32));
    std::string inflated;
    ASSERT_TRUE(format::inflateBody(packed, inflated).ok());
    EXPECT_TRUE(inflated == expected);

    // On 5 cores, threads of their own also commit the inflater's pages and touch the entries'
    // memory ahead.
    for (unsigned cores : {2u, 3u, 5u}) {
        auto threaded = loaded(threadedFile, test::threadedEverywhere(cores));
        auto serial = loaded(serialFile, test::serial());
        EXPECT_TRUE(body(*threaded) == expected) << cores;
        EXPECT_EQ(threaded->accounts->list().size(), serial->accounts->list().size());
        EXPECT_EQ(threaded->storage->listAllEntries(EntryType::kTransaction).size(),
                  serial->storage->listAllEntries(EntryType::kTransaction).size());
    }
}

// What a save held of the book (every version) is let go of once it is written, on one thread
// or several.
TEST_F(ParallelBookTest, ASaveLetsGoOfEveryVersionItHeld) {
    const auto held = [this] {
        const auto lock = book.storage->readLock();
        long total = 0;
        for (const auto& [key, block] : book.storage->versions()) total += block.use_count();
        return total;
    };
    saved(book, test::serial());  // the view state stored: the saves after it store nothing
    const long before = held();
    ASSERT_GT(before, 0);
    for (unsigned cores : {1u, 2u, 5u, 8u}) {
        const std::string file =
            saved(book, cores == 1 ? test::serial() : test::threadedEverywhere(cores));
        EXPECT_FALSE(file.empty());
        EXPECT_EQ(held(), before) << cores;
    }
}

TEST_F(ParallelBookTest, ADamagedBookIsRefusedOnSeveralThreadsAsOnOne) {
    std::string file = saved(book, test::serial());
    file.resize(file.size() - 40);
    for (const auto& parallelism :
         {test::serial(), test::threadedEverywhere(2), test::threadedEverywhere(5)}) {
        DataBase db(nullptr);
        db.parallelism = parallelism;
        std::istringstream in(file);
        EXPECT_EQ(db.load(in), DbResult::DamagedBody);
        EXPECT_TRUE(db.storage->entries().empty());
    }
}

TEST_F(ParallelBookTest, ImportsAndSyncFilesOnSeveralThreads) {
    const std::string file = saved(book, test::threadedEverywhere(2));
    auto threaded = loaded(file, test::threadedEverywhere(2));
    auto serial = loaded(file, test::serial());
    for (DataBase* db : {threaded.get(), serial.get()}) {
        std::istringstream in(file);
        EXPECT_EQ(db->importSnapshot(in), DbResult::Ok);
        ASSERT_TRUE(db->setCurrentUser(FixedId::kAdministrator));
    }
    EXPECT_TRUE(body(*threaded) == body(*serial));

    // Another database's books merged, and a copy's many changes read back, on several threads.
    DataBase other(nullptr);
    std::istringstream empty;
    clock->advanceSeconds(5);
    other.open(empty, 0, "Administrator", "", "");
    fill(other, 200);
    const std::string theirs = saved(other, test::threadedEverywhere(3));
    fill(book, 100);
    book.parallelism = test::threadedEverywhere(3);
    std::ostringstream changes;
    ASSERT_EQ(book.writeSyncFile(changes), DbResult::Ok);
    for (DataBase* db : {threaded.get(), serial.get()}) {
        std::istringstream in(theirs);
        EXPECT_EQ(db->importDatabase(in, ""), DbResult::Ok) << db->lastStatus().toString();
        std::istringstream sync(changes.str());
        EXPECT_EQ(db->readSyncFile(sync), DbResult::Ok) << db->lastStatus().toString();
    }
    EXPECT_TRUE(body(*threaded) == body(*serial));
    EXPECT_EQ(threaded->accounts->list().size(), 1u + 300 + 100 + 1 + 200);
}


// A save takes the book as it is at one moment and deflates it without the lock: a change and an
// undo made on this thread while the save is held in the middle of its writing are stored at
// once, and the file holds the book as it was when the save was asked, without them.
TEST_F(ParallelBookTest, ChangesMadeDuringASaveAreStoredAtOnceAndTheFileHoldsTheBookAsAsked) {
    book.parallelism = test::threadedEverywhere(2);
    Storage& store = *book.storage;
    const std::string asked = body(book);
    HeldFile held;
    std::ostream out(&held);
    DbResult written = DbResult::WriteFailed;
    std::thread saver([&] { written = book.writeDatabase(out); });
    ASSERT_TRUE(held.waitUntilHeld());

    store.beginAction(kActionAdd);
    Transaction t;
    t.date = DayTime(19790, 0);
    t.description = "Stored during the save";
    t.sourceAccountId = book.accounts->list().front()->id();
    t.sourceAmount = t.destinationAmount = 7.5;
    const int64_t added = store.addEntry(t);
    store.beginAction(kActionDelete);
    store.removeEntry(EntryType::kTransaction, added);
    EXPECT_GT(store.undo(), 0);
    held.release();
    saver.join();

    EXPECT_FALSE(held.gaveUpWaiting()) << "the change waited for the save";
    ASSERT_EQ(written, DbResult::Ok) << book.lastStatus().toString();
    auto reopened = loaded(held.str(), test::serial());
    EXPECT_TRUE(body(*reopened) == asked);
    EXPECT_EQ(reopened->storage->getEntry(EntryType::kTransaction, added), nullptr);
    ASSERT_NE(store.getEntry(EntryType::kTransaction, added), nullptr);  // the undo brought it back
    EXPECT_FALSE(body(book) == asked);
}

// A page's rows hold shares of the texts they show (the transactions' descriptions, the named
// texts of accounts and categories), not views into the store: the book changed, undone, merged
// with another book and with a copy's changes while another thread reads the page leaves every
// shown text as it was made, and a page built afterwards shows the book as it is.
TEST_F(ParallelBookTest, AShownPageKeepsItsTextsWhileTheBookChanges) {
    Storage& store = *book.storage;
    book.settings->formatter = std::make_shared<PlainFormatter>();
    const int64_t currency = book.currencies->defaultCurrency();
    Category category;
    category.categoryName = std::string(300, 'g') + " groceries";
    category.setParentId(CategoryDirectory::kCategories);
    const int64_t groceries = store.addEntry(category);
    Account account;
    account.accountName = "Everyday checking account";
    account.currencyId = currency;
    const int64_t checking = store.addEntry(account);
    std::vector<int64_t> added;
    for (int i = 0; i < 200; ++i) {
        Transaction t;
        t.date = DayTime(19790 + i % 5, 0);
        // Empty, very long, and repeated descriptions past a cell's own room.
        t.description = i % 50 == 0   ? std::string()
                        : i % 50 == 1 ? std::string(10'000, 'd')
                                      : "Weekly shopping at the market " + std::to_string(i % 7);
        t.sourceAccountId = checking;
        t.categoryId = groceries;
        t.sourceAmount = t.destinationAmount = 1.0 + i;
        added.push_back(store.addEntry(t));
    }
    // The copy a sync file comes from, loaded before the page is built.
    auto copy = loaded(saved(book, test::serial()), test::serial());
    ASSERT_TRUE(copy->setCurrentUser(FixedId::kAdministrator));

    const RowCells::FillOptions texts{
        {ColumnTag::kName, ColumnTag::kCategory, ColumnTag::kAccount, ColumnTag::kAmount},
        book.storage,
        {book.settings, book.currencies, book.accounts, book.categories},
        currency};
    const auto build = [&] {
        return book.transactions->buildViewRows(
            19790, 19797, 0, currency, {}, IncomeAndExpenses::kCombined,
            Transactions::TransferRows::kWithOthers, Transactions::DescriptionRows::kFlat,
            Transactions::Placement::kByDate, &texts);
    };
    // Each transaction row's texts: its id, the tag, the text and the entry it names.
    using Shown = std::vector<std::tuple<int64_t, int32_t, std::string, int64_t, int64_t>>;
    const auto shown = [](const Node& root) {
        Shown out;
        std::vector<const Node*> rows{&root};
        while (!rows.empty()) {
            const Node* row = rows.back();
            rows.pop_back();
            for (const auto& child : row->children) rows.push_back(child.get());
            if (row->kind != EntryType::kTransaction)
                continue;
            for (const auto& [tag, cell] : row->textCells)
                out.emplace_back(row->id, tag, cell.text.str(), cell.entryId(), cell.icon());
        }
        return out;
    };
    const auto page = build();
    const Shown made = shown(*page);
    // Every row shows the same columns.
    ASSERT_GE(made.size(), 200u * 4);
    ASSERT_EQ(made.size() % 200, 0u);
    const size_t cellsPerRow = made.size() / 200;
    EXPECT_EQ(std::count(made.begin(), made.end(),
                         std::make_tuple(added[3], ColumnTag::kCategory, category.categoryName,
                                         groceries, int64_t{0})),
              1);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> differed{0};
    std::thread reader([&] {
        do {
            if (shown(*page) != made)
                ++differed;
            ++reads;
        } while (!done);
    });
    const auto rename = [&](const std::string& name) {
        store.beginAction(kActionEdit);
        Category renamed = dynamic_cast<Category&>(*store.getEntry(EntryType::kCategory, groceries));
        renamed.categoryName = name;
        store.updateEntry(renamed);
        Account account = dynamic_cast<Account&>(*store.getEntry(EntryType::kAccount, checking));
        account.accountName = name + " account";
        store.updateEntry(account);
        for (size_t i = 0; i < added.size(); i += 2) {
            Transaction t =
                dynamic_cast<Transaction&>(*store.getEntry(EntryType::kTransaction, added[i]));
            t.description = name + " " + std::to_string(i);
            store.updateEntry(t);
        }
    };
    rename("Food");
    EXPECT_GT(store.undo(), 0);
    rename("Provisions");
    store.beginAction(kActionDelete);
    for (size_t i = 1; i < added.size(); i += 10) store.removeEntry(EntryType::kTransaction, added[i]);
    {
        // Another book merged in, then the copy's own changes read back.
        DataBase other(nullptr);
        std::istringstream empty;
        clock->advanceSeconds(5);
        other.open(empty, 0, "Administrator", "", "");
        fill(other, 20);
        std::istringstream in(saved(other, test::serial()));
        EXPECT_EQ(book.importDatabase(in, ""), DbResult::Ok) << book.lastStatus().toString();
        Category theirs =
            dynamic_cast<Category&>(*copy->storage->getEntry(EntryType::kCategory, groceries));
        theirs.categoryName = "Groceries, as the copy calls them";
        copy->storage->beginAction(kActionEdit);
        copy->storage->updateEntry(theirs);
        std::ostringstream changes;
        ASSERT_EQ(copy->writeSyncFile(changes), DbResult::Ok) << copy->lastStatus().toString();
        std::istringstream sync(changes.str());
        EXPECT_EQ(book.readSyncFile(sync), DbResult::Ok) << book.lastStatus().toString();
    }
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(differed.load(), 0);
    EXPECT_TRUE(shown(*page) == made);

    // Built again, the page shows the book as it is now.
    const auto now = build();
    const Shown current = shown(*now);
    EXPECT_EQ(current.size(), (200u - 20) * cellsPerRow);
    for (const auto& [id, tag, text, entryId, icon] : current) {
        if (tag == ColumnTag::kCategory) {
            EXPECT_EQ(entryId, groceries);
            EXPECT_EQ(text, book.categories->get(groceries).categoryName);
            EXPECT_NE(text, category.categoryName);
        }
    }
}

}  // namespace
}  // namespace moxel
