#include "SqliteSyncStore.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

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
  account TEXT NOT NULL, database_id TEXT NOT NULL, seq INTEGER NOT NULL,
  holds INTEGER NOT NULL DEFAULT -1, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS translations(id INTEGER PRIMARY KEY AUTOINCREMENT, language TEXT,
  window TEXT, sender INTEGER, pairs TEXT);
CREATE TABLE IF NOT EXISTS counter(id INTEGER PRIMARY KEY CHECK(id = 1), last INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS parts_by_seq ON parts(account, database_id, seq);
CREATE INDEX IF NOT EXISTS snapshots_by_seq ON snapshots(account, database_id, seq);
CREATE INDEX IF NOT EXISTS tokens_by_account ON tokens(account);
CREATE TABLE IF NOT EXISTS handed(account TEXT NOT NULL, database_id TEXT NOT NULL,
  token_hash TEXT NOT NULL, client TEXT NOT NULL, upto INTEGER NOT NULL, synced INTEGER NOT NULL,
  PRIMARY KEY(account, database_id, token_hash, client)) WITHOUT ROWID;
)";

// Marks of an earlier server were kept per token alone: each becomes the mark of the token's
// computers as a whole (client "*"), synchronised now, until a computer of the token synchronises
// under its own name.
const char* const kMarksPerComputer = R"(
CREATE TABLE handed_anew(account TEXT NOT NULL, database_id TEXT NOT NULL,
  token_hash TEXT NOT NULL, client TEXT NOT NULL, upto INTEGER NOT NULL, synced INTEGER NOT NULL,
  PRIMARY KEY(account, database_id, token_hash, client)) WITHOUT ROWID;
INSERT INTO handed_anew(account, database_id, token_hash, client, upto, synced)
  SELECT account, database_id, token_hash, '*', upto, ? FROM handed;
DROP TABLE handed;
ALTER TABLE handed_anew RENAME TO handed;
)";

const char* const kSnapshotsDataLast = R"(
CREATE TABLE snapshots_anew(id INTEGER PRIMARY KEY AUTOINCREMENT,
  account TEXT NOT NULL, database_id TEXT NOT NULL, seq INTEGER NOT NULL,
  holds INTEGER NOT NULL DEFAULT -1, data BLOB NOT NULL);
INSERT INTO snapshots_anew(id, account, database_id, seq, holds, data)
  SELECT id, account, database_id, seq, holds, data FROM snapshots;
DROP TABLE snapshots;
ALTER TABLE snapshots_anew RENAME TO snapshots;
CREATE INDEX IF NOT EXISTS snapshots_by_seq ON snapshots(account, database_id, seq);
)";

// A book's totals, kept with it so that a store does not add up its history: files of an
// earlier server get them once, from what they hold (a book stored without a name takes its id).
const char* const kTotals = R"(
ALTER TABLE databases ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE databases ADD COLUMN parts INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO databases(account, database_id, name, bound)
  SELECT account, database_id, database_id, 0 FROM parts
  UNION SELECT account, database_id, database_id, 0 FROM snapshots;
UPDATE databases SET
  bytes = (SELECT coalesce(sum(length(data)), 0) FROM parts p
           WHERE p.account = databases.account AND p.database_id = databases.database_id)
        + (SELECT coalesce(sum(length(data)), 0) FROM snapshots s
           WHERE s.account = databases.account AND s.database_id = databases.database_id),
  parts = (SELECT count(*) FROM parts p
           WHERE p.account = databases.account AND p.database_id = databases.database_id);
)";

constexpr char kKeyAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

constexpr size_t kKeptConnections = 16;

// SQLite's own waits for a locked file, in ms; then 100 ms each until the timeout.
constexpr int kBusyDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

// A token's use is written down at most this often: checking a token stays a read.
constexpr int64_t kLastUseGrainSeconds = 60;
// A computer's synchronisation of a book is written down at most this often when it was handed
// nothing new: its mark need only say which day it last synchronised.
constexpr int64_t kMarkGrainSeconds = 3600;
// Computers one token marks in one book: past that a new one is not marked (it holds nothing
// back), so that a token cannot grow the marks without end.
constexpr int64_t kMarksPerToken = 64;
// The name a computer of a token that did not name itself is marked under, and that of the mark
// an earlier server kept for all of a token's computers.
constexpr char kUnnamedComputer[] = "";
constexpr char kAllComputersOfToken[] = "*";

int64_t systemMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string newKey() {
    const std::string made = randomText(25);
    return made.substr(0, 5) + '-' + made.substr(5, 5) + '-' + made.substr(10, 5) + '-' +
           made.substr(15, 5) + '-' + made.substr(20, 5);
}

// A random positive id below 2^53: a snapshot's id says nothing of other accounts' uploads.
int64_t randomId() {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes");
    uint64_t value = 0;
    for (unsigned char byte : bytes) value = value << 8 | byte;
    return static_cast<int64_t>(value >> 11) | 1;
}

}  // namespace

bool usableAccountName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name.front() == ' ' || name.back() == ' ')
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '%')
            return false;
    }
    return true;
}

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
    // The bytes stay alive until the statement has run: no copy of a large part.
    Statement& content(int i, const StoredFile& file);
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
    // Runs it again with other values.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    int64_t integerAt(int i) { return sqlite3_column_int64(stmt_, i); }
    bool nullAt(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
    std::string textAt(int i) {
        const auto* p = sqlite3_column_text(stmt_, i);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
                 : std::string();
    }
    std::string blobAt(int i) { return std::string(blobView(i)); }
    // Valid until the statement steps again.
    std::string_view blobView(int i) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
                 : std::string_view();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A connection of the pool, held by one thread for one call.
class SqliteSyncStore::Connection {
  public:
    explicit Connection(SqliteSyncStore& store) : store_(store) {
        {
            std::lock_guard lock(store_.poolMutex_);
            if (!store_.idle_.empty()) {
                db_ = store_.idle_.back();
                store_.idle_.pop_back();
            }
        }
        if (!db_)
            db_ = store_.open();
    }
    ~Connection() {
        {
            std::lock_guard lock(store_.poolMutex_);
            // A few stay open for the next calls; those of a burst are closed.
            if (store_.idle_.size() < kKeptConnections) {
                store_.idle_.push_back(db_);
                return;
            }
        }
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    operator sqlite3*() const { return db_; }
    SqliteSyncStore& store() const { return store_; }
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw std::runtime_error(why);
        }
    }

  private:
    SqliteSyncStore& store_;
    sqlite3* db_ = nullptr;
};

