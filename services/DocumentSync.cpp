#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>

#include "AppSettings.h"
#include "Document.h"
#include "FileStream.h"
#include "Log.h"
#include "MainCopyWriter.h"
#include "SetAside.h"
#include "SyncParts.h"
#include "WriteFailure.h"
#include "base/Checksums.h"
#include "format/AtomicFile.h"
#include "format/InputFile.h"
#include "format/SyncFile.h"
#include "kit/AtomicWrite.h"
#include "kit/RegularFile.h"

namespace {

const QString kMain = QStringLiteral("main");
const QString kUpload = QStringLiteral("upload/");
const QString kWaiting = QStringLiteral("waiting/");

// How many later names a new part tries when the one it was meant for is taken meanwhile.
constexpr int kNameTries = 1000;

QString created(const QString& folder) {
    QDir().mkpath(folder);
    return folder;
}

// The time of a part: the number after the first "."; 0 when it is none.
int64_t partTime(const QString& name) {
    bool ok = false;
    const int64_t time = name.section(u'.', 1).toLongLong(&ok);
    return ok ? time : 0;
}

// What writes killed before their rename left behind; a younger one may belong to a write of
// another window still running.
void removeStaleTemporaries(const QString& folder) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (SyncParts::IsStaleTemporary(file, now) && QFile::remove(file.filePath()))
            Utils::Log(QStringLiteral("remove stale temporary file: ") + file.fileName());
    }
}

// Whether this is the thread of the application's windows, which a whole copy of a large book
// would hold too long.
bool onWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The name of the sync folder of the book at `path`.
QString syncFolderName(const QString& path) {
    const QByteArray name = path.toUtf8();
    return QString::number(
        moxel::crc64(std::string_view(name.constData(), static_cast<size_t>(name.size()))));
}

// Where a file of the book at `book` is set aside: the folder `kind` of the book's sync folder,
// not made here. A file that lies in that sync folder (as those an open and a synchronisation
// merge do) names it, so that a flood of parts reads no settings and makes no folder for each.
QString asideFolder(const QString& file, const QString& book, const QString& kind) {
    const QString folder = file.left(file.lastIndexOf(u'/') + 1);
    const QString own = u'/' + syncFolderName(book) + u'/';
    return (folder.endsWith(own) ? folder : AppSettings::GetCacheFolder() + own.mid(1)) + kind;
}

}  // namespace

QString TDocument::syncFolderOf(const QString& path) {
    return created(AppSettings::GetCacheFolder() + syncFolderName(path) + u'/');
}

QString TDocument::GetSyncFolder() const {
    return syncFolderOf(FileName);
}

QString TDocument::GetUploadFolder() const {
    return created(GetSyncFolder() + kUpload);
}

QString TDocument::GetWaitingFolder() const {
    return created(GetSyncFolder() + kWaiting);
}

QStringList TDocument::ListSyncParts() const {
    const QString prefix = QString::number(static_cast<int64_t>(stamp)) + u'.';
    QStringList parts;
    for (const QString& name : QDir(GetSyncFolder()).entryList({prefix + u'*'}, QDir::Files)) {
        if (SyncParts::PartTime(name, static_cast<int64_t>(stamp)))
            parts << name;
    }
    std::stable_sort(parts.begin(), parts.end(),
                     [](const QString& a, const QString& b) { return partTime(a) > partTime(b); });
    return parts;
}

void TDocument::ImportSyncData() {
    const QString folder = GetSyncFolder();
    removeStaleTemporaries(folder);
    removeStaleTemporaries(GetUploadFolder());
    mainRefused_ = false;
    ImportMainSnapshot(folder + kMain);
    for (const QString& part : ListSyncParts()) ImportPart(folder + part);
}

bool TDocument::holdsThisDatabase(const QString& path) const {
    moxel::format::FileHeader header;
    return ReadFileHeader(path, header) == moxel::DbResult::Ok && header.stamp == stamp;
}

