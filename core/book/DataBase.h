#pragma once

// One open set of books: the entry store, the twelve collections registered on it, the identity
// of the database (stamp and creation day), the reporting period of the logged-in user and the
// formatter through which the model presents values. Reads and writes the database file and the
// sync-changes files through the format layer (DatabaseFile.h and SyncFile.h lay them out).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/TimeInterval.h"
#include "format/Parallelism.h"
#include "format/Status.h"
#include "store/Settings.h"
#include "store/Storage.h"

namespace moxel {

class Accounts;
class Budgets;
class Categories;
class Currencies;
class Import;
class Loans;
class Reports;
class Scheduler;
class SigningKey;
class Splits;
class TemplateTransaction;
class Transactions;
class User;
class Users;

// What reading another copy's changes did: the result code and how many versions of the file
// were turned away because their writer is no user of these books, lacks the rights for that
// change or is not the one who signed the file (the rest of the file is merged).
struct MergeResult {
    MergeResult() = default;
    // Implicit: a code alone is a whole result where nothing was read.
    MergeResult(DbResult result) : code(result) {}
    DbResult code = DbResult::Ok;
    size_t refused = 0;
    // What an import left out for want of the importing user's rights, each version as it would
    // have been stored.
    std::vector<Storage::BlockPtr> leftOut;
    // The code alone, for callers that only ask whether the file was taken.
    operator DbResult() const { return code; }
};

class DataBase {
  public:
    explicit DataBase(std::shared_ptr<Settings::IFormatter> formatter);
    virtual ~DataBase();
    DataBase(const DataBase&) = delete;
    DataBase& operator=(const DataBase&) = delete;

    // A new empty store with all twelve collections; isOpen false, stamp and createdDay 0.
    void createStorage();

    static std::vector<std::shared_ptr<TemplateTransaction>> listTemplates(const Storage& store);
    static std::vector<std::shared_ptr<User>> listUsers(const Storage& store);
    // UTC milliseconds since 1970-01-01.
    static uint64_t nowStamp();

    // --- the database file ---
    // Every file operation has a stream form and a path form with the same results; the path
    // form adds CannotOpen for a file it cannot open (the open books then stay as they were), and
    // replaces a file it writes whole (see AtomicFile.h). Why the last of them returned what it
    // did, and where: lastStatus().

    // Reads a database file from the start of the stream; a file of the older format (version
    // 440) is converted (Converter.h). A damaged body is refused (DamagedBody) and leaves an
    // empty, closed database, never part of the books.
    DbResult load(std::istream& in);
    DbResult load(const std::filesystem::path& path);
    // Makes a new database, from a template database file when the stream holds one.
    DbResult open(std::istream& in, uint8_t firstDayOfWeek, const std::string& administratorName,
                  const std::string& caption1, const std::string& caption2);
    DbResult open(const std::filesystem::path& path, uint8_t firstDayOfWeek,
                  const std::string& administratorName, const std::string& caption1,
                  const std::string& caption2);
    // Writes the database file at the stream's position; WriteFailed when the stream failed.
    // The path form first keeps the original of a file of the older format beside it
    // (LegacyBackup.h): BackupFailed, and the file left as it was, when it cannot.
    DbResult save(std::ostream& out);
    DbResult save(const std::filesystem::path& path);
    // The two steps of save(out). The logged-in user's view state (period, row order, view
    // flags) goes into its stored record where it changed: a change of the store. Then the file
    // is written from the stored versions as they were at one moment, taken under the store's
    // read lock and deflated without it: it may run on a worker thread while the thread that
    // owns the model goes on changing the book, which never waits for the deflating.
    void storeViewState();
    DbResult writeDatabase(std::ostream& out);

    // --- sync-changes files and merging ---
    // Every part and full copy this copy writes is signed by the logged-in user's key
    // (SignedTrailer.h), which the user's login opened (checkLogin, setCurrentUser); without one
    // (nobody logged in, or a login that never showed the password) it goes out unsigned.
    //
    // A file is taken only from the user it names as its signer, and only when the key this book
    // holds for that user checks the signature (for a user without a password who has none yet,
    // the key that any copy works out alike). Then each version is held to its writer's rights:
    // a part brings only its signer's versions and what the program writes unasked; a full copy
    // also other writers' versions, where both they and the signer could make them. A file that
    // no key of the book checks is refused whole (InvalidPassword, the reason in lastStatus()),
    // unless it brings nothing the book does not hold already: then it is Ok and merges nothing.
    //
    // A file is read once, as it comes: the signature is checked while the body is read, and
    // nothing of a file is merged before it checked. A file whose body is damaged or gives one
    // version key to two entries is refused whole (DamagedBody). A version whose writer may not
    // make it here is left out and counted. With `undo`, what the file brings can be undone,
    // together with the other files merged with the same MergeUndo
    // (Storage::MergeOptions::undo).

