#pragma once

// The open database as the user interface sees it: one database file on disk, read and written
// whole, with its sync folder beside the program's settings, and the formatting of money,
// numbers and dates that every window uses. Main thread only.
//
// Sync folder: <cache folder>/<C>/ where C is the unsigned decimal CRC-64 of the UTF-8 of the
// document's whole absolute path. It holds
//   main       a full database file of this database
//   <I>.<T>    one sync-changes file (a part) per export: I the database's identity stamp, T the
//              export time in UTC milliseconds, both signed decimal; a larger T is newer
//   upload/    copies of parts waiting for the cloud upload
// Files whose name starts with "." are temporary and never listed.

#include <QString>
#include <QStringList>
#include <functional>

#include "accounts/Currencies.h"
#include "book/DataBase.h"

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

    // A new database from a template file (a non-database file gives the default new one).
    moxel::DbResult New(const QString& templatePath);
    // Loads a database file. A file that is no database or whose body is damaged is rebuilt from
    // the "main" of its sync folder (only one of the same database where the file still tells
    // which), then the folder's parts are applied.
    moxel::DbResult Open(const QString& path);
    // Writes the pending changes as a part, then the whole book over FileName. A file that now
    // holds another database, a version this program cannot write over, or a damaged body, or
    // that is read-only, is left alone and its code returned.
    moxel::DbResult Save();
    // Writes the whole book to a file; the old file stays as it was when this fails.
    moxel::DbResult SaveTo(const QString& path);
    // Merges a full database file of the same database (newer versions win). With `undo`, what
    // the file brings can be undone, as one action with the other files merged with it (what a
    // synchronisation received).
    moxel::DbResult ImportMainSnapshot(const QString& path,
                                       moxel::Storage::MergeUndo* undo = nullptr);
    moxel::DbResult ImportPart(const QString& path, moxel::Storage::MergeUndo* undo = nullptr);
    // Writes the pending changes as a sync-changes file; NothingToExport when there are none.
    // Changes whose file could not be written stay pending.
    moxel::DbResult ExportPart(const QString& path);
    // Merges another database file whose administrator's password is `password`.
    moxel::DbResult ImportFile(const QString& path, const QString& password);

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
    // After every change: writes the pending changes as a new part (and "main" where it is
    // missing or belongs to another database), compacts the folder at kCompactionTrigger parts
    // and hands the part to the upload when the database is linked to an account.
    void ExportSyncData();

    // Starts the cloud upload of the upload folder for a document; set by the cloud client.
    static std::function<void(TDocument&)> StartUpload;

  private:
    static QString syncFolderOf(const QString& path);
    // Ok when Save may replace the file at FileName, else why not.
    moxel::DbResult checkOwnFile();
    // The file at FileName is still the older-format original this book was converted from.
    bool fileIsConvertedOriginal() const;
    bool holdsThisDatabase(const QString& path) const;
    void compact(const QString& folder, const QStringList& parts);
    QString nextPartName(const QStringList& parts) const;

    // The file at FileName held a damaged body when last read: it is never written over, so that
    // what is left of it can still be rescued.
    bool fileDamaged_ = false;
    // The sync folder's "main" could not be merged: the next export writes it anew.
    bool mainRefused_ = false;
};