// A write transaction. The writers of this process take turns in the process, so that only
// another process's writer (a backup, a second server) is ever waited for by polling SQLite's
// lock; the file's write lock is then taken at once (waiting up to the busy timeout), so that the
// transaction never fails halfway on another writer. Rolled back unless committed.
class SqliteSyncStore::Transaction {
  public:
    explicit Transaction(Connection& db) : db_(db), turn_(db.store().writeMutex_) {
        db_.exec("BEGIN IMMEDIATE");
    }
    ~Transaction() {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        db_.exec("COMMIT");
        done_ = true;
    }

  private:
    Connection& db_;
    std::unique_lock<std::mutex> turn_;
    bool done_ = false;
};

// A read transaction: what its statements read is of one moment, whatever is written meanwhile.
class SqliteSyncStore::ReadTransaction {
  public:
    explicit ReadTransaction(Connection& db) : db_(db) { db_.exec("BEGIN"); }
    ~ReadTransaction() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

  private:
    Connection& db_;
};

namespace {

// The next sequence number, taken inside the caller's write transaction: numbers follow the
// order in which transactions commit, whichever process writes.
int64_t takeNumber(sqlite3* db, int64_t nowMs) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "UPDATE counter SET last = max(last + 1, ?) WHERE id = 1 RETURNING last",
                       -1, &stmt, nullptr);
    if (!stmt)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_bind_int64(stmt, 1, nowMs);
    const int rc = sqlite3_step(stmt);
    const int64_t number = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    if (number < 0)
        throw std::runtime_error(sqlite3_errmsg(db));
    return number;
}

}  // namespace

SqliteSyncStore::SqliteSyncStore(const std::string& path, StoreSettings settings)
    : path_(path), settings_(std::move(settings)) {
    // SQLite counts every allocation under one lock of the process unless told not to: the
    // requests of many connections at once would take turns at it.
    static const bool uncounted = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)uncounted;
    // Created for its owner alone, as the books are; SQLite gives its journal files the same mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    ::close(fd);
    Connection db(*this);
    db.exec("PRAGMA journal_mode=WAL");
    Transaction schema(db);
    db.exec(kSchema);
    // Files of an earlier server lack these columns.
    auto hasColumn = [&](const char* table, const char* column) {
        Statement info(db, (std::string("PRAGMA table_info(") + table + ")").c_str());
        while (info.step()) {
            if (info.textAt(1) == column)
                return true;
        }
        return false;
    };
    if (!hasColumn("tokens", "last_used"))
        db.exec("ALTER TABLE tokens ADD COLUMN last_used INTEGER");
    if (!hasColumn("translations", "address"))
        db.exec("ALTER TABLE translations ADD COLUMN address TEXT");
    if (!hasColumn("databases", "bytes"))
        db.exec(kTotals);
    // What a snapshot holds, and up to where a book's parts were let go for one (-1: none).
    if (!hasColumn("snapshots", "holds"))
        db.exec("ALTER TABLE snapshots ADD COLUMN holds INTEGER NOT NULL DEFAULT -1");
    // A copy's bytes go last in its row: SQLite keeps a row's trailing zeros unwritten only
    // there, so that a copy of any size is stored a piece at a time. A file whose copies have
    // other columns after their bytes (holds, added to an earlier server's table) has that table
    // made anew once.
    {
        Statement info(db, "PRAGMA table_info(snapshots)");
        std::string last;
        while (info.step()) last = info.textAt(1);
        if (last != "data")
            db.exec(kSnapshotsDataLast);
    }
    if (!hasColumn("databases", "pruned"))
        db.exec("ALTER TABLE databases ADD COLUMN pruned INTEGER NOT NULL DEFAULT -1");
    if (!hasColumn("handed", "client")) {
        // The statements one by one: the mark's time is bound.
        const char* sql = kMarksPerComputer;
        while (*sql) {
            sqlite3_stmt* stmt = nullptr;
            const char* rest = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, &rest) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db));
            sql = rest;
            if (!stmt)
                continue;
            sqlite3_bind_int64(stmt, 1, nowSeconds());
            const int rc = sqlite3_step(stmt);
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(db));
        }
    }
    Statement counter(db,
                      "INSERT OR IGNORE INTO counter(id, last) SELECT 1, max(coalesce(max(seq), "
                      "0), ?) FROM (SELECT seq FROM parts UNION ALL SELECT seq FROM snapshots)");
    counter.integer(1, nowMs()).step();
    schema.commit();
}

SqliteSyncStore::~SqliteSyncStore() {
    for (sqlite3* db : idle_) sqlite3_close(db);
}

sqlite3* SqliteSyncStore::open() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path_ + ": " + why);
    }
    sqlite3_busy_handler(db, &SqliteSyncStore::onBusy, this);
    return db;
}

int SqliteSyncStore::onBusy(void* self, int tries) {
    auto* store = static_cast<SqliteSyncStore*>(self);
    store->busyWaits_.fetch_add(1, std::memory_order_relaxed);
    constexpr int kSteps = static_cast<int>(std::size(kBusyDelays));
    int64_t waited = 0;
    for (int i = 0; i < std::min(tries, kSteps); ++i) waited += kBusyDelays[i];
    if (tries > kSteps)
        waited += int64_t{100} * (tries - kSteps);
    const int64_t timeout = store->settings_.busyTimeout.count();
    if (waited >= timeout)
        return 0;
    const int64_t delay =
        std::min<int64_t>(tries < kSteps ? kBusyDelays[tries] : 100, timeout - waited);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return 1;
}

int64_t SqliteSyncStore::nowMs() const {
    return settings_.clock ? settings_.clock() : systemMs();
}