    // NothingToExport when no change is pending. The pending changes are forgotten only once
    // they were written.
    DbResult writeSyncFile(std::ostream& out);
    DbResult writeSyncFile(const std::filesystem::path& path);
    MergeResult readSyncFile(std::istream& in, Storage::MergeUndo* undo = nullptr);
    MergeResult readSyncFile(const std::filesystem::path& path, Storage::MergeUndo* undo = nullptr);
    // A full copy of these books for the sync folder and the cloud (their "main"): the database
    // file, signed as a part is. The book at one moment, as writeDatabase writes it.
    DbResult writeSnapshot(std::ostream& out);
    // writeSnapshot apart from this object, for another thread: the store, the signing key and
    // the header as they are now are kept by what is returned, so that whatever this object does
    // meanwhile (another login, another store) leaves it alone. It notes no outcome
    // (lastStatus). A walk of the store that gives way (format/GiveWay.h) throws GaveWay before
    // anything is written.
    std::function<format::Status(std::ostream&)> snapshotWriter() const;
    // Merges a full copy of these books (a "main" of the sync folder or from the cloud).
    MergeResult importSnapshot(std::istream& in, Storage::MergeUndo* undo = nullptr);
    MergeResult importSnapshot(const std::filesystem::path& path,
                               Storage::MergeUndo* undo = nullptr);
    // Merges the book's own file as another window or program wrote it: a copy of the book
    // itself, taken as opening it is taken, without a signature, under the writer check.
    MergeResult importBookFile(std::istream& in);
    // The user named as the writer of the first version in a part or full copy (from the start
    // of the input), read from no more of it than that version's header; nothing when it holds
    // none or does not read.
    static std::optional<int64_t> firstWriter(std::istream& in);
    // Merges the books of another database file whose administrator's password is `password`,
    // as the logged-in user's own change: each version taken becomes that user's, held to the
    // user's rights like an edit, stored as a change of this copy (sent on to the others) in one
    // undoable action. What the user may not do is left out and handed back (leftOut). Its
    // users and its database and sync settings are not taken over. A user without the import
    // right, or a read-only login, is refused (AccessDenied) before the file is read.
    MergeResult importDatabase(std::istream& in, std::string_view password);
    MergeResult importDatabase(const std::filesystem::path& path, std::string_view password);
    // Merges a part or full copy (from the start of the input) that no key checked when it came,
    // as an administrator who looked at it takes it in: signed by a key the book holds now, as
    // any signed file; else under the writer check alone, without the changes of users it names
    // as the administrator's or the program's.
    MergeResult takeIn(std::istream& in, Storage::MergeUndo* undo = nullptr);

    // The outcome of the last file operation: its result code with the reason and, for damaged
    // bytes, where ("damaged body (-7): the body ends at byte 40,212 inside a Block of ...").
    const format::Status& lastStatus() const { return lastStatus_; }

    // --- the logged-in user and the rights queries ---
    // The password check of a login: on a match the user's signing key is opened with the
    // password, for setCurrentUser to take up. A user who has no key, or one the password does not
    // open, gets one (SigningKey::derive), stored as the user's own change. Main thread.
    bool checkLogin(int64_t id, std::string_view typed);
    // Logs the user in; its key is the one checkLogin opened for that user, or for a user without
    // a password, the one the empty password opens (made first when the user has none).
    bool setCurrentUser(int64_t id);
    // The logged-in user's own new password: it seals the key the user signs with anew.
    void changePassword(std::string_view password, std::string_view hint);
    // Sets the password of `user`, a copy its caller then stores: the logged-in user's own seals
    // the key the user signs with anew, anybody else's (a new user, or one the administrator
    // gives a password) comes with a new key. False, and nothing changed, when the hash or the
    // seal could not be made.
    bool setPassword(User& user, std::string_view plain) const;
    // The id of the user whose key signs what this copy writes; nullopt when none does.
    std::optional<int64_t> signer() const;
    bool isSaveDenied(const Storage::Entry& entry) const;
    bool isPermissionsDenied(int64_t permissionId) const;
    bool isAccessDenied(int64_t permissionId) const;
    bool isEditDenied(int64_t permissionId) const;
    bool canCreate(int64_t permissionId) const;

