#include "SqliteSyncStore.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

namespace moxelserver {

namespace {

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS accounts(name TEXT PRIMARY KEY, key_hash TEXT UNIQUE NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(token_hash TEXT PRIMARY KEY, account TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS databases(account TEXT NOT NULL, database_id TEXT NOT NULL,
  name TEXT NOT NULL, bound INTEGER NOT NULL, PRIMARY KEY(account, database_id));
CREATE TABLE IF NOT EXISTS parts(account TEXT NOT NULL, database_id TEXT NOT NULL,
  stamp INTEGER NOT NULL, seq INTEGER NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY(account, database_id, stamp));
CREATE TABLE IF NOT EXISTS snapshots(id INTEGER PRIMARY KEY AUTOINCREMENT,
  account TEXT NOT NULL, database_id TEXT NOT NULL, seq INTEGER NOT NULL, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS translations(id INTEGER PRIMARY KEY AUTOINCREMENT, language TEXT,
  window TEXT, sender INTEGER, pairs TEXT);
)";

constexpr char kKeyAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string randomText(size_t length) {
    std::string text(length, 'A');
    std::vector<unsigned char> bytes(length);
    if (RAND_bytes(bytes.data(), static_cast<int>(length)) != 1)
        throw std::runtime_error("no random bytes");
    for (size_t i = 0; i < length; ++i) text[i] = kKeyAlphabet[bytes[i] % 32];
    return text;
}

std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// One prepared statement, finalised when it goes.
class SqliteSyncStore::Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& text(int i, const std::string& value) {
        sqlite3_bind_text(stmt_, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& blob(int i, const std::string& value) {
        sqlite3_bind_blob64(stmt_, i, value.data(), value.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int i, int64_t value) {
        sqlite3_bind_int64(stmt_, i, value);
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
        return rc == SQLITE_ROW;
    }
    int64_t integerAt(int i) { return sqlite3_column_int64(stmt_, i); }
    std::string textAt(int i) {
        const auto* p = sqlite3_column_text(stmt_, i);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
                 : std::string();
    }
    std::string blobAt(int i) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
                 : std::string();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

SqliteSyncStore::SqliteSyncStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + path + ": " + why);
    }
    exec("PRAGMA journal_mode=WAL");
    exec(kSchema);
    Statement last(db_,
                   "SELECT MAX(seq) FROM (SELECT seq FROM parts UNION ALL "
                   "SELECT seq FROM snapshots)");
    if (last.step())
        clock_ = last.integerAt(0);
}

SqliteSyncStore::~SqliteSyncStore() {
    sqlite3_close(db_);
}

void SqliteSyncStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "unknown";
        sqlite3_free(error);
        throw std::runtime_error(why);
    }
}

int64_t SqliteSyncStore::tick() {
    clock_ = std::max(clock_ + 1, nowMs());
    return clock_;
}

bool SqliteSyncStore::createAccount(const std::string& name, std::string& key) {
    std::lock_guard lock(mutex_);
    std::string made = randomText(25);
    key = made.substr(0, 5) + '-' + made.substr(5, 5) + '-' + made.substr(10, 5) + '-' +
          made.substr(15, 5) + '-' + made.substr(20, 5);
    Statement taken(db_, "SELECT 1 FROM accounts WHERE name=?");
    if (taken.text(1, name).step())
        return false;
    Statement insert(db_, "INSERT INTO accounts(name, key_hash) VALUES(?, ?)");
    insert.text(1, name).text(2, sha256Hex(key)).step();
    return true;
}

std::optional<std::string> SqliteSyncStore::newToken(const std::string& account) {
    const std::string token = randomText(40);
    Statement insert(db_, "INSERT INTO tokens(token_hash, account) VALUES(?, ?)");
    insert.text(1, sha256Hex(token)).text(2, account).step();
    return token;
}

std::optional<std::string> SqliteSyncStore::signIn(const std::string& key, std::string& account) {
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT name FROM accounts WHERE key_hash=?");
    if (!find.text(1, sha256Hex(key)).step())
        return std::nullopt;
    account = find.textAt(0);
    return newToken(account);
}

std::optional<std::string> SqliteSyncStore::issueToken(const std::string& account) {
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT 1 FROM accounts WHERE name=?");
    if (!find.text(1, account).step())
        return std::nullopt;
    return newToken(account);
}

bool SqliteSyncStore::checkToken(const std::string& account, const std::string& token) {
    if (account.empty() || token.empty())
        return false;
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT account FROM tokens WHERE token_hash=?");
    return find.text(1, sha256Hex(token)).step() && find.textAt(0) == account;
}

Registration SqliteSyncStore::registerDatabase(const std::string& account,
                                               const std::string& databaseId,
                                               const std::string& name, bool binding) {
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT name, bound FROM databases WHERE account=? AND database_id=?");
    if (find.text(1, account).text(2, databaseId).step()) {
        const std::string known = find.textAt(0);
        const bool bound = find.integerAt(1) != 0;
        if (known == name || name.empty() || (bound && !binding))
            return Registration::Ok;
        if (bound)
            return Registration::NameMismatch;
        Statement update(db_,
                         "UPDATE databases SET name=?, bound=? WHERE account=? AND "
                         "database_id=?");
        update.text(1, name).integer(2, binding ? 1 : 0).text(3, account).text(4, databaseId);
        update.step();
        return Registration::Ok;
    }
    Statement insert(db_,
                     "INSERT INTO databases(account, database_id, name, bound) "
                     "VALUES(?, ?, ?, ?)");
    insert.text(1, account).text(2, databaseId).text(3, name).integer(4, binding ? 1 : 0).step();
    return Registration::Ok;
}

Changes SqliteSyncStore::changesSince(const std::string& account, const std::string& databaseId,
                                      std::optional<int64_t> since, const std::set<uint64_t>& have,
                                      bool withSnapshot) {
    std::lock_guard lock(mutex_);
    Changes changes;
    if (withSnapshot) {
        Statement newest(db_,
                         "SELECT data FROM snapshots WHERE account=? AND database_id=? "
                         "ORDER BY seq DESC LIMIT 1");
        if (newest.text(1, account).text(2, databaseId).step())
            changes.files.push_back({0, newest.blobAt(0)});
    }
    Statement parts(db_,
                    "SELECT stamp, data FROM parts WHERE account=? AND database_id=? "
                    "AND seq>? ORDER BY seq");
    parts.text(1, account).text(2, databaseId).integer(3, since.value_or(-1));
    while (parts.step()) {
        const auto stamp = static_cast<uint64_t>(parts.integerAt(0));
        if (!have.count(stamp))
            changes.files.push_back({stamp, parts.blobAt(1)});
    }
    changes.timestamp = tick();
    return changes;
}

int64_t SqliteSyncStore::store(const std::string& account, const std::string& databaseId,
                               const std::vector<StoredFile>& files) {
    std::lock_guard lock(mutex_);
    exec("BEGIN");
    std::vector<uint64_t> clashes;
    try {
        for (const StoredFile& file : files) {
            const int64_t seq = tick();
            if (file.stamp == 0) {
                Statement insert(db_,
                                 "INSERT INTO snapshots(account, database_id, seq, data) "
                                 "VALUES(?, ?, ?, ?)");
                insert.text(1, account).text(2, databaseId).integer(3, seq).blob(4, file.bytes);
                insert.step();
            } else {
                // A part sent again is held already; another part under the same stamp (made by
                // another computer in the same millisecond) is refused, so that its sender
                // renames it rather than lose it.
                Statement held(db_,
                               "SELECT data FROM parts WHERE account=? AND database_id=? "
                               "AND stamp=?");
                held.text(1, account).text(2, databaseId);
                if (held.integer(3, static_cast<int64_t>(file.stamp)).step()) {
                    if (held.blobAt(0) != file.bytes)
                        clashes.push_back(file.stamp);
                    continue;
                }
                Statement insert(db_,
                                 "INSERT INTO parts(account, database_id, stamp, seq, data) "
                                 "VALUES(?, ?, ?, ?, ?)");
                insert.text(1, account).text(2, databaseId);
                insert.integer(3, static_cast<int64_t>(file.stamp)).integer(4, seq);
                insert.blob(5, file.bytes).step();
            }
        }
        if (!clashes.empty())
            throw PartClash(std::move(clashes));
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    return tick();
}

std::vector<DatabaseListing> SqliteSyncStore::list(const std::string& account) {
    std::lock_guard lock(mutex_);
    std::vector<DatabaseListing> listing;
    Statement databases(db_,
                        "SELECT database_id, name FROM databases WHERE account=? "
                        "ORDER BY name, database_id");
    databases.text(1, account);
    while (databases.step()) {
        DatabaseListing entry;
        entry.databaseId = databases.textAt(0);
        entry.name = databases.textAt(1);
        Statement versions(db_,
                           "SELECT id, seq, length(data) FROM snapshots WHERE account=? "
                           "AND database_id=? ORDER BY seq DESC");
        versions.text(1, account).text(2, entry.databaseId);
        while (versions.step()) {
            entry.history.push_back({versions.integerAt(0),
                                     static_cast<uint64_t>(versions.integerAt(1)),
                                     static_cast<uint64_t>(versions.integerAt(2))});
        }
        if (!entry.history.empty())
            entry.size = static_cast<int64_t>(entry.history.front().size);
        listing.push_back(std::move(entry));
    }
    return listing;
}

std::optional<std::string> SqliteSyncStore::snapshot(const std::string& account,
                                                     const std::string& databaseId,
                                                     int64_t versionId) {
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT data FROM snapshots WHERE account=? AND database_id=? AND id=?");
    if (!find.text(1, account).text(2, databaseId).integer(3, versionId).step())
        return std::nullopt;
    return find.blobAt(0);
}

bool SqliteSyncStore::remove(const std::string& account, const std::string& databaseId) {
    std::lock_guard lock(mutex_);
    Statement find(db_, "SELECT 1 FROM databases WHERE account=? AND database_id=?");
    if (!find.text(1, account).text(2, databaseId).step())
        return false;
    for (const char* sql : {"DELETE FROM parts WHERE account=? AND database_id=?",
                            "DELETE FROM snapshots WHERE account=? AND database_id=?",
                            "DELETE FROM databases WHERE account=? AND database_id=?"}) {
        Statement erase(db_, sql);
        erase.text(1, account).text(2, databaseId).step();
    }
    return true;
}

void SqliteSyncStore::storeTranslation(const std::string& language, const std::string& window,
                                       int64_t id, const std::string& pairsJson) {
    std::lock_guard lock(mutex_);
    Statement insert(db_,
                     "INSERT INTO translations(language, window, sender, pairs) "
                     "VALUES(?, ?, ?, ?)");
    insert.text(1, language).text(2, window).integer(3, id).text(4, pairsJson).step();
}

size_t SqliteSyncStore::translationCount() {
    std::lock_guard lock(mutex_);
    Statement count(db_, "SELECT COUNT(*) FROM translations");
    return count.step() ? static_cast<size_t>(count.integerAt(0)) : 0;
}

}  // namespace moxelserver