bool SqliteSyncStore::createAccount(const std::string& name, std::string& key) {
    if (!usableAccountName(name))
        return false;
    key = newKey();
    Connection db(*this);
    Transaction transaction(db);
    Statement insert(db, "INSERT OR IGNORE INTO accounts(name, key_hash) VALUES(?, ?)");
    insert.text(1, name).text(2, sha256Hex(key)).step();
    const bool made = sqlite3_changes(db) == 1;
    transaction.commit();
    return made;
}

std::string SqliteSyncStore::insertToken(Connection& db, const std::string& account) {
    const std::string token = randomText(40);
    Transaction transaction(db);
    Statement insert(db, "INSERT INTO tokens(token_hash, account, last_used) VALUES(?, ?, ?)");
    insert.text(1, sha256Hex(token)).text(2, account).integer(3, nowSeconds()).step();
    transaction.commit();
    return token;
}

// A statement still reading keeps a read transaction open, and a write from it could then fail
// at once on another process's commit: each read below ends before anything is written.

std::optional<std::string> SqliteSyncStore::signIn(const std::string& key, std::string& account) {
    Connection db(*this);
    {
        Statement find(db, "SELECT name FROM accounts WHERE key_hash=?");
        if (!find.text(1, sha256Hex(key)).step())
            return std::nullopt;
        account = find.textAt(0);
    }
    return insertToken(db, account);
}

std::optional<std::string> SqliteSyncStore::issueToken(const std::string& account) {
    Connection db(*this);
    {
        Statement find(db, "SELECT 1 FROM accounts WHERE name=?");
        if (!find.text(1, account).step())
            return std::nullopt;
    }
    return insertToken(db, account);
}

bool SqliteSyncStore::checkToken(const std::string& account, const std::string& token) {
    if (account.empty() || token.empty())
        return false;
    const std::string hash = sha256Hex(token);
    const int64_t now = nowSeconds();
    Connection db(*this);
    std::optional<int64_t> lastUsed;
    {
        Statement find(db, "SELECT account, last_used FROM tokens WHERE token_hash=?");
        if (!find.text(1, hash).step() || find.textAt(0) != account)
            return false;
        if (!find.nullAt(1))
            lastUsed = find.integerAt(1);
    }
    const bool expired = lastUsed && settings_.tokenIdleLimit.count() > 0 &&
                         now - *lastUsed > settings_.tokenIdleLimit.count();
    if (expired || !lastUsed || now - *lastUsed >= kLastUseGrainSeconds) {
        Transaction transaction(db);
        Statement write(db, expired ? "DELETE FROM tokens WHERE token_hash=?2"
                                    : "UPDATE tokens SET last_used=?1 WHERE token_hash=?2");
        write.integer(1, now).text(2, hash).step();
        if (expired) {
            Statement marks(db, "DELETE FROM handed WHERE account=? AND token_hash=?");
            marks.text(1, account).text(2, hash).step();
        }
        transaction.commit();
    }
    return !expired;
}

std::vector<AccountSummary> SqliteSyncStore::accounts() {
    Connection db(*this);
    std::vector<AccountSummary> out;
    Statement list(db,
                   "SELECT a.name, (SELECT count(*) FROM tokens t WHERE t.account=a.name), "
                   "(SELECT coalesce(max(last_used), 0) FROM tokens t WHERE t.account=a.name), "
                   "(SELECT count(*) FROM databases d WHERE d.account=a.name), "
                   "(SELECT coalesce(sum(bytes), 0) FROM databases d WHERE d.account=a.name) "
                   "FROM accounts a ORDER BY a.name");
    while (list.step()) {
        out.push_back({list.textAt(0), static_cast<int>(list.integerAt(1)), list.integerAt(2),
                       static_cast<int>(list.integerAt(3)), list.integerAt(4)});
    }
    return out;
}

bool SqliteSyncStore::resetKey(const std::string& account, std::string& key) {
    key = newKey();
    Connection db(*this);
    Transaction transaction(db);
    Statement update(db, "UPDATE accounts SET key_hash=? WHERE name=?");
    update.text(1, sha256Hex(key)).text(2, account).step();
    if (sqlite3_changes(db) != 1)
        return false;
    Statement revoke(db, "DELETE FROM tokens WHERE account=?");
    revoke.text(1, account).step();
    Statement marks(db, "DELETE FROM handed WHERE account=?");
    marks.text(1, account).step();
    transaction.commit();
    return true;
}

std::optional<int> SqliteSyncStore::revokeTokens(const std::string& account) {
    Connection db(*this);
    Transaction transaction(db);
    {
        Statement find(db, "SELECT 1 FROM accounts WHERE name=?");
        if (!find.text(1, account).step())
            return std::nullopt;
    }
    Statement revoke(db, "DELETE FROM tokens WHERE account=?");
    revoke.text(1, account).step();
    const int revoked = sqlite3_changes(db);
    Statement marks(db, "DELETE FROM handed WHERE account=?");
    marks.text(1, account).step();
    transaction.commit();
    return revoked;
}

bool SqliteSyncStore::removeAccount(const std::string& account) {
    Connection db(*this);
    Transaction transaction(db);
    Statement erase(db, "DELETE FROM accounts WHERE name=?");
    erase.text(1, account).step();
    if (sqlite3_changes(db) != 1)
        return false;
    for (const char* sql :
         {"DELETE FROM tokens WHERE account=?", "DELETE FROM handed WHERE account=?",
          "DELETE FROM parts WHERE account=?",
          "DELETE FROM snapshots WHERE account=?", "DELETE FROM databases WHERE account=?"}) {
        Statement more(db, sql);
        more.text(1, account).step();
    }
    transaction.commit();
    return true;
}

namespace {

// What a name given for a known database means: it is the name, it cannot be, or it renames.
enum class Naming { Same, Mismatch, Renames };

Naming naming(const std::string& known, bool bound, const std::string& name, bool binding) {
    if (known == name || name.empty() || (bound && !binding))
        return Naming::Same;
    return bound ? Naming::Mismatch : Naming::Renames;
}

}  // namespace

