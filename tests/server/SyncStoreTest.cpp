// The sync server's store through its interface: what any store behind it must do.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "SyncStoreFixture.h"

namespace {

using namespace moxelserver;

TEST_F(SyncStoreTest, FileIsTheOwnersAlone) {
    auto store = open();
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SyncStoreTest, AccountNamesThatCannotSignInAreRefused) {
    auto store = open();
    std::string key;
    for (const std::string& name : std::vector<std::string>{"", " ann", "ann ", "a%20b", "a\tb",
                                                            "a\nb", "a\x7f", std::string(65, 'a')})
        EXPECT_FALSE(store->createAccount(name, key)) << name;
    EXPECT_TRUE(store->createAccount("Ann Lee", key));
    EXPECT_EQ(key.size(), 29u);
    EXPECT_FALSE(store->createAccount("Ann Lee", key));  // taken
}

TEST_F(SyncStoreTest, TokensWorkForTheirAccountUntilIdleTooLong) {
    settings.tokenIdleLimit = std::chrono::hours(24);
    auto store = open();
    const std::string ann = account(*store, "ann");
    const std::string bob = account(*store, "bob");
    EXPECT_TRUE(store->checkToken("ann", ann));
    EXPECT_FALSE(store->checkToken("bob", ann));
    EXPECT_FALSE(store->checkToken("ann", "x" + ann));
    EXPECT_FALSE(store->checkToken("", ""));

    // Use keeps a token alive; a day without use ends it.
    for (int hour = 0; hour < 48; hour += 12) {
        clockMs += 12 * 3600 * 1000;
        EXPECT_TRUE(store->checkToken("ann", ann)) << hour;
    }
    clockMs += 25 * 3600 * 1000;
    EXPECT_FALSE(store->checkToken("ann", ann));
    EXPECT_FALSE(store->checkToken("bob", bob));
    clockMs -= 25 * 3600 * 1000;  // and it stays gone
    EXPECT_FALSE(store->checkToken("ann", ann));
}

// A keeper who sets no idle limit (0) means tokens that never stop for being unused.
TEST_F(SyncStoreTest, NoIdleLimitKeepsTokens) {
    settings.tokenIdleLimit = std::chrono::seconds(0);
    auto store = open();
    const std::string ann = account(*store, "ann");
    for (const int64_t idleMs :
         {int64_t{2000}, int64_t{3600} * 1000, int64_t{1000} * 86400 * 1000}) {
        clockMs += idleMs;
        EXPECT_TRUE(store->checkToken("ann", ann)) << idleMs;
    }
}

TEST_F(SyncStoreTest, KeeperWithdrawsAccess) {
    auto store = open();
    const std::string first = account(*store, "ann");
    const std::string second = *store->issueToken("ann");
    const std::string bob = account(*store, "bob");
    ASSERT_EQ(store->store("ann", "7", "Books", true, {part(0, 100), part(1, 20)}, {}), Stored::Ok);

    auto summary = store->accounts();
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0].name, "ann");
    EXPECT_EQ(summary[0].tokens, 2);
    EXPECT_EQ(summary[0].databases, 1);
    EXPECT_EQ(summary[0].bytes, 120);
    EXPECT_GT(summary[0].lastUsed, 0);

    EXPECT_EQ(store->revokeTokens("ann"), 2);
    EXPECT_FALSE(store->checkToken("ann", first));
    EXPECT_FALSE(store->checkToken("ann", second));
    EXPECT_TRUE(store->checkToken("bob", bob));

    // A new key: the old one no longer signs in, the new one does.
    std::string key, signedIn;
    ASSERT_TRUE(store->resetKey("ann", key));
    const std::string third = *store->signIn(key, signedIn);
    EXPECT_TRUE(store->checkToken("ann", third));
    std::string again;
    ASSERT_TRUE(store->resetKey("ann", again));
    EXPECT_FALSE(store->signIn(key, signedIn));
    EXPECT_FALSE(store->checkToken("ann", third));
    EXPECT_FALSE(store->resetKey("nobody", key));
    EXPECT_FALSE(store->revokeTokens("nobody"));

    ASSERT_TRUE(store->removeAccount("ann"));
    EXPECT_FALSE(store->removeAccount("ann"));
    EXPECT_FALSE(store->signIn(again, signedIn));
    EXPECT_TRUE(store->list("ann").empty());
    EXPECT_TRUE(read(*store, "ann", "7", std::nullopt, {}, true).files.empty());
    // The name is free again, and nothing of the old account comes back with it.
    account(*store, "ann");
    EXPECT_TRUE(store->list("ann").empty());
    EXPECT_EQ(store->accounts().size(), 2u);
}

