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
class Splits;
class TemplateTransaction;
class Transactions;
class User;
class Users;

// What reading another copy's changes did: the result code and how many versions of the file
// were turned away because their writer is no user of these books or lacks the rights for that
// change (the rest of the file is merged).
struct MergeResult {
    DbResult code = DbResult::Ok;
    size_t refused = 0;
    // A book with a key took the file though it carries no checksum by the key (it carried the
    // key itself, as an earlier version wrote it, or brought nothing new): a copy of this book's
    // own is better written anew.
    bool withoutChecksum = false;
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
    // The book's secret key keys a checksum that every part and full copy this copy writes
    // carries (KeyedTrailer.h), so that the other copies can tell them from what anybody else
    // wrote. The key is kept in the book file alone: load takes it from there, writeDatabase puts
    // it back, and nothing else writes it or sets it (a part, a full copy or another database
    // that carries one is merged without it). A book from before the key gets one at its next
    // save (ensureSyncKey).
    //
    // With a key, a part or full copy that lacks a valid checksum by it is refused whole
    // (InvalidPassword, the reason in lastStatus()), unless it brings nothing the book does not
    // hold already: then it is Ok and merges nothing. One that carries the book's key among its
    // database settings, as an earlier version of this program wrote them, passes as vouched
    // for. A book without a key takes every file under the writer check alone.
    //
    // A file is read once, as it comes: the checksum is taken while the body is read, and
    // nothing of a file is merged before the checksum matched. A file whose body is damaged or
    // gives one version key to two entries is refused whole (DamagedBody). A version whose
    // writer may not make it here is left out and counted. With `undo`, what the file brings can
    // be undone, together with the other files merged with the same MergeUndo
    // (Storage::MergeOptions::undo).

    // NothingToExport when no change is pending. The pending changes are forgotten only once
    // they were written.
    DbResult writeSyncFile(std::ostream& out);
    DbResult writeSyncFile(const std::filesystem::path& path);
    MergeResult readSyncFile(std::istream& in, Storage::MergeUndo* undo = nullptr);
    MergeResult readSyncFile(const std::filesystem::path& path, Storage::MergeUndo* undo = nullptr);
    // Gives a book that has no secret key one (random, never shown); false when it had one or
    // the store is read-only. The key is kept from the next writeDatabase on.
    bool ensureSyncKey();
    bool hasSyncKey() const { return !syncKey_.empty(); }
    // A full copy of these books for the sync folder and the cloud (their "main"): the database
    // file without the key, with the checksum by it when the book has one. The book at one
    // moment, as writeDatabase writes it.
    DbResult writeSnapshot(std::ostream& out);
    // Merges a full copy of these books (a "main" of the sync folder or from the cloud).
    MergeResult importSnapshot(std::istream& in, Storage::MergeUndo* undo = nullptr);
    MergeResult importSnapshot(const std::filesystem::path& path,
                               Storage::MergeUndo* undo = nullptr);
    // Merges the book's own file as another window or program wrote it: a copy of the book
    // itself, taken as opening it is taken, without the key check. A book without a key takes
    // the file's key with it; one with a key keeps its own.
    MergeResult importBookFile(std::istream& in);
    // The user named as the writer of the first version in a part or full copy (from the start
    // of the input), read from no more of it than that version's header; nothing when it holds
    // none or does not read.
    static std::optional<int64_t> firstWriter(std::istream& in);
    // Merges the books of another database file whose administrator's password is `password`.
    // Its users and its database and sync settings are not taken over.
    // A user without the import right is refused (AccessDenied) before the file is read. With
    // `undo`, everything the file brings is one undoable step of the receiving's record.
    MergeResult importDatabase(std::istream& in, std::string_view password,
                               Storage::MergeUndo* undo = nullptr);
    MergeResult importDatabase(const std::filesystem::path& path, std::string_view password,
                               Storage::MergeUndo* undo = nullptr);
    // Merges a part or full copy (from the start of the input) that failed the key check, as an
    // administrator who looked at it takes it in: under the writer check alone.
    MergeResult takeIn(std::istream& in, Storage::MergeUndo* undo = nullptr);

    // The outcome of the last file operation: its result code with the reason and, for damaged
    // bytes, where ("damaged body (-7): the body ends at byte 40,212 inside a Block of ...").
    const format::Status& lastStatus() const { return lastStatus_; }

    // --- the logged-in user and the rights queries ---
    bool setCurrentUser(int64_t id);
    void changePassword(std::string_view password, std::string_view hint);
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
    // Header and compressed pending changes; the pending list is left as it is.
    format::Status encodeSyncFile(std::ostream& out) const;
    // What a file of these books must be for the key check, and how it is read.
    enum class FileKind { kPart, kSnapshot };
    MergeResult readVouched(std::istream& in, FileKind kind, Storage::MergeUndo* undo);
    // Takes the key field out of the database settings among the Blocks, which go on without it;
    // the key it held, if any.
    static std::string takeSyncKey(format::BlockList& blocks);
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
    // Empty in a book from before the key.
    std::string syncKey_;
};

}  // namespace moxel
