#pragma once

// What the sync server keeps: accounts with their sign-in keys and access tokens, the change
// parts and full copies ("snapshots") of each account's databases, and shared translations.
// One small interface, so that a larger installation can put it on a database server; the
// server ships the embedded SQLite store (SqliteSyncStore). Every member is thread-safe.
//
// Order of changes: every stored part or snapshot gets a sequence number from one clock that
// reads milliseconds since 1970 and never repeats or goes back. A client's "timestamp" is such a
// number: the parts stored after it are what it has not seen.

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace moxelserver {

struct StoredFile {
    uint64_t stamp = 0;  // 0: a snapshot ("main"), else a change part
    std::string bytes;
};

struct SnapshotVersion {
    int64_t id = 0;
    uint64_t dateMs = 0;
    uint64_t size = 0;
};

struct DatabaseListing {
    std::string name;                      // UTF-8
    std::string databaseId;                // decimal
    int64_t size = 0;                      // of the newest snapshot, 0 without one
    std::vector<SnapshotVersion> history;  // newest first
};

struct Changes {
    std::vector<StoredFile> files;  // a snapshot first when one was asked for and exists
    int64_t timestamp = 0;          // the clock after the read
};

enum class Registration { Ok, NameMismatch };

// An upload that holds other bytes under the stamp of a part already stored: nothing of it is
// stored.
struct PartClash : std::runtime_error {
    explicit PartClash(std::vector<uint64_t> clashing)
        : std::runtime_error("part stamps clash"), stamps(std::move(clashing)) {}
    std::vector<uint64_t> stamps;
};

class SyncStore {
  public:
    virtual ~SyncStore() = default;

    // A new account and its sign-in key (29 characters); false when the name is taken.
    virtual bool createAccount(const std::string& name, std::string& key) = 0;
    // A new access token for the account of a sign-in key; nothing for an unknown key.
    virtual std::optional<std::string> signIn(const std::string& key, std::string& account) = 0;
    // A new access token (the "password" a client of a server of one's own types) for a known
    // account; nothing for an unknown one.
    virtual std::optional<std::string> issueToken(const std::string& account) = 0;
    virtual bool checkToken(const std::string& account, const std::string& token) = 0;

    // Makes the database known under its name. A binding name (the cloud file name a client
    // linked) must stay the same: a later different one is a mismatch; a name that does not
    // bind (the local file name) only names a database that has no binding name yet.
    virtual Registration registerDatabase(const std::string& account, const std::string& databaseId,
                                          const std::string& name, bool binding) = 0;
    // Parts stored after `since` (all when nothing is known) whose stamps are not in `have`,
    // with the newest snapshot first when `withSnapshot`.
    virtual Changes changesSince(const std::string& account, const std::string& databaseId,
                                 std::optional<int64_t> since, const std::set<uint64_t>& have,
                                 bool withSnapshot) = 0;
    // Keeps the files (a part already held is not stored twice); the clock after storing. Throws
    // PartClash, storing nothing, for parts whose stamps are held with other bytes.
    virtual int64_t store(const std::string& account, const std::string& databaseId,
                          const std::vector<StoredFile>& files) = 0;

    virtual std::vector<DatabaseListing> list(const std::string& account) = 0;
    virtual std::optional<std::string> snapshot(const std::string& account,
                                                const std::string& databaseId,
                                                int64_t versionId) = 0;
    // False when the account has no such database.
    virtual bool remove(const std::string& account, const std::string& databaseId) = 0;

    virtual void storeTranslation(const std::string& language, const std::string& window,
                                  int64_t id, const std::string& pairsJson) = 0;
    virtual size_t translationCount() = 0;
};

}  // namespace moxelserver
