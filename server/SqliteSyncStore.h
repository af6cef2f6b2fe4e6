#pragma once

// The sync server's store in one SQLite file. Tokens and sign-in keys are kept only as their
// SHA-256; the database content is kept as the clients sent it.
//
// Each thread takes a connection of its own from a small pool, so that one account's large
// upload does not hold up another's small request (WAL mode: readers never wait for a writer).
// The writers of one process take turns in the process; a writer that finds the file locked by
// another process (a backup, a second server) waits for it up to the busy timeout.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SyncStore.h"

namespace moxelserver {

struct StoreSettings {
    // A token unused for longer stops working; 0: tokens never stop for being unused.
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
    std::optional<int> revokeTokens(const std::string& account) override;
    bool removeAccount(const std::string& account) override;
    Registration checkName(const std::string& account, const std::string& databaseId,
                           const std::string& name, bool binding) override;
    Changes changesSince(const std::string& account, const std::string& databaseId,
                         std::optional<int64_t> since, const std::vector<uint64_t>& held,
                         bool withSnapshot, const Page& page, bool pieces,
                         std::optional<Resume> resume) override;
    std::unique_ptr<FileReader> reader(const std::string& account,
                                       const std::string& databaseId) override;
    Stored store(const std::string& account, const std::string& databaseId, const std::string& name,
                 bool binding, const std::vector<StoredFile>& files,
                 const BookLimits& limits) override;
    void noteHanded(const std::string& account, const std::string& token,
                    const std::string& client, const std::string& databaseId,
                    int64_t timestamp) override;
    int64_t handed(const std::string& account, const std::string& token,
                   const std::string& databaseId) override;
    std::optional<BookTotals> totals(const std::string& account,
                                     const std::string& databaseId) override;
    BookTotals lettable(const std::string& account, const std::string& databaseId) override;
    std::vector<DatabaseListing> list(const std::string& account) override;
    std::optional<std::string> snapshot(const std::string& account, const std::string& databaseId,
                                        int64_t versionId) override;
    std::optional<FileRef> snapshotFile(const std::string& account, const std::string& databaseId,
                                        int64_t versionId) override;
    bool remove(const std::string& account, const std::string& databaseId) override;
    std::optional<std::vector<BookParts>> parts(const std::string& account) override;
    std::optional<size_t> removeParts(const std::string& account, const std::string& databaseId,
                                      const std::vector<StampRange>& stamps) override;
    bool storeTranslation(const std::string& sender, const std::string& language,
                          const std::string& window, int64_t id, const std::string& pairsJson,
                          size_t limit) override;
    size_t translationCount() override;

    // How often a writer of this store found the file locked and waited for it.
    uint64_t busyWaits() const { return busyWaits_.load(std::memory_order_relaxed); }

  private:
    class Statement;
    class Connection;
    class Transaction;
    class ReadTransaction;
    class Reader;

    sqlite3* open();
    // SQLite's busy handler: waits a little longer each time, up to the busy timeout.
    static int onBusy(void* self, int tries);
    std::string insertToken(Connection& db, const std::string& account);
    int64_t nowMs() const;
    int64_t nowSeconds() const { return nowMs() / 1000; }
    // Seconds since 1970 before which a mark of a computer no longer holds a book's parts back;
    // 0 when marks never stop holding them.
    int64_t markedSince() const;

    std::string path_;
    StoreSettings settings_;
    std::mutex poolMutex_;
    std::vector<sqlite3*> idle_;  // connections no thread holds
    std::atomic<uint64_t> busyWaits_{0};
    std::mutex writeMutex_;  // held by this process's one writer
};

// Random text of `length` characters from A-Z and 2-9, for keys and tokens.
std::string randomText(size_t length);
// Hex SHA-256 of the text.
std::string sha256Hex(const std::string& text);

}  // namespace moxelserver