moxel::DbResult TDocument::ExportSyncData() {
    return exportSyncData(false);
}

TDocument::SyncPart TDocument::WriteSyncPart() {
    return writeSyncPart(false);
}

bool TDocument::SyncExportIsLarge() const {
    return storage->pendingChanges().size() >= kManyChanges || mainDue(GetSyncFolder()) ||
           ListSyncParts().size() >= kCompactionTrigger;
}

bool TDocument::mainDue(const QString& folder) const {
    return !mainCopy_->running() && (mainRefused_ || !holdsThisDatabase(folder + kMain));
}

void TDocument::writeMain(const QString& folder, const QStringList& replaced) {
    auto write = [this, folder, replaced, writer = snapshotWriter()] {
        const moxel::DbResult result =
            writeWhole(folder + kMain, [&writer](std::ostream& out) { return writer(out).code(); });
        Utils::Log(QStringLiteral("save result: ") + QString::number(static_cast<int>(result)));
        // A compaction that failed keeps the "main" there was, and its parts.
        if (replaced.isEmpty())
            mainRefused_ = result != moxel::DbResult::Ok;
        if (result != moxel::DbResult::Ok)
            return;
        for (const QString& name : replaced) {
            QFile::remove(folder + name);
            Utils::Log(QStringLiteral("remove backup file: ") + name);
        }
    };
    if (onWindowThread())
        mainCopy_->start(storage, std::move(write));
    else
        write();
}

moxel::DbResult TDocument::exportSyncData(bool mainWithBook) {
    return FinishSyncExport(writeSyncPart(mainWithBook));
}

TDocument::SyncPart TDocument::writeSyncPart(bool mainWithBook) {
    const QString folder = GetSyncFolder();
    const QStringList parts = ListSyncParts();
    // A "main" of another database (the file at this path was replaced) must not stand in for
    // this one when the file has to be rebuilt.
    if (mainDue(folder)) {
        if (mainWithBook) {
            mainWithBook_ = true;
        } else {
            mainWithBook_ = false;
            writeMain(folder, {});
        }
    }
    // One whole copy at a time: a compaction due meanwhile comes with the next part.
    if (parts.size() >= kCompactionTrigger && !mainCopy_->running())
        compact(folder, parts);

    SyncPart part;
    const std::vector<moxel::Storage::BlockPtr> pending = storage->pendingChanges();
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    part.result = writeSyncFile(out);
    if (part.result != moxel::DbResult::Ok)
        return part;
    const QByteArray bytes = QByteArray::fromStdString(out.str());
    part.name = placeNewPart(parts, bytes);
    if (part.name.isEmpty()) {
        // Changes whose part was not written go into the next one.
        storage->requeuePendingChanges(pending);
        part.result = moxel::DbResult::WriteFailed;
        return part;
    }
    const auto sync = settings->getSyncSettings();
    // Linked to an account (whose token this computer keeps), or to a server of its own.
    part.linked = !(sync->account.empty() && sync->token.empty() && sync->server.empty());
    part.autoSync = part.linked && sync->autoSync;
    // The bytes as written, not as the folder holds them now: whatever else writes there, the
    // upload sends this computer's part. Under a hidden name and renamed, so that an upload
    // running meanwhile never takes a half-copied part.
    if (part.linked)
        kit::writeFileAtomic(GetUploadFolder() + part.name, bytes);
    return part;
}

moxel::DbResult TDocument::FinishSyncExport(const SyncPart& part) {
    if (part.result != moxel::DbResult::Ok) {
        Utils::Log(QStringLiteral("export sync data error: ") +
                   QString::number(static_cast<int>(part.result)));
        return part.result;
    }
    if (PartPlaced)
        PartPlaced(part.name);
    if (!part.linked)
        return part.result;
    Utils::Log(QStringLiteral("export sync data: ") + part.name + QStringLiteral(" 0"));
    if (part.autoSync && StartUpload)
        StartUpload(*this);
    return part.result;
}