TEST_F(SyncStoreTest, ChangesComeOnceInTheOrderStored) {
    auto store = open();
    account(*store, "ann");
    ASSERT_EQ(put(*store, "ann", "7", {part(0), part(5), part(3)}), Stored::Ok);
    const Read all = read(*store, "ann", "7", std::nullopt, {}, true);
    EXPECT_EQ(all.stamps(), (std::vector<uint64_t>{0, 5, 3}));
    EXPECT_FALSE(all.changes.more);

    // A part already held is not stored twice; what the client has is left out.
    clockMs -= 1000;  // the clock going back does not take numbers back
    ASSERT_EQ(put(*store, "ann", "7", {part(5), part(9), part(4)}), Stored::Ok);
    const Read next = read(*store, "ann", "7", all.changes.timestamp, {4});
    EXPECT_EQ(next.stamps(), std::vector<uint64_t>{9});
    EXPECT_GT(next.changes.timestamp, all.changes.timestamp);
    EXPECT_TRUE(read(*store, "ann", "7", next.changes.timestamp).files.empty());
    EXPECT_TRUE(read(*store, "ann", "8", std::nullopt, {}, true).files.empty());
    EXPECT_TRUE(read(*store, "bob", "7", std::nullopt, {}, true).files.empty());
}

// Pages of so many files or bytes, each going on from the number the last one ended at: every
// part comes exactly once, in order, and the last page ends at the counter.
TEST_F(SyncStoreTest, PagesGoOnFromWhereTheLastEnded) {
    auto store = open();
    account(*store, "ann");
    ASSERT_EQ(put(*store, "ann", "7", {part(0, 50)}), Stored::Ok);
    for (uint64_t stamp = 1; stamp <= 7; ++stamp)
        ASSERT_EQ(put(*store, "ann", "7", {part(stamp)}), Stored::Ok);
    const int64_t counter = read(*store, "ann", "7", std::nullopt).changes.timestamp;

    struct Case {
        const char* what;
        Page page;
        std::set<uint64_t> have;
        size_t pages;
        std::vector<uint64_t> stamps;
    };
    const std::vector<Case> cases = {
        {"three files", {3, 1000}, {}, 3, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"25 bytes", {100, 25}, {}, 5, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"held parts left out", {2, 1000}, {2, 3, 4}, 3, {0, 1, 5, 6, 7}},
        {"one at a time", {1, 1}, {}, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> stamps;
        std::optional<int64_t> since;
        size_t pages = 0;
        bool more = true;
        while (more && pages < 20) {
            // The copy comes with the first page only: the client asks for it only then.
            const Read page = read(*store, "ann", "7", since, c.have, !since, c.page);
            for (uint64_t stamp : page.stamps()) stamps.push_back(stamp);
            EXPECT_FALSE(page.files.empty()) << c.what;
            more = page.changes.more;
            since = page.changes.timestamp;
            ++pages;
        }
        EXPECT_EQ(stamps, c.stamps) << c.what;
        EXPECT_EQ(pages, c.pages) << c.what;
        EXPECT_EQ(since, counter) << c.what;
    }
}

TEST_F(SyncStoreTest, NamesAreCheckedForKnownBooksOnly) {
    auto store = open();
    account(*store, "ann");
    // Asking about a book does not make it known.
    EXPECT_EQ(store->checkName("ann", "7", "Books", true), Registration::Unknown);
    EXPECT_TRUE(store->list("ann").empty());
    ASSERT_EQ(store->store("ann", "7", "Local", false, {part(1)}, {}), Stored::Ok);
    EXPECT_EQ(store->checkName("ann", "7", "Books", true), Registration::Ok);  // binds it now
    EXPECT_EQ(store->checkName("ann", "7", "Other", true), Registration::NameMismatch);
    EXPECT_EQ(store->checkName("ann", "7", "Other", false), Registration::Ok);
    ASSERT_EQ(store->list("ann").size(), 1u);
    EXPECT_EQ(store->list("ann")[0].name, "Books");
}

// What a book and an account may hold: a store past a limit keeps nothing, one that adds nothing
// is never refused, and a new snapshot lets the oldest beyond the count go.
TEST_F(SyncStoreTest, LimitsOfABookAndOfAnAccount) {
    auto store = open();
    account(*store, "ann");
    BookLimits limits;
    limits.parts = 3;
    limits.books = 2;
    limits.snapshots = 2;
    limits.bytes = 1000;
    ASSERT_EQ(put(*store, "ann", "7", {part(1), part(2)}, limits), Stored::Ok);
    EXPECT_EQ(put(*store, "ann", "7", {part(3), part(4)}, limits), Stored::OverBookParts);
    EXPECT_EQ(put(*store, "ann", "7", {part(1), part(2)}, limits), Stored::Ok);  // held already
    EXPECT_EQ(put(*store, "ann", "7", {part(3)}, limits), Stored::Ok);
    EXPECT_EQ(read(*store, "ann", "7", std::nullopt).stamps(), (std::vector<uint64_t>{1, 2, 3}));

    ASSERT_EQ(put(*store, "ann", "8", {part(1)}, limits), Stored::Ok);
    EXPECT_EQ(put(*store, "ann", "9", {part(1)}, limits), Stored::OverAccountBooks);
    EXPECT_EQ(store->list("ann").size(), 2u);
    ASSERT_TRUE(store->remove("ann", "8"));
    EXPECT_EQ(put(*store, "ann", "9", {part(1)}, limits), Stored::Ok);

    // Snapshots: the newest two stay, and the book's bytes count only those.
    for (size_t size : {400, 300, 200, 100})
        ASSERT_EQ(put(*store, "ann", "7", {part(0, size)}, limits), Stored::Ok) << size;
    const auto listed = store->list("ann");
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_EQ(listed[0].databaseId, "7");
    ASSERT_EQ(listed[0].history.size(), 2u);
    EXPECT_EQ(listed[0].history[0].size, 100u);
    EXPECT_EQ(listed[0].history[1].size, 200u);
    EXPECT_EQ(store->accounts()[0].bytes, 30 + 200 + 100 + 10);
    EXPECT_EQ(read(*store, "ann", "7", std::nullopt, {}, true).files[0].bytes.size(), 100u);
    // A new copy over the book's bytes lets older copies go before it is refused: it is refused
    // only when it does not fit alone, and then nothing goes.
    EXPECT_EQ(put(*store, "ann", "7", {part(0, 990)}, limits), Stored::OverBookBytes);
    EXPECT_EQ(store->list("ann")[0].history.size(), 2u);
    EXPECT_EQ(put(*store, "ann", "7", {part(0, 900)}, limits), Stored::Ok);
    ASSERT_EQ(store->list("ann")[0].history.size(), 1u);
    EXPECT_EQ(store->list("ann")[0].history[0].size, 900u);
    EXPECT_EQ(store->accounts()[0].bytes, 30 + 900 + 10);
}

// A snapshot that says up to where its sender had received the parts lets those parts go, so
// that a book in use never fills; a reader from before them gets that snapshot, whatever it
// asked, and one after them only what followed.
TEST_F(SyncStoreTest, ASnapshotLetsThePartsItHoldsGo) {
    auto store = open();
    account(*store, "ann");
    BookLimits limits;
    limits.parts = 4;
    ASSERT_EQ(put(*store, "ann", "7", {part(1), part(2), part(3)}, limits), Stored::Ok);
    const Read early = read(*store, "ann", "7", std::nullopt);
    ASSERT_EQ(put(*store, "ann", "7", {part(4)}, limits), Stored::Ok);
    const Read reached = read(*store, "ann", "7", early.changes.timestamp);  // part 4
    ASSERT_EQ(put(*store, "ann", "7", {part(5)}, limits), Stored::OverBookParts);

    // The snapshot holds parts 1 to 4 (as its sender had received them), stored with part 5;
    // a claim past what was stored counts only up to there.
    StoredFile main = part(0, 50);
    main.holds = reached.changes.timestamp;
    ASSERT_EQ(put(*store, "ann", "7", {main, part(5)}, limits), Stored::Ok);
    ASSERT_EQ(store->totals("ann", "7")->parts, 1u);
    EXPECT_EQ(store->totals("ann", "7")->bytes, 60u);
    EXPECT_EQ(read(*store, "ann", "7", std::nullopt).stamps(), (std::vector<uint64_t>{0, 5}));
    EXPECT_EQ(read(*store, "ann", "7", early.changes.timestamp).stamps(),
              (std::vector<uint64_t>{0, 5}));
    EXPECT_EQ(read(*store, "ann", "7", reached.changes.timestamp).stamps(),
              (std::vector<uint64_t>{5}));
    for (uint64_t stamp = 6; stamp < 9; ++stamp)
        EXPECT_EQ(put(*store, "ann", "7", {part(stamp)}, limits), Stored::Ok) << stamp;

    // A later snapshot that says nothing of what it holds lets nothing go, and the one that
    // stands for the parts let go stays past the count kept.
    limits.snapshots = 1;
    ASSERT_EQ(put(*store, "ann", "7", {part(0, 70)}, limits), Stored::Ok);
    EXPECT_EQ(store->totals("ann", "7")->parts, 4u);
    EXPECT_EQ(store->list("ann")[0].history.size(), 2u);
    const Read behind = read(*store, "ann", "7", early.changes.timestamp);
    ASSERT_FALSE(behind.files.empty());
    EXPECT_EQ(behind.files[0].bytes.size(), 50u);
    EXPECT_EQ(read(*store, "ann", "7", reached.changes.timestamp, {}, true).files[0].bytes.size(),
              70u);
    main.holds = std::numeric_limits<int64_t>::max();
    main.bytes = std::string(80, 'm');
    ASSERT_EQ(put(*store, "ann", "7", {main}, limits), Stored::Ok);
    EXPECT_EQ(store->totals("ann", "7")->parts, 0u);
    EXPECT_EQ(store->list("ann")[0].history.size(), 1u);
}

// The keeper sees an account's parts book by book and removes those of chosen stamps; the
// book's totals follow, so that it has room again.
TEST_F(SyncStoreTest, KeeperListsAndRemovesParts) {
    auto store = open();
    account(*store, "ann");
    EXPECT_FALSE(store->parts("nobody"));
    BookLimits limits;
    limits.parts = 5;
    ASSERT_EQ(
        put(*store, "ann", "7", {part(0, 100), part(1), part(2, 20), part(3), part(40)}, limits),
        Stored::Ok);
    ASSERT_EQ(put(*store, "ann", "7", {part(5), part(6)}, limits), Stored::OverBookParts);
    const auto books = store->parts("ann");
    ASSERT_TRUE(books);
    ASSERT_EQ(books->size(), 1u);
    const BookParts& book = books->front();
    EXPECT_EQ(book.databaseId, "7");
    EXPECT_EQ(book.name, "Books");
    EXPECT_EQ(book.bytes, 150u);
    EXPECT_EQ(book.snapshots, 1u);
    ASSERT_EQ(book.parts.size(), 4u);
    EXPECT_EQ(book.parts[1].stamp, 2);
    EXPECT_EQ(book.parts[1].size, 20u);
    EXPECT_EQ(book.parts[1].storedMs, clockMs.load() + 3);  // a number each, from the clock on

    EXPECT_FALSE(store->removeParts("ann", "8", {{1, 1}}));
    EXPECT_EQ(store->removeParts("ann", "7", {{2, 3}, {3, 40}, {99, 99}}), 3u);
    EXPECT_EQ(read(*store, "ann", "7", std::nullopt).stamps(), std::vector<uint64_t>{1});
    EXPECT_EQ(store->accounts()[0].bytes, 110);
    EXPECT_EQ(put(*store, "ann", "7", {part(5), part(6)}, limits), Stored::Ok);
}

// A file of an earlier server, which added up a book's history at every store, gets the totals
// once from what it holds.
TEST_F(SyncStoreTest, FileOfAnEarlierServerGetsItsTotals) {
    {
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &old), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(old, R"(
            CREATE TABLE accounts(name TEXT PRIMARY KEY, key_hash TEXT UNIQUE NOT NULL);
            CREATE TABLE databases(account TEXT NOT NULL, database_id TEXT NOT NULL,
              name TEXT NOT NULL, bound INTEGER NOT NULL, PRIMARY KEY(account, database_id));
            CREATE TABLE parts(account TEXT NOT NULL, database_id TEXT NOT NULL,
              stamp INTEGER NOT NULL, seq INTEGER NOT NULL, data BLOB NOT NULL,
              PRIMARY KEY(account, database_id, stamp));
            CREATE TABLE snapshots(id INTEGER PRIMARY KEY AUTOINCREMENT,
              account TEXT NOT NULL, database_id TEXT NOT NULL, seq INTEGER NOT NULL,
              data BLOB NOT NULL);
            INSERT INTO accounts VALUES('ann', 'x');
            INSERT INTO databases VALUES('ann', '7', 'Books', 1), ('ann', '99', 'Asked', 0);
            INSERT INTO parts VALUES('ann', '7', 1, 10, zeroblob(300)), ('ann', '7', 2, 11, zeroblob(200));
            INSERT INTO snapshots(account, database_id, seq, data) VALUES('ann', '7', 12, zeroblob(50));)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(old);
    }
    auto store = open();
    ASSERT_EQ(store->accounts().size(), 1u);
    EXPECT_EQ(store->accounts()[0].bytes, 550);
    // Its copies are kept, each with its bytes last in its row: only there are a large copy's
    // zeros left unwritten until its bytes come.
    {
        sqlite3* made = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &made), SQLITE_OK);
        sqlite3_stmt* columns = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(made, "PRAGMA table_info(snapshots)", -1, &columns, nullptr),
                  SQLITE_OK);
        std::vector<std::string> names;
        while (sqlite3_step(columns) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(columns, 1)));
        sqlite3_finalize(columns);
        sqlite3_close(made);
        EXPECT_EQ(names, (std::vector<std::string>{"id", "account", "database_id", "seq", "holds",
                                                   "data"}));
    }
    const std::vector<DatabaseListing> copies = store->list("ann");
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_EQ(copies[1].history.size(), 1u);
    EXPECT_EQ(store->snapshot("ann", "7", copies[1].history[0].id), std::string(50, '\0'));
    BookLimits limits;
    limits.bytes = 600;
    EXPECT_EQ(put(*store, "ann", "7", {part(3, 60)}, limits), Stored::OverBookBytes);
    EXPECT_EQ(put(*store, "ann", "7", {part(3, 50)}, limits), Stored::Ok);
    const auto listed = store->list("ann");  // by name
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].databaseId, "7");
    EXPECT_EQ(listed[1].name, "Books");
    // A book it knew of only from a synchronisation holds nothing and takes no room.
    limits.books = 2;
    EXPECT_EQ(put(*store, "ann", "8", {part(1)}, limits), Stored::Ok);
    EXPECT_EQ(put(*store, "ann", "9", {part(1)}, limits), Stored::OverAccountBooks);
}

