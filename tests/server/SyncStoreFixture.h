/*
 * Gives each test its own directory and a clock that stands still until the test moves it. Stores
 * opened in one test share the same database file, so closing one and opening another shows what
 * was kept. The static helpers take whichever store the test passes. Reading goes in two steps:
 * the store first names the files of an answer, then fills buffers sized from those names.
 */
#pragma once

// A store of the sync server in a folder of its own, with a clock the test sets, and what the
// tests of stores do with it: accounts, parts, storing and reading an answer whole.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>

#include "SqliteSyncStore.h"

namespace moxelserver {

class SyncStoreTest : public testing::Test {
  protected:
    SyncStoreTest() {
        dir_ = std::filesystem::temp_directory_path() /
               ("sync-store-" + std::to_string(::getpid()) + "-" + randomText(8));
        std::filesystem::create_directories(dir_);
        // Reads clockMs anew at each call, through this fixture, so a store must not call it once
        // the fixture is gone.
        settings.clock = [this] { return clockMs.load(); };
    }
    ~SyncStoreTest() override { std::filesystem::remove_all(dir_); }

    std::string file() const { return (dir_ / "sync.db").string(); }
    std::unique_ptr<SyncStore> open() {
        return std::make_unique<SqliteSyncStore>(file(), settings);
    }

    // A signed-in account: its token.
    std::string account(SyncStore& store, const std::string& name) {
        // The key from creating the account is what signs in. A failed sign-in marks the test
        // failed but yields an empty token, and the test runs on.
        std::string key, signedIn;
        EXPECT_TRUE(store.createAccount(name, key));
        const auto token = store.signIn(key, signedIn);
        EXPECT_EQ(signedIn, name);
        return token.value_or("");
    }

    static StoredFile part(uint64_t stamp, size_t size = 10) {
        // Stamp 1 gives ten times 'b'; stamp 27 gives the same bytes, so contents tell apart only
        // stamps that differ modulo 26.
        return {stamp, std::string(size, static_cast<char>('a' + stamp % 26))};
    }

    static Stored put(SyncStore& store, const std::string& account, const std::string& database,
                      const std::vector<StoredFile>& files, const BookLimits& limits = {}) {
        return store.store(account, database, "Books", false, files, limits);
    }

    // One answer, as the server reads it.
    struct Read {
        Changes changes;
        std::vector<StoredFile> files;
        std::vector<uint64_t> stamps() const {
            std::vector<uint64_t> out;
            for (const StoredFile& file : files) out.push_back(file.stamp);
            return out;
        }
    };
    static Read read(SyncStore& store, const std::string& account, const std::string& database,
                     std::optional<int64_t> since, const std::set<uint64_t>& have = {},
                     bool withSnapshot = false, const Page& page = {}, bool pieces = false,
                     std::optional<Resume> resume = std::nullopt) {
        Read out;
        out.changes =
            store.changesSince(account, database, since,
                               std::vector<uint64_t>(have.begin(), have.end()), withSnapshot, page,
                               pieces, resume);
        std::vector<Span> spans;
        for (const FileRef& file : out.changes.files)
            out.files.push_back({file.stamp, std::string(file.length, '?')});
        // Pointers are taken only once all buffers exist: growing the vector could move short
        // strings, whose bytes lie inside the string object.
        for (size_t i = 0; i < out.files.size(); ++i) {
            const FileRef& file = out.changes.files[i];
            spans.push_back({file, file.from, file.length, out.files[i].bytes.data()});
        }
        EXPECT_TRUE(store.read(account, database, spans));
        return out;
    }

    // Milliseconds: a test adds 777,600,000 to pass nine days.
    std::atomic<int64_t> clockMs{1'700'000'000'000};
    StoreSettings settings;

  private:
    std::filesystem::path dir_;
};

}  // namespace moxelserver