Registration SqliteSyncStore::checkName(const std::string& account, const std::string& databaseId,
                                        const std::string& name, bool binding) {
    Connection db(*this);
    // What the name means for the database as it is known now; nothing when it is not known.
    const auto look = [&]() -> std::optional<Naming> {
        Statement known(db, "SELECT name, bound FROM databases WHERE account=? AND database_id=?");
        if (!known.text(1, account).text(2, databaseId).step())
            return std::nullopt;
        return naming(known.textAt(0), known.integerAt(1) != 0, name, binding);
    };
    // Most requests name a database that is known under that name: no write needed.
    std::optional<Naming> result = look();
    if (result == Naming::Renames) {
        Transaction transaction(db);
        result = look();  // again, now that no other writer can rename it meanwhile
        if (result == Naming::Renames) {
            Statement update(db,
                             "UPDATE databases SET name=?, bound=? WHERE account=? AND "
                             "database_id=?");
            update.text(1, name)
                .integer(2, binding ? 1 : 0)
                .text(3, account)
                .text(4, databaseId)
                .step();
            transaction.commit();
            return Registration::Ok;
        }
    }
    if (!result)
        return Registration::Unknown;
    return *result == Naming::Same ? Registration::Ok : Registration::NameMismatch;
}

namespace {

// An open blob of a row's "data", closed when it goes.
class Blob {
  public:
    Blob(sqlite3* db, const char* table, int64_t rowid, bool write) : db_(db) {
        if (sqlite3_blob_open(db, "main", table, "data", rowid, write ? 1 : 0, &blob_) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Blob() { sqlite3_blob_close(blob_); }
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    uint64_t size() const { return static_cast<uint64_t>(sqlite3_blob_bytes(blob_)); }
    void read(uint64_t at, char* into, size_t size) {
        if (sqlite3_blob_read(blob_, into, static_cast<int>(size), static_cast<int>(at)) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    void write(uint64_t at, std::string_view bytes) {
        if (sqlite3_blob_write(blob_, bytes.data(), static_cast<int>(bytes.size()),
                               static_cast<int>(at)) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

  private:
    sqlite3* db_;
    sqlite3_blob* blob_ = nullptr;
};

}  // namespace

Changes SqliteSyncStore::changesSince(const std::string& account, const std::string& databaseId,
                                      std::optional<int64_t> since,
                                      const std::vector<uint64_t>& held, bool withSnapshot,
                                      const Page& page, bool pieces,
                                      std::optional<Resume> resume) {
    Connection db(*this);
    // The counter and the files are seen as of one moment, so that the number handed back covers
    // exactly what was named. The page is chosen from the lengths alone (SQLite finds them
    // without the content); the content is read as the answer goes.
    ReadTransaction read(db);
    Changes changes;
    Statement counter(db, "SELECT last FROM counter WHERE id = 1");
    changes.timestamp = counter.step() ? counter.integerAt(0) : 0;

    uint64_t bytes = 0;
    bool full = false;  // a file larger than the page took it alone
    // Adds a file while the page has room for it; false when it has none.
    const auto add = [&](uint64_t stamp, int64_t row, uint64_t size) {
        const bool first = changes.files.empty();
        if (full || (!first && (changes.files.size() >= page.files || size > page.bytes - bytes)))
            return false;
        FileRef file{stamp, row, size, 0, size};
        if (first && size > page.bytes) {
            full = true;
            if (pieces) {
                if (resume && resume->row == row && resume->at < size)
                    file.from = resume->at;
                file.length = std::min(page.bytes, size - file.from);
                changes.piece = true;
                changes.more = true;
            }
        }
        changes.files.push_back(file);
        bytes += file.length;
        return true;
    };
    // A reader from before the parts let go needs the snapshot that holds them.
    int64_t pruned = -1;
    {
        Statement book(db, "SELECT pruned FROM databases WHERE account=? AND database_id=?");
        if (book.text(1, account).text(2, databaseId).step())
            pruned = book.integerAt(0);
    }
    const bool behind = pruned >= 0 && (!since || *since < pruned);
    if (withSnapshot || behind) {
        Statement newest(db,
                         "SELECT id, length(data) FROM snapshots WHERE account=? AND "
                         "database_id=? AND holds>=? ORDER BY seq DESC LIMIT 1");
        newest.text(1, account).text(2, databaseId).integer(3, behind ? pruned : -1);
        if (newest.step())
            add(0, newest.integerAt(0), static_cast<uint64_t>(newest.integerAt(1)));
    }
    Statement list(db,
                   "SELECT rowid, stamp, seq, length(data) FROM parts WHERE account=? AND "
                   "database_id=? AND seq>? ORDER BY seq");
    list.text(1, account).text(2, databaseId).integer(3, since.value_or(-1));
    std::optional<int64_t> passed;  // the number of the last part taken or left out
    while (list.step()) {
        const auto stamp = static_cast<uint64_t>(list.integerAt(1));
        const int64_t seq = list.integerAt(2);
        if (!std::binary_search(held.begin(), held.end(), stamp) &&
            !add(stamp, list.integerAt(0), static_cast<uint64_t>(list.integerAt(3)))) {
            // The next page begins just before this part: past a snapshot that stands for the
            // parts let go, never before them again.
            changes.more = true;
            changes.timestamp = passed ? *passed : seq - 1;
            break;
        }
        passed = seq;
    }
    return changes;
}

// Reads an answer's files in turns within one read transaction, and each file through one
// blob handle, which keeps its place in the file's chain of pages: a large file read from its
// start for each turn would cost the square of its size. The transaction is let go after a
// second, or when the answer waits for a slow connection, so that the log is not held long.
class SqliteSyncStore::Reader : public FileReader {
  public:
    Reader(SqliteSyncStore& store, std::string account, std::string databaseId)
        : db_(store), account_(std::move(account)), databaseId_(std::move(databaseId)) {}
    ~Reader() override {
        copyCheck_.reset();
        partCheck_.reset();
        pause();
    }

    bool read(const std::vector<Span>& spans) override {
        if (open_ && std::chrono::steady_clock::now() - began_ > kLongestRead)
            pause();
        try {
            if (!open_) {
                db_.exec("BEGIN");
                open_ = true;
                began_ = std::chrono::steady_clock::now();
            }
            for (const Span& span : spans) {
                if (span.size == 0)
                    continue;
                if (!place(span.file) || span.at + span.size > span.file.size ||
                    sqlite3_blob_read(blob_, span.into, static_cast<int>(span.size),
                                      static_cast<int>(span.at)) != SQLITE_OK) {
                    pause();
                    return false;
                }
            }
            return true;
        } catch (const std::runtime_error&) {
            pause();
            return false;
        }
    }

    void pause() override {
        sqlite3_blob_close(blob_);
        blob_ = nullptr;
        if (open_)
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        open_ = false;
    }

  private:
    static constexpr auto kLongestRead = std::chrono::seconds(1);

    // Opens the file's blob, unless it is open: checked first to be still the file named, for a
    // row a snapshot let go may since have been taken by another file, of another book.
    bool place(const FileRef& file) {
        const bool copy = file.stamp == 0;
        if (blob_ && copy == copy_ && file.row == row_)
            return true;
        std::unique_ptr<Statement>& check = copy ? copyCheck_ : partCheck_;
        if (!check)
            check = std::make_unique<Statement>(
                db_, copy ? "SELECT length(data), 0 FROM snapshots WHERE id=? AND account=? AND "
                            "database_id=?"
                          : "SELECT length(data), stamp FROM parts WHERE rowid=? AND account=? "
                            "AND database_id=?");
        check->reset();
        check->integer(1, file.row).text(2, account_).text(3, databaseId_);
        const bool same = check->step() &&
                          static_cast<uint64_t>(check->integerAt(0)) == file.size &&
                          static_cast<uint64_t>(check->integerAt(1)) == file.stamp;
        check->reset();
        if (!same)
            return false;
        // Another row of the same table: the handle moves to it, without compiling anew.
        const bool moved =
            blob_ && copy == copy_ && sqlite3_blob_reopen(blob_, file.row) == SQLITE_OK;
        if (!moved) {
            sqlite3_blob_close(blob_);
            blob_ = nullptr;
            if (sqlite3_blob_open(db_, "main", copy ? "snapshots" : "parts", "data", file.row, 0,
                                  &blob_) != SQLITE_OK) {
                sqlite3_blob_close(blob_);
                blob_ = nullptr;
                return false;
            }
        }
        copy_ = copy;
        row_ = file.row;
        return true;
    }

    Connection db_;
    const std::string account_, databaseId_;
    std::unique_ptr<Statement> copyCheck_, partCheck_;  // prepared once
    bool open_ = false;
    std::chrono::steady_clock::time_point began_;
    sqlite3_blob* blob_ = nullptr;
    bool copy_ = false;
    int64_t row_ = 0;
};

std::unique_ptr<FileReader> SqliteSyncStore::reader(const std::string& account,
                                                    const std::string& databaseId) {
    return std::make_unique<Reader>(*this, account, databaseId);
}

namespace {

enum class Inserted { New, Held, Clash };

// Pieces in which a file from a source is compared and written.
constexpr size_t kPiece = 1 << 20;

// Calls `each(at, piece)` for the file's content a piece at a time, as its source gives it;
// false as soon as `each` is.
template <typename Each>
bool forEachPiece(const StoredFile& file, Each each) {
    std::string piece(static_cast<size_t>(std::min<uint64_t>(kPiece, file.size)), '\0');
    for (uint64_t at = 0; at < file.size;) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(kPiece, file.size - at));
        if (!file.source->read(file.offset + at, piece.data(), size))
            throw std::runtime_error("cannot read an upload");
        if (!each(at, std::string_view(piece.data(), size)))
            return false;
        at += size;
    }
    return true;
}

// Binds a file's content: from a source, as zeros of its size that writeContent() then fills, so
// that neither SQLite nor the caller holds it whole.
void bindContent(sqlite3_stmt* stmt, int i, const StoredFile& file) {
    if (file.source) {
        if (file.size > uint64_t{std::numeric_limits<int>::max()})
            throw std::runtime_error("a file too large to store");
        sqlite3_bind_zeroblob64(stmt, i, file.size);
        return;
    }
    sqlite3_bind_blob64(stmt, i, file.content().data(), file.content().size(), SQLITE_STATIC);
}

void writeContent(sqlite3* db, const char* table, int64_t rowid, const StoredFile& file) {
    if (!file.source || file.size == 0)
        return;
    Blob blob(db, table, rowid, true);
    forEachPiece(file, [&](uint64_t at, std::string_view piece) {
        blob.write(at, piece);
        return true;
    });
}

// Keeps a change part under its stamp. A part sent again is held already; another part under the
// same stamp (made by another computer in the same millisecond) is a clash, so that its sender
// renames it rather than lose it.
Inserted insertPart(sqlite3* db, const std::string& account, const std::string& databaseId,
                    const StoredFile& file, int64_t seq) {
    const auto prepare = [db](const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        return std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>(stmt, sqlite3_finalize);
    };
    const auto bindKey = [&](sqlite3_stmt* stmt) {
        sqlite3_bind_text(stmt, 1, account.data(), static_cast<int>(account.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, databaseId.data(), static_cast<int>(databaseId.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 3, static_cast<int64_t>(file.stamp));
    };
    // The part held is compared a piece at a time, as it lies in the file.
    auto held = prepare("SELECT rowid FROM parts WHERE account=? AND database_id=? AND stamp=?");
    bindKey(held.get());
    const int found = sqlite3_step(held.get());
    if (found == SQLITE_ROW) {
        Blob blob(db, "parts", sqlite3_column_int64(held.get(), 0), false);
        if (blob.size() != file.length())
            return Inserted::Clash;
        std::string mine;
        const auto same = [&](uint64_t at, std::string_view piece) {
            mine.resize(piece.size());
            blob.read(at, mine.data(), piece.size());
            return std::string_view(mine) == piece;
        };
        if (file.source)
            return forEachPiece(file, same) ? Inserted::Held : Inserted::Clash;
        for (uint64_t at = 0; at < file.length(); at += kPiece) {
            if (!same(at, file.content().substr(at, kPiece)))
                return Inserted::Clash;
        }
        return Inserted::Held;
    }
    if (found != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    auto insert =
        prepare("INSERT INTO parts(account, database_id, stamp, seq, data) VALUES(?, ?, ?, ?, ?)");
    bindKey(insert.get());
    sqlite3_bind_int64(insert.get(), 4, seq);
    bindContent(insert.get(), 5, file);
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    writeContent(db, "parts", sqlite3_last_insert_rowid(db), file);
    return Inserted::New;
}

}  // namespace

SqliteSyncStore::Statement& SqliteSyncStore::Statement::content(int i, const StoredFile& file) {
    bindContent(stmt_, i, file);
    return *this;
}

Stored SqliteSyncStore::store(const std::string& account, const std::string& databaseId,
                              const std::string& name, bool binding,
                              const std::vector<StoredFile>& files, const BookLimits& limits) {
    if (files.empty())
        return Stored::Ok;
    Connection db(*this);
    Transaction transaction(db);
    uint64_t heldBytes = 0, heldParts = 0;
    {
        Statement book(db, "SELECT bytes, parts FROM databases WHERE account=? AND database_id=?");
        if (book.text(1, account).text(2, databaseId).step()) {
            heldBytes = static_cast<uint64_t>(book.integerAt(0));
            heldParts = static_cast<uint64_t>(book.integerAt(1));
        } else {
            // Books that hold nothing (named by an earlier server at a mere synchronisation, or
            // emptied by the keeper) take up no room.
            Statement count(db, "SELECT count(*) FROM databases WHERE account=? AND bytes > 0");
            count.text(1, account).step();
            if (static_cast<uint64_t>(count.integerAt(0)) >= limits.books)
                return Stored::OverAccountBooks;
            Statement insert(db,
                             "INSERT INTO databases(account, database_id, name, bound) "
                             "VALUES(?, ?, ?, ?)");
            insert.text(1, account).text(2, databaseId).text(3, name).integer(4, binding ? 1 : 0);
            insert.step();
        }
    }
    // What a snapshot holds can only be what had been stored before it came, and it lets go
    // only what every computer that synchronised the book lately was handed: a computer that is
    // behind keeps the parts it has not received, whatever the snapshot is.
    int64_t everyComputerHolds = 0;
    if (std::any_of(files.begin(), files.end(), [](const StoredFile& file) {
            return file.stamp == 0 && file.holds >= 0;
        })) {
        Statement counter(db, "SELECT last FROM counter WHERE id = 1");
        everyComputerHolds = counter.step() ? counter.integerAt(0) : 0;
        Statement marks(db,
                        "SELECT min(upto) FROM handed WHERE account=? AND database_id=? AND "
                        "synced>=?");
        marks.text(1, account).text(2, databaseId).integer(3, markedSince()).step();
        if (!marks.nullAt(0))
            everyComputerHolds = std::min(everyComputerHolds, marks.integerAt(0));
    }
    uint64_t addedBytes = 0, addedParts = 0;
    std::optional<int64_t> added;  // the new snapshot's id
    int64_t holds = -1;
    std::vector<uint64_t> clashes;
    for (const StoredFile& file : files) {
        const int64_t seq = takeNumber(db, nowMs());
        if (file.stamp != 0) {
            const Inserted inserted = insertPart(db, account, databaseId, file, seq);
            if (inserted == Inserted::Clash)
                clashes.push_back(file.stamp);
            if (inserted == Inserted::New) {
                addedBytes += file.length();
                ++addedParts;
            }
            continue;
        }
        const int64_t fileHolds = std::min(file.holds, everyComputerHolds);
        Statement insert(db,
                         "INSERT OR IGNORE INTO snapshots(id, account, database_id, seq, data, "
                         "holds) VALUES(?, ?, ?, ?, ?, ?)");
        do {
            added = randomId();
            insert.reset();
            insert.integer(1, *added).text(2, account).text(3, databaseId).integer(4, seq);
            insert.content(5, file).integer(6, std::max<int64_t>(fileHolds, -1)).step();
        } while (sqlite3_changes(db) == 0);
        writeContent(db, "snapshots", *added, file);
        holds = std::max(holds, fileHolds);
        addedBytes += file.length();
    }
    // Nothing of an upload with a clash is stored (the transaction rolls back).
    if (!clashes.empty())
        throw PartClash(std::move(clashes));

    // What goes, before the limits are checked: the parts a new snapshot holds...
    uint64_t prunedBytes = 0, prunedParts = 0;
    if (added && holds >= 0) {
        Statement measure(db,
                          "SELECT coalesce(sum(length(data)), 0), count(*) FROM parts WHERE "
                          "account=? AND database_id=? AND seq<=?");
        measure.text(1, account).text(2, databaseId).integer(3, holds).step();
        prunedBytes += static_cast<uint64_t>(measure.integerAt(0));
        prunedParts += static_cast<uint64_t>(measure.integerAt(1));
        measure.reset();
        Statement erase(db, "DELETE FROM parts WHERE account=? AND database_id=? AND seq<=?");
        erase.text(1, account).text(2, databaseId).integer(3, holds).step();
        Statement mark(db,
                       "UPDATE databases SET pruned=max(pruned, ?) WHERE account=? AND "
                       "database_id=?");
        mark.integer(1, holds).text(2, account).text(3, databaseId).step();
    }
    // ...then the older snapshots: beyond the count kept, and while the book is over its bytes,
    // the oldest first. The newest stays, and so does the one a reader from before the parts let
    // go is sent.
    uint64_t bytes = heldBytes + addedBytes - std::min(prunedBytes, heldBytes + addedBytes);
    if (added) {
        std::optional<int64_t> standsFor;
        {
            Statement cover(db,
                            "SELECT s.id FROM snapshots s JOIN databases d ON "
                            "d.account=s.account AND d.database_id=s.database_id WHERE "
                            "s.account=? AND s.database_id=? AND d.pruned>=0 AND "
                            "s.holds>=d.pruned ORDER BY s.seq DESC LIMIT 1");
            if (cover.text(1, account).text(2, databaseId).step())
                standsFor = cover.integerAt(0);
        }
        struct Copy {
            int64_t id;
            uint64_t size;
        };
        std::vector<Copy> copies;  // newest first
        {
            Statement all(db,
                          "SELECT id, length(data) FROM snapshots WHERE account=? AND "
                          "database_id=? ORDER BY seq DESC");
            all.text(1, account).text(2, databaseId);
            while (all.step())
                copies.push_back({all.integerAt(0), static_cast<uint64_t>(all.integerAt(1))});
        }
        const size_t kept = std::max<size_t>(limits.snapshots, 1);
        Statement erase(db, "DELETE FROM snapshots WHERE id=?");
        size_t left = copies.size();
        for (size_t i = copies.size(); i-- > 1;) {
            if (copies[i].id == standsFor)
                continue;
            if (left <= kept && bytes <= limits.bytes)
                break;
            erase.reset();
            erase.integer(1, copies[i].id).step();
            bytes -= std::min(copies[i].size, bytes);
            --left;
        }
    }
    const uint64_t parts = heldParts + addedParts - std::min(prunedParts, heldParts + addedParts);
    if (addedBytes > 0 && bytes > limits.bytes)
        return Stored::OverBookBytes;
    if (addedParts > 0 && parts > limits.parts)
        return Stored::OverBookParts;
    Statement totals(db, "UPDATE databases SET bytes=?, parts=? WHERE account=? AND database_id=?");
    totals.integer(1, static_cast<int64_t>(bytes)).integer(2, static_cast<int64_t>(parts));
    totals.text(3, account).text(4, databaseId).step();
    transaction.commit();
    return Stored::Ok;
}

int64_t SqliteSyncStore::markedSince() const {
    const int64_t idle = settings_.tokenIdleLimit.count();
    return idle > 0 ? nowSeconds() - idle : 0;
}

void SqliteSyncStore::noteHanded(const std::string& account, const std::string& token,
                                 const std::string& client, const std::string& databaseId,
                                 int64_t timestamp) {
    const std::string hash = sha256Hex(token);
    const int64_t now = nowSeconds();
    Connection db(*this);
    bool legacy = false;
    {
        // Most synchronisations of a computer that is in step write nothing.
        Statement mark(db,
                       "SELECT (SELECT upto FROM handed WHERE account=?1 AND database_id=?2 AND "
                       "token_hash=?3 AND client=?4), (SELECT synced FROM handed WHERE "
                       "account=?1 AND database_id=?2 AND token_hash=?3 AND client=?4), EXISTS "
                       "(SELECT 1 FROM handed WHERE account=?1 AND database_id=?2 AND "
                       "token_hash=?3 AND client=?5)");
        mark.text(1, account).text(2, databaseId).text(3, hash).text(4, client);
        mark.text(5, kAllComputersOfToken).step();
        legacy = mark.integerAt(2) != 0;
        if (!mark.nullAt(0) && mark.integerAt(0) >= timestamp &&
            now - mark.integerAt(1) < kMarkGrainSeconds && !legacy)
            return;
    }
    // A mark lost to a power cut only lets a full copy hold less, or another hold a day more:
    // it is not worth a wait for the disk at every synchronisation.
    int64_t level = 2;
    {
        Statement current(db, "PRAGMA synchronous");
        if (current.step())
            level = current.integerAt(0);
    }
    db.exec("PRAGMA synchronous=NORMAL");
    struct Restore {
        Connection& db;
        int64_t level;
        ~Restore() {
            const std::string back = "PRAGMA synchronous=" + std::to_string(level);
            sqlite3_exec(db, back.c_str(), nullptr, nullptr, nullptr);
        }
    } restore{db, level};
    Transaction transaction(db);
    // Only for a token of the account and a book it has; a new computer only while the token
    // marks fewer than its limit.
    Statement mark(db,
                   "INSERT INTO handed(account, database_id, token_hash, client, upto, synced) "
                   "SELECT ?1, ?2, ?3, ?4, ?5, ?6 WHERE EXISTS (SELECT 1 FROM tokens WHERE "
                   "token_hash=?3 AND account=?1) AND EXISTS (SELECT 1 FROM databases WHERE "
                   "account=?1 AND database_id=?2) AND (EXISTS (SELECT 1 FROM handed WHERE "
                   "account=?1 AND database_id=?2 AND token_hash=?3 AND client=?4) OR (SELECT "
                   "count(*) FROM handed WHERE account=?1 AND database_id=?2 AND token_hash=?3) "
                   "< ?7) ON CONFLICT DO UPDATE SET upto=max(upto, excluded.upto), "
                   "synced=excluded.synced");
    mark.text(1, account).text(2, databaseId).text(3, hash).text(4, client);
    mark.integer(5, timestamp).integer(6, now).integer(7, kMarksPerToken).step();
    if (legacy && sqlite3_changes(db) > 0) {
        // The token's computers as a whole, as an earlier server marked them, are now marked
        // each.
        Statement all(db,
                      "DELETE FROM handed WHERE account=? AND database_id=? AND token_hash=? AND "
                      "client=?");
        all.text(1, account).text(2, databaseId).text(3, hash).text(4, kAllComputersOfToken);
        all.step();
    }
    transaction.commit();
}

int64_t SqliteSyncStore::handed(const std::string& account, const std::string& token,
                                const std::string& databaseId) {
    Connection db(*this);
    Statement find(db,
                   "SELECT max(upto) FROM handed WHERE account=? AND database_id=? AND "
                   "token_hash=?");
    if (!find.text(1, account).text(2, databaseId).text(3, sha256Hex(token)).step() ||
        find.nullAt(0))
        return -1;
    return find.integerAt(0);
}

std::optional<BookTotals> SqliteSyncStore::totals(const std::string& account,
                                                  const std::string& databaseId) {
    Connection db(*this);
    Statement book(db, "SELECT bytes, parts FROM databases WHERE account=? AND database_id=?");
    if (!book.text(1, account).text(2, databaseId).step())
        return std::nullopt;
    return BookTotals{static_cast<uint64_t>(book.integerAt(0)),
                      static_cast<size_t>(book.integerAt(1))};
}

BookTotals SqliteSyncStore::lettable(const std::string& account, const std::string& databaseId) {
    Connection db(*this);
    // A book in use holds few parts every computer received: a copy let the others go.
    Statement parts(db,
                    "SELECT count(*), coalesce(sum(length(data)), 0) FROM parts WHERE "
                    "account=?1 AND database_id=?2 AND seq<=coalesce((SELECT min(upto) FROM "
                    "handed WHERE account=?1 AND database_id=?2 AND synced>=?3), "
                    "(SELECT last FROM counter WHERE id=1))");
    parts.text(1, account).text(2, databaseId).integer(3, markedSince()).step();
    return BookTotals{static_cast<uint64_t>(parts.integerAt(1)),
                      static_cast<size_t>(parts.integerAt(0))};
}

std::vector<DatabaseListing> SqliteSyncStore::list(const std::string& account) {
    Connection db(*this);
    std::vector<DatabaseListing> listing;
    Statement databases(db,
                        "SELECT database_id, name FROM databases WHERE account=? "
                        "ORDER BY name, database_id");
    databases.text(1, account);
    while (databases.step()) {
        DatabaseListing entry;
        entry.databaseId = databases.textAt(0);
        entry.name = databases.textAt(1);
        Statement versions(db,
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

std::optional<FileRef> SqliteSyncStore::snapshotFile(const std::string& account,
                                                     const std::string& databaseId,
                                                     int64_t versionId) {
    Connection db(*this);
    Statement find(db,
                   "SELECT length(data) FROM snapshots WHERE account=? AND database_id=? AND id=?");
    if (!find.text(1, account).text(2, databaseId).integer(3, versionId).step())
        return std::nullopt;
    const auto size = static_cast<uint64_t>(find.integerAt(0));
    return FileRef{0, versionId, size, 0, size};
}

std::optional<std::string> SqliteSyncStore::snapshot(const std::string& account,
                                                     const std::string& databaseId,
                                                     int64_t versionId) {
    const std::optional<FileRef> file = snapshotFile(account, databaseId, versionId);
    if (!file)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(file->size), '\0');
    if (!read(account, databaseId, {{*file, 0, bytes.size(), bytes.data()}}))
        return std::nullopt;
    return bytes;
}

bool SqliteSyncStore::remove(const std::string& account, const std::string& databaseId) {
    Connection db(*this);
    Transaction transaction(db);
    Statement erase(db, "DELETE FROM databases WHERE account=? AND database_id=?");
    erase.text(1, account).text(2, databaseId).step();
    if (sqlite3_changes(db) != 1)
        return false;
    for (const char* sql : {"DELETE FROM parts WHERE account=? AND database_id=?",
                            "DELETE FROM snapshots WHERE account=? AND database_id=?",
                            "DELETE FROM handed WHERE account=? AND database_id=?"}) {
        Statement more(db, sql);
        more.text(1, account).text(2, databaseId).step();
    }
    transaction.commit();
    return true;
}

std::optional<std::vector<BookParts>> SqliteSyncStore::parts(const std::string& account) {
    Connection db(*this);
    ReadTransaction read(db);  // the books and their parts as of one moment
    {
        Statement find(db, "SELECT 1 FROM accounts WHERE name=?");
        if (!find.text(1, account).step())
            return std::nullopt;
    }
    std::vector<BookParts> books;
    Statement databases(db,
                        "SELECT database_id, name, bytes, (SELECT count(*) FROM snapshots s "
                        "WHERE s.account=d.account AND s.database_id=d.database_id) "
                        "FROM databases d WHERE account=? ORDER BY name, database_id");
    databases.text(1, account);
    Statement parts(db,
                    "SELECT stamp, length(data), seq FROM parts WHERE account=? AND "
                    "database_id=? ORDER BY seq");
    while (databases.step()) {
        BookParts book;
        book.databaseId = databases.textAt(0);
        book.name = databases.textAt(1);
        book.bytes = static_cast<uint64_t>(databases.integerAt(2));
        book.snapshots = static_cast<size_t>(databases.integerAt(3));
        parts.reset();
        parts.text(1, account).text(2, book.databaseId);
        while (parts.step()) {
            book.parts.push_back({parts.integerAt(0), static_cast<uint64_t>(parts.integerAt(1)),
                                  parts.integerAt(2)});
        }
        books.push_back(std::move(book));
    }
    return books;
}

std::optional<size_t> SqliteSyncStore::removeParts(const std::string& account,
                                                   const std::string& databaseId,
                                                   const std::vector<StampRange>& stamps) {
    Connection db(*this);
    Transaction transaction(db);
    {
        Statement book(db, "SELECT 1 FROM databases WHERE account=? AND database_id=?");
        if (!book.text(1, account).text(2, databaseId).step())
            return std::nullopt;
    }
    const char* const where =
        " FROM parts WHERE account=? AND database_id=? AND stamp BETWEEN ? AND ?";
    Statement measure(
        db, (std::string("SELECT coalesce(sum(length(data)), 0), count(*)") + where).c_str());
    Statement erase(db, (std::string("DELETE") + where).c_str());
    int64_t bytes = 0, count = 0;
    for (const StampRange& range : stamps) {
        for (Statement* statement : {&measure, &erase}) {
            statement->reset();
            statement->text(1, account).text(2, databaseId).integer(3, range.first);
            statement->integer(4, range.last);
        }
        measure.step();
        bytes += measure.integerAt(0);
        count += measure.integerAt(1);
        measure.reset();
        erase.step();
    }
    Statement totals(db,
                     "UPDATE databases SET bytes=max(bytes-?, 0), parts=max(parts-?, 0) "
                     "WHERE account=? AND database_id=?");
    totals.integer(1, bytes).integer(2, count).text(3, account).text(4, databaseId).step();
    transaction.commit();
    return static_cast<size_t>(count);
}

bool SqliteSyncStore::storeTranslation(const std::string& sender, const std::string& language,
                                       const std::string& window, int64_t id,
                                       const std::string& pairsJson, size_t limit) {
    Connection db(*this);
    Transaction transaction(db);
    Statement count(db, "SELECT count(*) FROM translations WHERE address=?");
    count.text(1, sender).step();
    if (static_cast<size_t>(count.integerAt(0)) >= limit)
        return false;
    Statement insert(db,
                     "INSERT INTO translations(language, window, sender, pairs, address) "
                     "VALUES(?, ?, ?, ?, ?)");
    insert.text(1, language).text(2, window).integer(3, id).text(4, pairsJson).text(5, sender);
    insert.step();
    transaction.commit();
    return true;
}

size_t SqliteSyncStore::translationCount() {
    Connection db(*this);
    Statement count(db, "SELECT COUNT(*) FROM translations");
    return count.step() ? static_cast<size_t>(count.integerAt(0)) : 0;
}

}  // namespace moxelserver