TEST_F(SyncStoreTest, OtherBytesUnderAHeldStampAreAClashAndStoreNothing) {
    auto store = open();
    account(*store, "ann");
    ASSERT_EQ(put(*store, "ann", "7", {part(5)}), Stored::Ok);
    try {
        put(*store, "ann", "7", {part(6), StoredFile{5, "another computer's"}});
        FAIL() << "a clash was stored";
    } catch (const PartClash& clash) {
        EXPECT_EQ(clash.stamps, std::vector<uint64_t>{5});
    }
    const Read held = read(*store, "ann", "7", std::nullopt);
    ASSERT_EQ(held.files.size(), 1u);
    EXPECT_EQ(held.files[0].bytes, part(5).bytes);
}

TEST_F(SyncStoreTest, BookLimitRefusesTheWholeUpload) {
    auto store = open();
    account(*store, "ann");
    BookLimits limits;
    limits.bytes = 1000;
    ASSERT_EQ(put(*store, "ann", "7", {part(1, 600)}, limits), Stored::Ok);
    EXPECT_EQ(put(*store, "ann", "7", {part(2, 300), part(3, 300)}, limits), Stored::OverBookBytes);
    EXPECT_EQ(read(*store, "ann", "7", std::nullopt).files.size(), 1u);
    EXPECT_EQ(put(*store, "ann", "8", {part(2, 300), part(3, 300)}, limits), Stored::Ok);
}

