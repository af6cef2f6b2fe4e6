#pragma once

// The open database as the user interface sees it: one database file on disk, read and written
// whole, with its sync folder beside the program's settings, and the formatting of money,
// numbers and dates that every window uses. Main thread only, but for the steps that say which
// thread may run them.
//
// Sync folder: <cache folder>/<C>/ where C is the unsigned decimal CRC-64 of the UTF-8 of the
// document's whole absolute path. It holds
//   main       a full database file of this database
//   <I>.<T>    one sync-changes file (a part) per export: I the database's identity stamp, T the
//              export time in UTC milliseconds, both signed decimal; a larger T is newer
//   upload/    copies of parts waiting for the cloud upload
//   waiting/   parts and full copies of this database that no key of the book signed (no
//              signature, or one no key it holds for the writer checks), set aside for an
//              administrator to look at and take in; never deleted by the program
// Files whose name starts with "." are temporary and never listed.

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "accounts/Currencies.h"
#include "book/DataBase.h"

class MainCopyWriter;

class TDocument : public moxel::DataBase {
  public:
    // The parts listed before an export from which on "main" is rewritten, and how many of the
    // newest survive that compaction.
    static constexpr int kCompactionTrigger = 110;
    static constexpr int kPartsKept = 55;

    TDocument();
    ~TDocument() override;

    // The document's file, absolute; empty for a new database until it was saved under a name.
    QString FileName;
    // When quotes were last asked for in this run, in seconds since 1970 (0: not yet). The
    // book keeps the time of the last download that brought quotes; a request that failed or
    // brought nothing leaves the book unchanged, and this keeps it from being repeated at once.
    int64_t quotesAskedAt = 0;

    // A new database from a template file (a non-database file gives the default new one).
    moxel::DbResult New(const QString& templatePath);
    // Loads a database file. A file that is no database or whose body is damaged is rebuilt from
    // the "main" of its sync folder (only one of the same database where the file still tells
    // which), then the folder's parts are applied. `progress`, when given, follows the reading
    // of the file in thousandths. May run on a worker thread while no other thread uses this
    // document.
    moxel::DbResult Open(const QString& path, std::atomic<int>* progress = nullptr);
    // Writes the pending changes as a part, then the whole book over FileName. A file that now
    // holds another database, a version this program cannot write over, or a damaged body, or
    // that is read-only, is left alone and its code returned. When the part cannot be written
    // the book is not written either: the save fails with the part's code and the changes stay
    // pending for the next one. BeginSave, then WriteBook.
    moxel::DbResult Save();
    // The first step of Save, on the main thread: checks that the file may be replaced, stores
    // the view state and writes the pending changes as a part.
    moxel::DbResult BeginSave();
    // The second step: the whole book streamed into a temporary file that replaces FileName.
    // May run on a worker thread while the main thread only reads the books (it holds the
    // store's read lock).
    moxel::DbResult WriteBook();
    // Whether the books hold changes, made here or merged, that the file was not written with
    // since it was last opened or saved (also a converted older file not yet replaced).
    bool HasUnsavedChanges() const;
    // Whether the file at FileName is no longer the one this document last read or wrote: its
    // identity, size or modification time differ (another writer replaced it), or it is gone.
    bool FileChangedOnDisk() const;
    // Merges the file at FileName when FileChangedOnDisk, so that what another window or
    // computer wrote there survives the next save; Ok when there was nothing to merge. May run
    // on a worker thread while the main thread leaves the books alone (the merge takes the
    // store's write lock for its changes).
    moxel::DbResult MergeOwnFile();
    // How many changes the store has taken since the document was opened (made here or merged).
    uint64_t ChangeCount() const;
    // Whether the store took a change of an entry of a kind not `ignored` after ChangeCount was
    // `mark`. Any thread.
    bool ChangedSince(uint64_t mark, const std::vector<moxel::EntryTypeCode>& ignored = {}) const;
    // Raised when a view may show what the book does not hold (a change the book refused after
    // the view showed it): every view builds again at the next notification.
    uint64_t ViewsRevision() const { return viewsRevision_; }
    void MarkViewsStale() { ++viewsRevision_; }
    // Writes the whole book to a file; the old file stays as it was when this fails.
    moxel::DbResult SaveTo(const QString& path);
    // Writes a full copy of the book for the sync folder or the cloud, signed by the logged-in
    // user (DataBase::writeSnapshot).
    moxel::DbResult SaveSnapshot(const QString& path);
    // Merges a full copy ("main") of the same database, or a part, from the sync folder (newer
    // versions win), read once as it comes. With `undo`, what the file brings can be undone, as
    // one action with the other files merged with it (what a synchronisation received). One that
    // no key of the book signed (InvalidPassword) is set aside into the waiting folder.
    moxel::DbResult ImportMainSnapshot(const QString& path,
                                       moxel::Storage::MergeUndo* undo = nullptr);
    moxel::DbResult ImportPart(const QString& path, moxel::Storage::MergeUndo* undo = nullptr);
    // Writes the pending changes as a sync-changes file; NothingToExport when there are none.
    // Changes whose file could not be written stay pending.
    moxel::DbResult ExportPart(const QString& path);
    // Merges another database file whose administrator's password is `password`, as the
    // logged-in user's own change held to their rights (DataBase::importDatabase), read as Open
    // reads a book. `progress`, when given, follows the reading in thousandths. The caller sends
    // what it brought on (ExportSyncData, or WriteSyncPart and FinishSyncExport). May run on a
    // worker thread while no other thread changes the books.
    moxel::MergeResult ImportFile(const QString& path, const QString& password,
                                  std::atomic<int>* progress = nullptr);