    std::shared_ptr<Settings::IFormatter> formatter;
    uint64_t stamp = 0;
    uint32_t createdDay = 0;
    bool isOpen = false;
    // The last load converted a file of the older format (version 440): the file on disk is
    // still the original until the first save keeps it under a backup name and replaces it.
    bool convertedFromOlderFormat = false;
    std::shared_ptr<Storage> storage;
    TimeInterval interval;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<Users> users;
    std::shared_ptr<Currencies> currencies;
    std::shared_ptr<Accounts> accounts;
    std::shared_ptr<Categories> categories;
    std::shared_ptr<Splits> splits;
    std::shared_ptr<Transactions> transactions;
    std::shared_ptr<Loans> loans;
    std::shared_ptr<Budgets> budgets;
    std::shared_ptr<Reports> reports;
    std::shared_ptr<Import> importer;
    std::shared_ptr<Scheduler> scheduler;
    // When reading and writing files spreads over several threads; every new store takes it.
    format::Parallelism parallelism;

  private:
    void buildDefaults();
    void moveTemplateToPresent();
    // A new book's users get keys of their own (a template's would be every book's made from
    // it): one sealed under no password, or for a user with a password, one at the next login.
    void renewKeys();
    // Header and compressed pending changes; the pending list is left as it is.
    format::Status encodeSyncFile(std::ostream& out) const;
    // What a file of these books must be for the signature check, and how it is read.
    enum class FileKind { kPart, kSnapshot };
    MergeResult readSigned(std::istream& in, FileKind kind, Storage::MergeUndo* undo);
    // Takes the field that once held a key every copy of the book shared out of the database
    // settings among the Blocks, which go on without it.
    static void dropSharedKey(format::BlockList& blocks);
    // Writes a file through the logged-in user's signature and appends its trailer; unsigned
    // without a key.
    format::Status writeSigned(std::ostream& out,
                               const std::function<format::Status(std::ostream&)>& write) const;
    // The key that checks what `signer` signs, as this book holds it (or works it out, for a
    // user without a password who has none yet); empty when none does. `workedOut` tells which.
    std::string keyOf(int64_t signer, bool& workedOut) const;
    // The merge of a file whose signature `signer`'s key checked.
    Storage::MergeOptions signedBy(int64_t signer, FileKind kind, const std::string& workedOut,
                                   Storage::MergeUndo* undo) const;
    // What the program writes unasked, which a version naming writer 0 may bring.
    Storage::ProgramWrote programWrites() const;
    // The user's key as `password` opens it; a user who has none, or one the password does not
    // open, gets one, stored as the user's own change. Nothing when none could be made.
    std::unique_ptr<SigningKey> openKey(int64_t id, std::string_view password);
    // The bytes left in the input from its position; 0 when it cannot tell.
    static uint64_t bytesLeft(std::istream& in);
    // Reads the file's header and Blocks: a part or a full copy of these books.
    format::Status readFileBlocks(std::istream& in, FileKind kind, format::BlockList& blocks) const;
    std::shared_ptr<User> loggedInUser() const;
    // Notes the outcome of a file operation and returns its code.
    DbResult finish(format::Status status);
    // The path forms: `read` on the file opened, or CannotOpen; `write` into a temporary file
    // that replaces the file whole once it is complete.
    DbResult readFile(const std::filesystem::path& path,
                      const std::function<DbResult(std::istream&)>& read);
    DbResult writeFile(const std::filesystem::path& path,
                       const std::function<DbResult(std::ostream&)>& write);
    // Runs a step of reading (failure DamagedBody) or writing (WriteFailed); running out of memory
    // is its failure with a reason, not a crash.
    static format::Status guarded(DbResult failure, const std::function<format::Status()>& step);
    // Why a body is refused whose version key names versions of two entries.
    static format::Status keyOfTwoEntries();
    // Merges decoded Blocks into the store; `refused` counts the versions left out.
    format::Status mergeDecoded(std::span<const Storage::BlockPtr> blocks,
                                const Storage::MergeOptions& options, size_t& refused);
    // The path form of a merge, its count passed on beside the code.
    MergeResult mergeFile(const std::filesystem::path& path,
                          const std::function<MergeResult(std::istream&)>& merge);

    format::Status lastStatus_;
    // The logged-in user's key, and the key the last checkLogin opened, for its user.
    // Shared with a snapshot written on another thread (snapshotWriter), which keeps the key it
    // began with whatever login follows.
    std::shared_ptr<const SigningKey> signingKey_;
    int64_t signerId_ = 0;
    std::unique_ptr<SigningKey> openedKey_;
    int64_t openedFor_ = 0;
};

}  // namespace moxel