TEST_F(SyncStoreTest, SnapshotIdsSayNothingOfOtherAccounts) {
    auto store = open();
    account(*store, "ann");
    account(*store, "bob");
    ASSERT_EQ(put(*store, "ann", "7", {part(0)}), Stored::Ok);
    ASSERT_EQ(put(*store, "bob", "8", {part(0)}), Stored::Ok);
    ASSERT_EQ(put(*store, "ann", "7", {part(0, 20)}), Stored::Ok);
    const auto listed = store->list("ann");
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_EQ(listed[0].history.size(), 2u);
    const int64_t newer = listed[0].history[0].id, older = listed[0].history[1].id;
    EXPECT_GT(std::llabs(newer - older), 1000);
    EXPECT_EQ(store->snapshot("ann", "7", newer)->size(), 20u);
    EXPECT_FALSE(store->snapshot("bob", "7", newer));
}

TEST_F(SyncStoreTest, TranslationsAreLimitedPerSender) {
    auto store = open();
    EXPECT_TRUE(store->storeTranslation("10.0.0.1", "GERMAN", "Main", 1, "[]", 2));
    EXPECT_TRUE(store->storeTranslation("10.0.0.1", "GERMAN", "Main", 1, "[]", 2));
    EXPECT_FALSE(store->storeTranslation("10.0.0.1", "GERMAN", "Main", 1, "[]", 2));
    EXPECT_TRUE(store->storeTranslation("10.0.0.2", "GERMAN", "Main", 1, "[]", 2));
    EXPECT_EQ(store->translationCount(), 3u);
}

