// The sync server's store through its interface: what any store behind it must do.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "SqliteSyncStore.h"

namespace {

using namespace moxelserver;
namespace fs = std::filesystem;

class SyncStoreTest : public testing::Test {
  protected:
    SyncStoreTest() {
        dir_ = fs::temp_directory_path() /
               ("sync-store-" + std::to_string(::getpid()) + "-" + randomText(8));
        fs::create_directories(dir_);
        settings.clock = [this] { return clockMs.load(); };
    }
    ~SyncStoreTest() override { fs::remove_all(dir_); }

    std::string file() const { return (dir_ / "sync.db").string(); }
    std::unique_ptr<SyncStore> open() {
        return std::make_unique<SqliteSyncStore>(file(), settings);
    }

    // A signed-in account: its token.
    std::string account(SyncStore& store, const std::string& name) {
        std::string key, signedIn;
        EXPECT_TRUE(store.createAccount(name, key));
        const auto token = store.signIn(key, signedIn);
        EXPECT_EQ(signedIn, name);
        return token.value_or("");
    }

    static StoredFile part(uint64_t stamp, size_t size = 10) {
        return {stamp, std::string(size, static_cast<char>('a' + stamp % 26))};
    }

    std::atomic<int64_t> clockMs{1'700'000'000'000};
    StoreSettings settings;
    static constexpr uint64_t kNoLimit = ~uint64_t{0};

  private:
    fs::path dir_;
};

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

TEST_F(SyncStoreTest, KeeperWithdrawsAccess) {
    auto store = open();
    const std::string first = account(*store, "ann");
    const std::string second = *store->issueToken("ann");
    const std::string bob = account(*store, "bob");
    ASSERT_TRUE(store->registerDatabase("ann", "7", "Books", true) == Registration::Ok);
    ASSERT_EQ(store->store("ann", "7", {part(0, 100), part(1, 20)}, kNoLimit), Stored::Ok);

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

    ASSERT_TRUE(store->removeAccount("ann"));
    EXPECT_FALSE(store->removeAccount("ann"));
    EXPECT_FALSE(store->signIn(again, signedIn));
    EXPECT_TRUE(store->list("ann").empty());
    EXPECT_TRUE(store->changesSince("ann", "7", std::nullopt, {}, true).files.empty());
    // The name is free again, and nothing of the old account comes back with it.
    account(*store, "ann");
    EXPECT_TRUE(store->list("ann").empty());
    EXPECT_EQ(store->accounts().size(), 2u);
}

TEST_F(SyncStoreTest, ChangesComeOnceInTheOrderStored) {
    auto store = open();
    account(*store, "ann");
    ASSERT_EQ(store->store("ann", "7", {part(0), part(5), part(3)}, kNoLimit), Stored::Ok);
    Changes all = store->changesSince("ann", "7", std::nullopt, {}, true);
    ASSERT_EQ(all.files.size(), 3u);
    EXPECT_EQ(all.files[0].stamp, 0u);
    EXPECT_EQ(all.files[1].stamp, 5u);
    EXPECT_EQ(all.files[2].stamp, 3u);

    // A part already held is not stored twice; what the client has is left out.
    clockMs -= 1000;  // the clock going back does not take numbers back
    ASSERT_EQ(store->store("ann", "7", {part(5), part(9), part(4)}, kNoLimit), Stored::Ok);
    Changes next = store->changesSince("ann", "7", all.timestamp, {4}, false);
    ASSERT_EQ(next.files.size(), 1u);
    EXPECT_EQ(next.files[0].stamp, 9u);
    EXPECT_GT(next.timestamp, all.timestamp);
    EXPECT_TRUE(store->changesSince("ann", "7", next.timestamp, {}, false).files.empty());
    EXPECT_TRUE(store->changesSince("ann", "8", std::nullopt, {}, true).files.empty());
    EXPECT_TRUE(store->changesSince("bob", "7", std::nullopt, {}, true).files.empty());
}

TEST_F(SyncStoreTest, OtherBytesUnderAHeldStampAreAClashAndStoreNothing) {
    auto store = open();
    account(*store, "ann");
    ASSERT_EQ(store->store("ann", "7", {part(5)}, kNoLimit), Stored::Ok);
    try {
        store->store("ann", "7", {part(6), StoredFile{5, "another computer's"}}, kNoLimit);
        FAIL() << "a clash was stored";
    } catch (const PartClash& clash) {
        EXPECT_EQ(clash.stamps, std::vector<uint64_t>{5});
    }
    const Changes held = store->changesSince("ann", "7", std::nullopt, {}, false);
    ASSERT_EQ(held.files.size(), 1u);
    EXPECT_EQ(held.files[0].bytes, part(5).bytes);
}

TEST_F(SyncStoreTest, BookLimitRefusesTheWholeUpload) {
    auto store = open();
    account(*store, "ann");
    ASSERT_EQ(store->store("ann", "7", {part(1, 600)}, 1000), Stored::Ok);
    EXPECT_EQ(store->store("ann", "7", {part(2, 300), part(3, 300)}, 1000), Stored::OverBookLimit);
    EXPECT_EQ(store->changesSince("ann", "7", std::nullopt, {}, false).files.size(), 1u);
    EXPECT_EQ(store->store("ann", "8", {part(2, 300), part(3, 300)}, 1000), Stored::Ok);
}

TEST_F(SyncStoreTest, SnapshotIdsSayNothingOfOtherAccounts) {
    auto store = open();
    account(*store, "ann");
    account(*store, "bob");
    ASSERT_EQ(store->store("ann", "7", {part(0)}, kNoLimit), Stored::Ok);
    ASSERT_EQ(store->store("bob", "8", {part(0)}, kNoLimit), Stored::Ok);
    ASSERT_EQ(store->store("ann", "7", {part(0, 20)}, kNoLimit), Stored::Ok);
    const auto ann = store->list("ann");
    ASSERT_EQ(ann.size(), 0u);  // stored, never registered: not listed
    ASSERT_EQ(store->registerDatabase("ann", "7", "Books", true), Registration::Ok);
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

    auto writing = std::async(std::launch::async,
                              [&] { return store->store("ann", "7", {part(1)}, kNoLimit); });
    // While the writer waits, a read of the same store answers.
    auto reading = std::async(std::launch::async, [&] {
        return store->checkToken("ann", ann) &&
               store->changesSince("ann", "7", std::nullopt, {}, true).files.empty();
    });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(reading.get());
    EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(writing.get(), Stored::Ok);
    EXPECT_EQ(store->changesSince("ann", "7", std::nullopt, {}, false).files.size(), 1u);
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
            store.store("ann", "7", {part(base + static_cast<uint64_t>(i))}, kNoLimit);
    };
    std::set<uint64_t> seen;
    int twice = 0;
    std::optional<int64_t> since;
    auto readOnce = [&](SyncStore& store) {
        const Changes changes = store.changesSince("ann", "7", since, {}, false);
        for (const StoredFile& file : changes.files)
            twice += seen.insert(file.stamp).second ? 0 : 1;
        since = changes.timestamp;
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