    // The amount in the currency's decimals, rounded half away from zero, in the user's number
    // format; the symbol before it, or after it where the currency says so.
    QString FormatMoney(double amount, int64_t currencyId,
                        moxel::Currencies::Symbol showSymbol) const;
    QString FormatAccountMoney(double amount, int64_t accountId,
                               moxel::Currencies::Symbol showSymbol) const;
    QString FormatNumber(double number, int leastDecimals, int greatestDecimals) const;
    QString FormatDate(moxel::DayTime day) const;
    // Names from the top-level category down to the category, joined by the separator; empty for
    // 0 or an unknown id.
    QString GetCategoryPath(int64_t categoryId, const QString& separator) const;

    // --- the sync folder ---
    QString GetSyncFolder() const;
    QString GetUploadFolder() const;
    // This database's parts, newest first (a name whose time is no number counts as time 0).
    QStringList ListSyncParts() const;
    // Merges "main" and then every part of the folder.
    void ImportSyncData();
    // What writes this book's "main" on a thread of its own: who puts another "main" in the
    // sync folder (a synchronisation's download) waits for it first, so that the copy written
    // here never lands over the one that came. Kept beyond the document's life by who holds it.
    std::shared_ptr<MainCopyWriter> MainCopy() const { return mainCopy_; }
    // After every change: writes the pending changes as a new part (and "main" where it is
    // missing or belongs to another database), compacts the folder at kCompactionTrigger parts
    // and hands the part to the upload when the database is linked to an account. The part's
    // code: when it is not Ok (nor NothingToExport), the changes stay pending for the next.
    moxel::DbResult ExportSyncData();
    // ExportSyncData in two steps, for changes too many to encode and write on the window's
    // thread. WriteSyncPart does the writing: "main" where it is due, the compaction, the part
    // and its copy for the upload; when the part cannot be written its changes go back to the
    // pending ones. It may run on a worker thread while no other thread changes the books (as
    // under BookWork). FinishSyncExport then, on the main thread: the log line, PartPlaced and
    // the upload's start; it returns what ExportSyncData would have.
    struct SyncPart {
        moxel::DbResult result = moxel::DbResult::NothingToExport;
        QString name;           // the part placed; empty when none was
        bool linked = false;    // the book is linked: the part was copied for the upload
        bool autoSync = false;  // and the upload starts at once
    };
    SyncPart WriteSyncPart();
    // Whether the next export writes much: at least kManyChanges pending changes, or a whole
    // copy of the book ("main" missing or refused, or a compaction due).
    static constexpr size_t kManyChanges = 2000;
    bool SyncExportIsLarge() const;
    moxel::DbResult FinishSyncExport(const SyncPart& part);

