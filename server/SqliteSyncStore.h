#pragma once

// The sync server's store in one SQLite file. Tokens and sign-in keys are kept only as their
// SHA-256; the database content is kept as the clients sent it.

#include <sqlite3.h>

#include <mutex>
#include <string>

#include "SyncStore.h"

namespace moxelserver {

class SqliteSyncStore : public SyncStore {
  public:
    // Opens or creates the file; throws std::runtime_error when it cannot.
    explicit SqliteSyncStore(const std::string& path);
    ~SqliteSyncStore() override;
    SqliteSyncStore(const SqliteSyncStore&) = delete;
    SqliteSyncStore& operator=(const SqliteSyncStore&) = delete;

    bool createAccount(const std::string& name, std::string& key) override;
    std::optional<std::string> signIn(const std::string& key, std::string& account) override;
    std::optional<std::string> issueToken(const std::string& account) override;
    bool checkToken(const std::string& account, const std::string& token) override;
    Registration registerDatabase(const std::string& account, const std::string& databaseId,
                                  const std::string& name, bool binding) override;
    Changes changesSince(const std::string& account, const std::string& databaseId,
                         std::optional<int64_t> since, const std::set<uint64_t>& have,
                         bool withSnapshot) override;
    int64_t store(const std::string& account, const std::string& databaseId,
                  const std::vector<StoredFile>& files) override;
    std::vector<DatabaseListing> list(const std::string& account) override;
    std::optional<std::string> snapshot(const std::string& account, const std::string& databaseId,
                                        int64_t versionId) override;
    bool remove(const std::string& account, const std::string& databaseId) override;
    void storeTranslation(const std::string& language, const std::string& window, int64_t id,
                          const std::string& pairsJson) override;
    size_t translationCount() override;

  private:
    class Statement;
    void exec(const char* sql);
    int64_t tick();                                                   // REQUIRES: mutex_ held
    std::optional<std::string> newToken(const std::string& account);  // REQUIRES: mutex_ held

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
    int64_t clock_ = 0;
};

// Random text of `length` characters from A-Z and 2-9, for keys and tokens.
std::string randomText(size_t length);
// Hex SHA-256 of the text.
std::string sha256Hex(const std::string& text);

}  // namespace moxelserver
