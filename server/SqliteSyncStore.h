#pragma once

// The sync server's store in one SQLite file. Tokens and sign-in keys are kept only as their
// SHA-256; the database content is kept as the clients sent it.
//
// Each thread takes a connection of its own from a small pool, so that one account's large
// upload does not hold up another's small request: SQLite alone orders the writers (WAL mode,
// with a busy timeout for a writer that finds the file locked, by this or another process).

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SyncStore.h"

namespace moxelserver {

struct StoreSettings {
    // A token unused for longer stops working.
    std::chrono::seconds tokenIdleLimit{std::chrono::hours(24 * 180)};
    // How long a writer waits for the file to come free.
    std::chrono::milliseconds busyTimeout{30000};
    // Milliseconds since 1970; a test sets its own.
    std::function<int64_t()> clock;
};

class SqliteSyncStore : public SyncStore {
  public:
    // Opens or creates the file (readable by its owner only); throws std::runtime_error when it
    // cannot.
    explicit SqliteSyncStore(const std::string& path, StoreSettings settings = {});
    ~SqliteSyncStore() override;
    SqliteSyncStore(const SqliteSyncStore&) = delete;
    SqliteSyncStore& operator=(const SqliteSyncStore&) = delete;

    bool createAccount(const std::string& name, std::string& key) override;
    std::optional<std::string> signIn(const std::string& key, std::string& account) override;
    std::optional<std::string> issueToken(const std::string& account) override;
    bool checkToken(const std::string& account, const std::string& token) override;
    std::vector<AccountSummary> accounts() override;
    bool resetKey(const std::string& account, std::string& key) override;
    int revokeTokens(const std::string& account) override;
    bool removeAccount(const std::string& account) override;
    Registration registerDatabase(const std::string& account, const std::string& databaseId,
                                  const std::string& name, bool binding) override;
    Changes changesSince(const std::string& account, const std::string& databaseId,
                         std::optional<int64_t> since, const std::set<uint64_t>& have,
                         bool withSnapshot) override;
    Stored store(const std::string& account, const std::string& databaseId,
                 const std::vector<StoredFile>& files, uint64_t bookLimit) override;
    std::vector<DatabaseListing> list(const std::string& account) override;
    std::optional<std::string> snapshot(const std::string& account, const std::string& databaseId,
                                        int64_t versionId) override;
    bool remove(const std::string& account, const std::string& databaseId) override;
    bool storeTranslation(const std::string& sender, const std::string& language,
                          const std::string& window, int64_t id, const std::string& pairsJson,
                          size_t limit) override;
    size_t translationCount() override;

  private:
    class Statement;
    class Connection;
    class Transaction;

    sqlite3* open();
    int64_t nowMs() const;
    int64_t nowSeconds() const { return nowMs() / 1000; }

    std::string path_;
    StoreSettings settings_;
    std::mutex poolMutex_;
    std::vector<sqlite3*> idle_;  // connections no thread holds
};

// Random text of `length` characters from A-Z and 2-9, for keys and tokens.
std::string randomText(size_t length);
// Hex SHA-256 of the text.
std::string sha256Hex(const std::string& text);

}  // namespace moxelserver
