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
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace moxelserver {

// Bytes kept elsewhere (an upload's body, spooled as it arrived), read a piece at a time as they
// are stored.
class ContentSource {
  public:
    virtual ~ContentSource() = default;
    // `size` bytes from `offset`; false when they cannot be read.
    virtual bool read(uint64_t offset, char* into, size_t size) const = 0;
};

struct StoredFile {
    uint64_t stamp = 0;  // 0: a snapshot ("main"), else a change part
    std::string bytes;
    // A snapshot: the number ("timestamp") its sender had received every part up to when it
    // wrote it, so that the parts stored up to there are in it; -1 when not known.
    int64_t holds = -1;
    // When set, the content instead of `bytes`: bytes the caller keeps alive (an upload's body),
    // so that they are not copied.
    std::optional<std::string_view> view{};
    // When set, the content instead of either: `size` bytes from `offset` of a source the
    // caller keeps alive, never held whole.
    const ContentSource* source = nullptr;
    uint64_t offset = 0, size = 0;

    // Of a file without a source.
    std::string_view content() const { return view ? *view : std::string_view(bytes); }
    uint64_t length() const { return source ? size : content().size(); }
};

// What a book holds now.
struct BookTotals {
    uint64_t bytes = 0;  // of its parts and snapshots
    size_t parts = 0;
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

// How much one answer to a synchronisation carries: files are added while both hold. A file
// larger than the whole page goes alone: in pieces of the page's bytes to a client that takes
// them, else whole.
struct Page {
    size_t files = std::numeric_limits<size_t>::max();
    uint64_t bytes = std::numeric_limits<uint64_t>::max();
};

// A file an answer names, or the piece of it that the answer carries: which of the book's files
// it is (its row, which also names it to a client that asks for the rest of it), and which of
// its bytes go.
struct FileRef {
    uint64_t stamp = 0;  // 0: a snapshot ("main"), else a change part
    int64_t row = 0;
    uint64_t size = 0;    // of the whole file
    uint64_t from = 0;    // the first byte carried
    uint64_t length = 0;  // the bytes carried: all of them unless the answer is a piece
};

// Where a client that holds the first `at` bytes of the file of `row` asks to go on.
struct Resume {
    int64_t row = 0;
    uint64_t at = 0;
};

struct Changes {
    // Where the next request begins: the counter as the read saw it, or, when the page was full,
    // the number of the last part it took, so that the next page follows on. Of a piece, where
    // the page after the whole file begins.
    int64_t timestamp = 0;
    bool more = false;  // parts after `timestamp` remain, or the rest of a piece
    std::vector<FileRef> files;
    bool piece = false;  // `files` is one piece of a file larger than the page
    uint64_t bytes() const {
        uint64_t total = 0;
        for (const FileRef& file : files) total += file.length;
        return total;
    }
};

// Bytes of a file an answer named, read into `into`.
struct Span {
    FileRef file;
    uint64_t at = 0;  // within the whole file
    size_t size = 0;
    char* into = nullptr;
};

// Reads the files an answer named as it goes out, a turn at a time: a file read in turns is read
// on from where the last turn ended, not sought from its start each time.
class FileReader {
  public:
    virtual ~FileReader() = default;
    // Reads the spans; false when a file is no longer the one named (a snapshot let it go since,
    // or the keeper removed it).
    virtual bool read(const std::vector<Span>& spans) = 0;
    // The answer waits for its connection a while: what the reader holds of the store (a read
    // of one moment, which keeps the store's log from being folded in) is let go meanwhile.
    virtual void pause() = 0;
};

// What one book, and one account's books, may hold.
struct BookLimits {
    uint64_t bytes = std::numeric_limits<uint64_t>::max();  // of a book's parts and snapshots
    size_t parts = std::numeric_limits<size_t>::max();      // parts of a book
    size_t books = std::numeric_limits<size_t>::max();      // books of an account
    // Snapshots of a book kept: the oldest go when a newer one is stored.
    size_t snapshots = std::numeric_limits<size_t>::max();
};

struct AccountSummary {
    std::string name;
    int tokens = 0;
    int64_t lastUsed = 0;  // seconds since 1970 of the newest token use, 0: never
    int databases = 0;
    int64_t bytes = 0;  // of all parts and snapshots
};

// A book's parts as the keeper sees them.
struct PartListing {
    int64_t stamp = 0;  // as the client names the part
    uint64_t size = 0;
    int64_t storedMs = 0;  // when the server stored it, ms since 1970
};
struct BookParts {
    std::string databaseId, name;
    uint64_t bytes = 0;  // of its parts and snapshots
    size_t snapshots = 0;
    std::vector<PartListing> parts;  // in the order stored
};
// The parts with stamps from `first` to `last`, both included.
struct StampRange {
    int64_t first = 0, last = 0;
};

// Unknown: the account has no database of that id; storing into it makes it known.
enum class Registration { Ok, NameMismatch, Unknown };
enum class Stored { Ok, OverBookBytes, OverBookParts, OverAccountBooks };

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
    // How many tokens were revoked; nothing for an unknown account.
    virtual std::optional<int> revokeTokens(const std::string& account) = 0;
    // The account with its tokens and databases; false when there is none.
    virtual bool removeAccount(const std::string& account) = 0;

    // Checks the name a request gives a known database. A binding name (the cloud file name a
    // client linked) must stay the same: a later different one is a mismatch; a name that does
    // not bind (the local file name) only names a database that has no binding name yet. Never
    // makes a database known: a request that only asks does not take up room.
    virtual Registration checkName(const std::string& account, const std::string& databaseId,
                                   const std::string& name, bool binding) = 0;
    // Parts stored after `since` (all when nothing is known) whose stamps are not in `held`
    // (sorted), in the order stored, with the newest snapshot first when `withSnapshot`: as many
    // as `page` takes. A reader from before the parts that a snapshot let go (or from nothing)
    // gets that snapshot first, whatever it asked. With `pieces`, a first file larger than the
    // page comes as a piece of the page's bytes, from where `resume` names when it names that
    // file. Names the files only: read() reads them.
    virtual Changes changesSince(const std::string& account, const std::string& databaseId,
                                 std::optional<int64_t> since, const std::vector<uint64_t>& held,
                                 bool withSnapshot, const Page& page, bool pieces = false,
                                 std::optional<Resume> resume = std::nullopt) = 0;
    // A reader of the book's files for one answer.
    virtual std::unique_ptr<FileReader> reader(const std::string& account,
                                               const std::string& databaseId) = 0;
    // Reads the spans at once.
    bool read(const std::string& account, const std::string& databaseId,
              const std::vector<Span>& spans) {
        return reader(account, databaseId)->read(spans);
    }
    // Keeps the files, all or none (a part already held with the same bytes is not stored twice),
    // making the database known under `name` when it is not yet (binding as for checkName).
    // Refused when that would take the book or the account past `limits`; a store that adds
    // nothing is never refused. A snapshot that says what it holds lets the parts it holds go;
    // older snapshots beyond the limit's count go, and older ones still while the book would be
    // over its bytes (never the one that stands for the parts let go): what goes is gone before
    // the limits are checked. Throws PartClash, storing nothing, for parts whose stamps are held
    // with other bytes.
    virtual Stored store(const std::string& account, const std::string& databaseId,
                         const std::string& name, bool binding,
                         const std::vector<StoredFile>& files, const BookLimits& limits) = 0;

    // Notes that a computer (`client`, as it names itself, under a token of the account) was
    // handed the book's parts up to `timestamp` (an answer to its synchronisation), unless it was
    // handed more already. Only of a book the account has: naming others takes up no room.
    virtual void noteHanded(const std::string& account, const std::string& token,
                            const std::string& client, const std::string& databaseId,
                            int64_t timestamp) = 0;
    // Up to where the computers of the token were handed the book's parts, the furthest of them;
    // -1 when none ever was. A full copy it sends can hold no more than that, whatever it says.
    // Besides, a snapshot lets go only what every computer that synchronised the book within the
    // idle limit of tokens was handed.
    virtual int64_t handed(const std::string& account, const std::string& token,
                           const std::string& databaseId) = 0;

    // Nothing for a book the account does not have.
    virtual std::optional<BookTotals> totals(const std::string& account,
                                             const std::string& databaseId) = 0;
    // The book's parts a new snapshot could let go: those every computer that synchronised the
    // book within the idle limit of tokens was handed.
    virtual BookTotals lettable(const std::string& account, const std::string& databaseId) = 0;

    virtual std::vector<DatabaseListing> list(const std::string& account) = 0;
    virtual std::optional<std::string> snapshot(const std::string& account,
                                                const std::string& databaseId,
                                                int64_t versionId) = 0;
    // The same as a file to read(); nothing when there is none.
    virtual std::optional<FileRef> snapshotFile(const std::string& account,
                                                const std::string& databaseId,
                                                int64_t versionId) = 0;
    // False when the account has no such database.
    virtual bool remove(const std::string& account, const std::string& databaseId) = 0;

    // The keeper's view of an account's parts, book by book; nothing for an unknown account.
    virtual std::optional<std::vector<BookParts>> parts(const std::string& account) = 0;
    // Removes the book's parts within the ranges: how many went; nothing when the account has
    // no such book.
    virtual std::optional<size_t> removeParts(const std::string& account,
                                              const std::string& databaseId,
                                              const std::vector<StampRange>& stamps) = 0;

    // False when the sender already left `limit` translations.
    virtual bool storeTranslation(const std::string& sender, const std::string& language,
                                  const std::string& window, int64_t id,
                                  const std::string& pairsJson, size_t limit) = 0;
    virtual size_t translationCount() = 0;
};

}  // namespace moxelserver
