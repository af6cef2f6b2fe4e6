#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>

#include "AppSettings.h"
#include "Document.h"
#include "FileStream.h"
#include "Log.h"
#include "SyncParts.h"
#include "base/Checksums.h"
#include "kit/AtomicWrite.h"
#include "kit/RegularFile.h"

namespace {

const QString kMain = QStringLiteral("main");
const QString kUpload = QStringLiteral("upload/");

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

// Copies under a hidden name and renames, so that an upload running meanwhile never takes a
// half-copied part.
void copyWhole(const QString& from, const QString& to) {
    QByteArray bytes;
    if (kit::readRegularFile(from, kit::kNoBound, bytes) == kit::FileRead::Ok)
        kit::writeFileAtomic(to, bytes);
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

}  // namespace

QString TDocument::syncFolderOf(const QString& path) {
    const QByteArray name = path.toUtf8();
    const uint64_t crc =
        moxel::crc64(std::string_view(name.constData(), static_cast<size_t>(name.size())));
    return created(AppSettings::GetCacheFolder() + QString::number(crc) + u'/');
}

QString TDocument::GetSyncFolder() const {
    return syncFolderOf(FileName);
}

QString TDocument::GetUploadFolder() const {
    return created(GetSyncFolder() + kUpload);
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
    const moxel::DbResult main = ImportMainSnapshot(folder + kMain);
    mainRefused_ = main != moxel::DbResult::Ok && main != moxel::DbResult::CannotOpen;
    for (const QString& part : ListSyncParts()) ImportPart(folder + part);
}

bool TDocument::holdsThisDatabase(const QString& path) const {
    moxel::format::FileHeader header;
    return ReadFileHeader(path, header) == moxel::DbResult::Ok && header.stamp == stamp;
}

moxel::DbResult TDocument::ExportSyncData() {
    const QString folder = GetSyncFolder();
    const QStringList parts = ListSyncParts();
    // A "main" of another database (the file at this path was replaced) must not stand in for
    // this one when the file has to be rebuilt.
    if (mainRefused_ || !holdsThisDatabase(folder + kMain)) {
        mainRefused_ = SaveTo(folder + kMain) != moxel::DbResult::Ok;
    }
    if (parts.size() >= kCompactionTrigger)
        compact(folder, parts);

    const QString name = nextPartName(parts);
    const moxel::DbResult result = ExportPart(folder + name);
    if (result != moxel::DbResult::Ok) {
        Utils::Log(QStringLiteral("export sync data error: ") +
                   QString::number(static_cast<int>(result)));
        return result;
    }
    const auto sync = settings->getSyncSettings();
    // Linked to an account (whose token this computer keeps), or to a server of its own.
    if (sync->account.empty() && sync->token.empty() && sync->server.empty())
        return result;
    Utils::Log(QStringLiteral("export sync data: ") + name + QStringLiteral(" 0"));
    copyWhole(folder + name, GetUploadFolder() + name);
    if (sync->autoSync && StartUpload)
        StartUpload(*this);
    return result;
}

// The parts to drop are merged first (a no-op for changes the book holds already), so that the
// new "main" carries everything they carry; they are deleted only once that "main" is on disk.
// A part that cannot be read is kept for a later look; one that no copy of this book wrote (it
// lacks the checksum by the book's key) goes.
void TDocument::compact(const QString& folder, const QStringList& parts) {
    QStringList merged;
    for (qsizetype i = kPartsKept; i < parts.size(); ++i) {
        const moxel::DbResult result = ImportPart(folder + parts[i]);
        if (result == moxel::DbResult::Ok || result == moxel::DbResult::InvalidPassword) {
            merged << parts[i];
        } else {
            Utils::Log(QStringLiteral("keep unreadable backup file: ") + parts[i]);
        }
    }
    if (SaveTo(folder + kMain) != moxel::DbResult::Ok)
        return;
    for (const QString& name : merged) {
        QFile::remove(folder + name);
        Utils::Log(QStringLiteral("remove backup file: ") + name);
    }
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