// Another process (a backup, a second server) holding the file's write lock: a writer waits for
// it instead of failing, and other requests go on meanwhile.
TEST_F(SyncStoreTest, WriterWaitsForAnotherProcessAndHoldsUpNoOne) {
    auto store = open();
    const std::string ann = account(*store, "ann");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto writing =
        std::async(std::launch::async, [&] { return put(*store, "ann", "7", {part(1)}); });
    // While the writer waits, a read of the same store answers.
    auto reading = std::async(std::launch::async, [&] {
        return store->checkToken("ann", ann) &&
               read(*store, "ann", "7", std::nullopt, {}, true).files.empty();
    });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(reading.get());
    EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(writing.get(), Stored::Ok);
    EXPECT_EQ(read(*store, "ann", "7", std::nullopt).files.size(), 1u);
    EXPECT_GT(dynamic_cast<SqliteSyncStore&>(*store).busyWaits(), 0u);
}

// Writers of one process wait for each other in the process: none polls the file's lock, which
// would keep the file idle between the polls.
TEST_F(SyncStoreTest, WritersOfOneProcessNeverPollTheLock) {
    auto store = open();
    const std::string token = account(*store, "ann");
    constexpr int kWriters = 8, kEach = 25;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
            for (int i = 0; i < kEach; ++i) {
                const auto stamp = static_cast<uint64_t>(writer * 1000 + i + 1);
                EXPECT_EQ(put(*store, "ann", std::to_string(writer % 2), {part(stamp)}),
                          Stored::Ok);
                if (i % 5 == 0)
                    store->issueToken("ann");
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(dynamic_cast<SqliteSyncStore&>(*store).busyWaits(), 0u);
    EXPECT_EQ(read(*store, "ann", "0", std::nullopt).files.size() +
                  read(*store, "ann", "1", std::nullopt).files.size(),
              size_t{kWriters * kEach});
    EXPECT_EQ(store->accounts()[0].tokens, 1 + kWriters * kEach / 5);
}

// Two stores on one file, as two server processes: whoever writes, a reader going from number to
// number sees every part exactly once.
TEST_F(SyncStoreTest, OrderHoldsAcrossStoresOnOneFile) {
    auto first = open();
    auto second = open();
    account(*first, "ann");
    constexpr int kPerWriter = 150;
    std::atomic<bool> writing{true};
    auto writer = [&](SyncStore& store, uint64_t base) {
        for (int i = 0; i < kPerWriter; ++i)
            put(store, "ann", "7", {part(base + static_cast<uint64_t>(i))});
    };
    std::set<uint64_t> seen;
    int twice = 0;
    std::optional<int64_t> since;
    auto readOnce = [&](SyncStore& store) {
        const Read changes = read(store, "ann", "7", since);
        for (const StoredFile& file : changes.files)
            twice += seen.insert(file.stamp).second ? 0 : 1;
        since = changes.changes.timestamp;
    };
    std::thread a([&] { writer(*first, 1000); });
    std::thread b([&] { writer(*second, 5000); });
    std::thread done([&] {
        a.join();
        b.join();
        writing = false;
    });
    int round = 0;
    while (writing) readOnce(++round % 2 ? *first : *second);
    done.join();
    readOnce(*first);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(seen.size(), 2u * kPerWriter);
}

}  // namespace