QString TDocument::placeNewPart(const QStringList& parts, const QByteArray& bytes) {
    const QString folder = GetSyncFolder();
    QString name = nextPartName(parts);
    for (int tries = 0; tries < kNameTries; ++tries) {
        bool taken = false;
        int systemError = 0;
        const QByteArray file = QFile::encodeName(folder + name);
        const moxel::format::Status written = moxel::format::writeNewFileAtomically(
            std::filesystem::path(file.toStdString()),
            std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), taken,
            &systemError);
        if (!written.ok()) {
            // Why, for the window that reports the failed save.
            WriteFailure::Note(systemError);
            return QString();
        }
        if (!taken)
            return name;
        // Another computer's part arrived under this name meanwhile, or another window of this
        // book exported one.
        name = nextPartName(QStringList{name});
    }
    return QString();
}

// The parts to drop are merged first (a no-op for changes the book holds already), so that the
// new "main" carries everything they carry; they are deleted only once that "main" is on disk.
// A part that cannot be read, or that no key of the book signed, was set aside by its
// merge; one that could not be opened is kept for the next try.
void TDocument::compact(const QString& folder, const QStringList& parts) {
    QStringList merged;
    for (qsizetype i = kPartsKept; i < parts.size(); ++i) {
        const moxel::DbResult result = ImportPart(folder + parts[i]);
        if (result == moxel::DbResult::Ok) {
            merged << parts[i];
        } else if (QFileInfo::exists(folder + parts[i])) {
            Utils::Log(QStringLiteral("keep backup file that could not be opened: ") + parts[i]);
        }
    }
    writeMain(folder, merged);
}

// Now, or just after the newest listed part when the clock says otherwise: a part written in
// the same millisecond as another must not replace it.
QString TDocument::nextPartName(const QStringList& parts) const {
    int64_t time = static_cast<int64_t>(nowStamp());
    if (!parts.isEmpty() && partTime(parts.front()) < std::numeric_limits<int64_t>::max()) {
        time = std::max(time, partTime(parts.front()) + 1);
    }
    return QString::number(static_cast<int64_t>(stamp)) + u'.' + QString::number(time);
}

void TDocument::setAside(const QString& path) {
    // The move makes the folder when it is not there.
    SetAside::Move(path, asideFolder(path, FileName, kWaiting), static_cast<int64_t>(nowStamp()),
                   QString());
}

TDocument::Waiting TDocument::WaitingFiles() const {
    const SetAside::Waiting counted = SetAside::Count(GetWaitingFolder());
    Waiting waiting;
    waiting.parts = counted.parts;
    waiting.copies = counted.copies;
    waiting.writers = counted.writers;
    return waiting;
}

int TDocument::TakeInWaiting() {
    const QString folder = GetWaitingFolder();
    QStringList taken;
    // One undoable import for all of them, as what one synchronisation brings.
    moxel::Storage::MergeUndo undo;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        moxel::format::InputFile file;
        if (!file.open(std::filesystem::path(QFile::encodeName(folder + name).toStdString())).ok())
            continue;
        const moxel::MergeResult result = takeIn(file.stream(), &undo);
        Utils::Log(
            QStringLiteral("take in: ") + name + u' ' +
            QString::number(static_cast<int>(result.code)) +
            (result.refused > 0 ? QStringLiteral(" (%1 refused)").arg(result.refused) : QString()));
        if (result == moxel::DbResult::Ok)
            taken << name;
    }
    if (taken.isEmpty())
        return 0;
    // What they brought lasts in "main" before they go: the next open replays it from there.
    // Without that "main" they stay, and taking them in again merges nothing twice.
    mainRefused_ = SaveSnapshot(GetSyncFolder() + kMain) != moxel::DbResult::Ok;
    if (!mainRefused_) {
        for (const QString& name : taken) QFile::remove(folder + name);
    }
    return static_cast<int>(taken.size());
}
