#pragma once

// What the sync server keeps: accounts with their sign-in keys and access tokens, the change
// parts and full copies ("snapshots") of each account's databases, and shared translations.
// One small interface, so that a larger installation can put it on a database server; the
// server ships the embedded SQLite store (SqliteSyncStore). Every member is thread-safe, and
// several server processes may share one store.
//
// Order of changes: every stored part or snapshot gets a sequence number, taken in the same
// transaction that stores it, from a counter that reads milliseconds since 1970 and never
// repeats or goes back. A client's "timestamp" is such a number: the parts stored after it are
// what it has not seen.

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
    int64_t timestamp = 0;          // the counter as the read saw it
};

struct AccountSummary {
    std::string name;
    int tokens = 0;
    int64_t lastUsed = 0;  // seconds since 1970 of the newest token use, 0: never
    int databases = 0;
    int64_t bytes = 0;  // of all parts and snapshots
};

enum class Registration { Ok, NameMismatch };
enum class Stored { Ok, OverBookLimit };

// A name that a client can send back in its "account" header line and sign in with: no blanks at
// either end, no control characters, no '%' (the client escapes it), at most 64 bytes.
bool usableAccountName(const std::string& name);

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

    // A new account and its sign-in key (29 characters); false when the name is taken or unusable.
    virtual bool createAccount(const std::string& name, std::string& key) = 0;
    // A new access token for the account of a sign-in key; nothing for an unknown key.
    virtual std::optional<std::string> signIn(const std::string& key, std::string& account) = 0;
    // A new access token (the "password" a client of a server of one's own types) for a known
    // account; nothing for an unknown one.
    virtual std::optional<std::string> issueToken(const std::string& account) = 0;
    // True for a token of the account that was used within the store's idle limit; notes the use.
    // A token idle for longer is removed.
    virtual bool checkToken(const std::string& account, const std::string& token) = 0;

    // The keeper's commands.
    virtual std::vector<AccountSummary> accounts() = 0;
    // A new sign-in key; every token of the account is revoked. False for an unknown account.
    virtual bool resetKey(const std::string& account, std::string& key) = 0;
    // How many tokens were revoked.
    virtual int revokeTokens(const std::string& account) = 0;
    // The account with its tokens and databases; false when there is none.
    virtual bool removeAccount(const std::string& account) = 0;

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
    // Keeps the files, all or none (a part already held with the same bytes is not stored twice).
    // Refused when the database would then hold more than `bookLimit` bytes of parts and
    // snapshots. Throws PartClash, storing nothing, for parts whose stamps are held with other
    // bytes.
    virtual Stored store(const std::string& account, const std::string& databaseId,
                         const std::vector<StoredFile>& files, uint64_t bookLimit) = 0;

    virtual std::vector<DatabaseListing> list(const std::string& account) = 0;
    virtual std::optional<std::string> snapshot(const std::string& account,
                                                const std::string& databaseId,
                                                int64_t versionId) = 0;
    // False when the account has no such database.
    virtual bool remove(const std::string& account, const std::string& databaseId) = 0;

    // False when the sender already left `limit` translations.
    virtual bool storeTranslation(const std::string& sender, const std::string& language,
                                  const std::string& window, int64_t id,
                                  const std::string& pairsJson, size_t limit) = 0;
    virtual size_t translationCount() = 0;
};

}  // namespace moxelserver
