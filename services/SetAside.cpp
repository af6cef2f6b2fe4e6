/*
 * Moves files out of a sync folder into one of their own, and later counts, compares with the book
 * or deletes what lies there. A folder and a file name are joined without a separator throughout,
 * so `folder` must end in a slash. Nothing is remembered between calls: each listing is made anew.
 */
#include "SetAside.h"

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "Log.h"
#include "book/DataBase.h"
#include "format/InputFile.h"
#include "format/SyncFile.h"
#include "kit/RegularFile.h"

namespace SetAside {

namespace {

const QString kMain = QStringLiteral("main");

std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

std::function<void()> Counted;

void Move(const QString& path, const QString& folder, int64_t now, const QString& label) {
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    // Full copies all arrive under one name, so the time tells them apart: "main" at 1700 becomes
    // "main.1700".
    const QString base = name == kMain ? kMain + u'.' + QString::number(now) : name;
    // Most often the name is free: one rename that never replaces a file, the folder made only
    // when it is not there yet. A flood of parts costs little more than their reading.
    const auto renamed = [&] {
        return ::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD,
                           QFile::encodeName(folder + base).constData(), RENAME_NOREPLACE) == 0;
    };
    // A missing folder gives ENOENT, and only then is it made and the rename tried again. A taken
    // name fails with EEXIST and goes on to the comparison below, as does any other failure.
    if (renamed() || (errno == ENOENT && QDir().mkpath(folder) && renamed())) {
        Utils::Log(QStringLiteral("set aside: ") + name + QStringLiteral(" as ") + base + label);
        return;
    }
    QDir().mkpath(folder);
    // Only a file of the same size is read to compare: a large file is moved, not read.
    const qint64 size = QFileInfo(path).size();
    std::optional<QByteArray> bytes;
    QString target = base;
    // Tries base, then base~2, base~3 and so on until a name is free. Each taken name of the same
    // size is compared on the way, so a file already kept under a numbered name is found too.
    for (int n = 2; QFileInfo::exists(folder + target); ++n) {
        if (!bytes && QFileInfo(folder + target).size() == size) {
            bytes.emplace();
            if (kit::readRegularFile(path, kit::kNoBound, *bytes) != kit::FileRead::Ok)
                return;
        }
        QByteArray held;
        if (bytes && QFileInfo(folder + target).size() == size &&
            kit::readRegularFile(folder + target, kit::kNoBound, held) == kit::FileRead::Ok &&
            held == *bytes) {
            QFile::remove(path);
            Utils::Log(QStringLiteral("set aside already: ") + name + label);
            return;
        }
        target = base + u'~' + QString::number(n);
    }
    // QFile::rename refuses an existing target, so a name taken since the loop is not overwritten;
    // the source then stays and nothing is logged.
    if (QFile::rename(path, folder + target))
        Utils::Log(QStringLiteral("set aside: ") + name + QStringLiteral(" as ") + target + label);
}

Waiting Count(const QString& folder) {
    Waiting waiting;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        moxel::format::InputFile file;
        if (!file.open(localPath(folder + name)).ok())
            continue;
        const std::string_view kind = moxel::format::SyncHeader::kMagic;
        std::string magic(kind.size(), '\0');
        file.stream().read(magic.data(), static_cast<std::streamsize>(magic.size()));
        // A file shorter than the magic sets the eof and fail bits, which would make the seek
        // fail; firstWriter needs the stream at its beginning.
        file.stream().clear();
        file.stream().seekg(0);
        if (magic != kind) {
            ++waiting.copies;
            continue;
        }
        // Counted even when no writer can be read from it; then only the list of writers lacks it.
        ++waiting.parts;
        if (const std::optional<int64_t> writer = moxel::DataBase::firstWriter(file.stream());
            writer && std::find(waiting.writers.begin(), waiting.writers.end(), *writer) ==
                          waiting.writers.end())
            waiting.writers.push_back(*writer);
    }
    if (Counted)
        Counted();
    return waiting;
}

std::vector<moxel::PeopleChange> PeopleChanges(const moxel::DataBase& book, const QString& folder) {
    std::vector<moxel::PeopleChange> changes;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        moxel::format::InputFile file;
        if (!file.open(localPath(folder + name)).ok())
            continue;
        for (moxel::PeopleChange& change : moxel::peopleChanges(book, file.stream()))
            changes.push_back(std::move(change));
    }
    return changes;
}

int Discard(const QString& folder) {
    int discarded = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        // A file that cannot be removed stays and is not counted.
        if (QFile::remove(folder + name))
            ++discarded;
    }
    Utils::Log(QStringLiteral("discard waiting files: ") + QString::number(discarded));
    return discarded;
}

}  // namespace SetAside