namespace {

// What a token was handed of a book: it only rises, belongs to that token and book alone, stays
// with the file, and goes with the token or the book.
TEST_F(SyncStoreTest, WhatATokenWasHandedIsKeptPerTokenAndBook) {
    auto store = open();
    const std::string ann = account(*store, "ann");
    const std::optional<std::string> other = store->issueToken("ann");
    ASSERT_TRUE(other);
    const std::string bob = account(*store, "bob");

    EXPECT_EQ(store->handed("ann", ann, "7"), -1);
    store->noteHanded("ann", ann, "", "7", 500);  // a book the account does not have
    EXPECT_EQ(store->handed("ann", ann, "7"), -1);
    for (const char* book : {"7", "8"}) ASSERT_EQ(put(*store, "ann", book, {part(1)}), Stored::Ok);
    ASSERT_EQ(put(*store, "bob", "7", {part(1)}), Stored::Ok);
    store->noteHanded("ann", ann, "", "7", 500);
    store->noteHanded("ann", ann, "", "7", 300);  // an answer that came late
    store->noteHanded("ann", *other, "", "8", 900);
    store->noteHanded("bob", ann, "", "7", 999);  // not a token of that account
    store->noteHanded("ann", bob, "", "7", 999);
    store = open();
    const struct {
        const char* account;
        std::string token;
        const char* database;
        int64_t handed;
    } marks[] = {
        {"ann", ann, "7", 500},   {"ann", ann, "8", -1},  {"ann", *other, "8", 900},
        {"ann", *other, "7", -1}, {"bob", ann, "7", -1},  {"bob", bob, "7", -1},
    };
    for (const auto& mark : marks) {
        EXPECT_EQ(store->handed(mark.account, mark.token, mark.database), mark.handed)
            << mark.account << " " << mark.database;
    }

    EXPECT_TRUE(store->remove("ann", "8"));
    EXPECT_EQ(store->handed("ann", *other, "8"), -1);
    EXPECT_EQ(store->revokeTokens("ann"), 2);
    EXPECT_EQ(store->handed("ann", ann, "7"), -1);
}

}  // namespace