    // Starts the cloud upload of the upload folder for a document; set by the cloud client.
    static std::function<void(TDocument&)> StartUpload;
    // Called by ExportSyncData (FinishSyncExport) on the main thread with the name of a new part
    // once it is in the sync folder and before the upload starts; tests interleave other writers
    // of the folder there.
    static std::function<void(const QString& name)> PartPlaced;

    // --- what waits for an administrator ---
    QString GetWaitingFolder() const;
    struct Waiting {
        int parts = 0;   // change parts
        int copies = 0;  // full copies ("main")
        // The users the parts name as the writer of their first change, each once, in the
        // order met; 0 is the program itself.
        std::vector<int64_t> writers;
        int count() const { return parts + copies; }
    };
    // What the waiting folder holds, read from no more of each file than its first change.
    Waiting WaitingFiles() const;
    // Merges every file that waits as an administrator who looked at them takes them in
    // (DataBase::takeIn: one signed by a key the book holds by now as any signed file, else under
    // the writer check alone), as one undoable import. "main" is then written anew with what they
    // brought, and only then are they removed. How many were taken in.
    int TakeInWaiting();

  private:
    class ChangeWatch;
    // What identifies the file's version on disk without reading it.
    struct FileSeen {
        bool exists = false;
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
        bool operator==(const FileSeen&) const = default;
    };
    static FileSeen fileSeenAt(const QString& path);
    // Counts the store's changes from now on (a load replaces the store).
    void watchChanges();
    // The whole book through a temporary file that replaces `path`.
    moxel::DbResult writeWhole(const QString& path,
                               const std::function<moxel::DbResult(std::ostream&)>& write);
    static QString syncFolderOf(const QString& path);
    // Ok when Save may replace the file at FileName, else why not.
    moxel::DbResult checkOwnFile();
    // The file at FileName is still the older-format original this book was converted from.
    bool fileIsConvertedOriginal() const;
    bool holdsThisDatabase(const QString& path) const;
    // ExportSyncData; with `mainWithBook` a "main" that is due is left to the save's WriteBook,
    // which writes it on the save's worker before the book: a whole copy of a large book takes
    // the window's thread too long.
    moxel::DbResult exportSyncData(bool mainWithBook);
    SyncPart writeSyncPart(bool mainWithBook);
    void compact(const QString& folder, const QStringList& parts);
    // Whether an export writes "main": it is missing, of another database or refused, and none
    // is being written.
    bool mainDue(const QString& folder) const;
    // Writes "main" anew and then removes the parts it `replaced`: on a thread of its own when
    // asked on the window's thread (a change's export), which a whole copy of a large book would
    // hold too long; at once elsewhere (a worker already, or no window). The part of the change
    // that found it due is placed meanwhile: until "main" is written the folder holds what it
    // held before plus that part, which is what an open needs beside the book's file.
    void writeMain(const QString& folder, const QStringList& replaced);
    QString nextPartName(const QStringList& parts) const;
    // Puts a part that was just written, `bytes`, under a name of its own in the sync folder:
    // the next free one from nextPartName on, never over another file. The name; empty when it
    // could not be written.
    QString placeNewPart(const QStringList& parts, const QByteArray& bytes);
    // Moves a file that no key of the book signed into the waiting folder.
    void setAside(const QString& path);

    // The file at FileName held a damaged body when last read: it is never written over, so that
    // what is left of it can still be rescued.
    bool fileDamaged_ = false;
    // The sync folder's "main" could not be merged: the next export writes it anew.
    std::atomic<bool> mainRefused_{false};
    // The save under way writes "main" before the book.
    std::atomic<bool> mainWithBook_{false};
    std::shared_ptr<ChangeWatch> changes_;
    // "main" written on a thread of its own; waited for before another whole copy is written, an
    // open, and by the destructor (a close, the exit).
    std::shared_ptr<MainCopyWriter> mainCopy_;
    // ChangeCount when the file was last read or written whole, and when the save under way
    // began.
    uint64_t savedChangeCount_ = 0;
    uint64_t savingChangeCount_ = 0;
    uint64_t viewsRevision_ = 0;
    FileSeen fileSeen_;
};
