#include "Document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <optional>
#include <set>
#include <sstream>

#include "FileStream.h"
#include "Formatter.h"
#include "Localization.h"
#include "Log.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "format/LegacyBackup.h"
#include "kit/Drawing.h"

namespace {

QString code(moxel::DbResult result) {
    return QString::number(static_cast<int>(result));
}

// The result of a merge, with the changes it refused (their writers lacked the rights here) and
// why, so that a log says what did not arrive.
QString code(const moxel::MergeResult& result, const moxel::format::Status& status) {
    QString text = code(result.code);
    if (result.refused > 0)
        text += QStringLiteral(" (%1 refused: %2)")
                    .arg(result.refused)
                    .arg(QString::fromStdString(status.reason()));
    return text;
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The identity stamp in a database file's header; nothing when the header does not read.
std::optional<uint64_t> headerStamp(std::istream& in) {
    in.clear();
    in.seekg(0);
    moxel::format::FileHeader header;
    if (!moxel::format::FileHeader::decode(in, moxel::format::FileVersion::kLegacy, header).ok())
        return std::nullopt;
    return header.stamp;
}

bool isReadOnlyFile(const QString& path) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::access(name.constData(), W_OK) != 0;
}

}  // namespace

std::function<void(TDocument&)> TDocument::StartUpload;

TDocument::TDocument() : moxel::DataBase(std::make_shared<Utils::Formatter>()) {}

TDocument::~TDocument() = default;

moxel::DbResult TDocument::New(const QString& templatePath) {
    std::stringstream in = ReadFileToStream(templatePath);
    if (in.fail())
        return moxel::DbResult::CannotOpen;
    const moxel::DbResult result =
        open(in, static_cast<uint8_t>(Utils::DefaultFirstDayOfWeek()),
             utf8(Localization::TranslateId(26, QStringLiteral("Administrator"))),
             utf8(Localization::TranslateId(16007, QStringLiteral("Custom field #1"))),
             utf8(Localization::TranslateId(16009, QStringLiteral("Custom field #2"))));
    Utils::Log(QStringLiteral("new result: ") + code(result));
    return result;
}

moxel::DbResult TDocument::Open(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo::exists(absolute))
        return moxel::DbResult::CannotOpen;
    std::stringstream in = ReadFileToStream(absolute);
    moxel::DbResult result = in.fail() ? moxel::DbResult::CannotOpen : load(in);
    bool rebuilt = false;
    if (result == moxel::DbResult::NotADatabase || result == moxel::DbResult::DamagedBody) {
        // A damaged body still names its database: only a "main" of that one may stand in.
        const std::optional<uint64_t> wanted =
            result == moxel::DbResult::DamagedBody ? headerStamp(in) : std::nullopt;
        std::stringstream main = ReadFileToStream(syncFolderOf(absolute) + QStringLiteral("main"));
        if (!main.fail() && (!wanted || headerStamp(main) == wanted)) {
            result = load(main);
            rebuilt = result == moxel::DbResult::Ok;
        }
    }
    if (result == moxel::DbResult::Ok) {
        FileName = absolute;
        fileDamaged_ = rebuilt;
        ImportSyncData();
        if (isReadOnlyFile(absolute))
            storage->setReadOnly(true);
    }
    Utils::Log(QStringLiteral("open result: ") + code(result));
    return result;
}

bool TDocument::fileIsConvertedOriginal() const {
    if (!convertedFromOlderFormat)
        return false;
    moxel::format::FileHeader header;
    return ReadFileHeader(FileName, header) == moxel::DbResult::Ok &&
           header.version == moxel::format::FileVersion::kLegacy;
}

moxel::DbResult TDocument::checkOwnFile() {
    if (!QFileInfo::exists(FileName)) {
        fileDamaged_ = false;  // gone: nothing to rescue, the book writes it anew
        return moxel::DbResult::Ok;
    }
    if (isReadOnlyFile(FileName))
        return moxel::DbResult::CannotOpen;
    moxel::format::FileHeader header;
    const moxel::DbResult result = ReadFileHeader(FileName, header);
    if (result == moxel::DbResult::CannotOpen)
        return moxel::DbResult::Ok;  // an empty file holds nothing to lose
    if (result != moxel::DbResult::Ok)
        return result;
    // The older format keeps no stamp in its header: its converted book may replace it.
    if (header.stamp != stamp && !fileIsConvertedOriginal())
        return moxel::DbResult::OtherDatabase;
    return fileDamaged_ ? moxel::DbResult::DamagedBody : moxel::DbResult::Ok;
}

moxel::DbResult TDocument::Save() {
    if (FileName.isEmpty())
        return moxel::DbResult::CannotOpen;
    moxel::DbResult result = checkOwnFile();
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    if (result == moxel::DbResult::Ok)
        ensureSyncKey();  // a book from before the key gets one: its parts carry its checksum
    if (result == moxel::DbResult::Ok)
        result = save(out);
    if (result == moxel::DbResult::Ok) {
        // Whatever the book holds goes into a part before the book is written (serialising it
        // may itself have stored a change): a crash in between must never leave changes in the
        // book that no part carries to the other computers.
        if (!storage->pendingChanges().empty())
            ExportSyncData();
        // Converting a book must never destroy the only copy of the older file.
        if (fileIsConvertedOriginal()) {
            const QByteArray name = QFile::encodeName(FileName);
            const moxel::format::Status kept =
                moxel::format::keepLegacyOriginal(std::filesystem::path(name.toStdString()));
            if (!kept.ok()) {
                Utils::Log(QString::fromStdString(kept.toString()));
                result = kept.code();
            }
        }
        if (result == moxel::DbResult::Ok)
            result = WriteStreamToFile(out, FileName);
    }
    Utils::Log(QStringLiteral("save result: ") + code(result));
    return result;
}

moxel::DbResult TDocument::SaveTo(const QString& path) {
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    moxel::DbResult result = save(out);
    if (result == moxel::DbResult::Ok)
        result = WriteStreamToFile(out, path);
    Utils::Log(QStringLiteral("save result: ") + code(result));
    return result;
}

moxel::DbResult TDocument::ImportMainSnapshot(const QString& path,
                                              moxel::Storage::MergeUndo* undo) {
    // The older-format original holds nothing the converted book lacks.
    if (!FileName.isEmpty() && QFileInfo(path).absoluteFilePath() == FileName &&
        fileIsConvertedOriginal())
        return moxel::DbResult::Ok;
    std::stringstream in = ReadFileToStream(path);
    const moxel::MergeResult result =
        in.fail() ? moxel::MergeResult{moxel::DbResult::CannotOpen} : importSnapshot(in, undo);
    if (!FileName.isEmpty() && QFileInfo(path).absoluteFilePath() == FileName) {
        if (result == moxel::DbResult::DamagedBody)
            fileDamaged_ = true;
        if (result == moxel::DbResult::Ok)
            fileDamaged_ = false;
    }
    Utils::Log(QStringLiteral("sync result: ") + code(result, lastStatus()));
    return result;
}

moxel::DbResult TDocument::ImportPart(const QString& path, moxel::Storage::MergeUndo* undo) {
    std::stringstream in = ReadFileToStream(path);
    const moxel::MergeResult result =
        in.fail() ? moxel::MergeResult{moxel::DbResult::CannotOpen} : readSyncFile(in, undo);
    Utils::Log(QStringLiteral("import part: ") + QFileInfo(path).fileName() + u' ' +
               code(result, lastStatus()));
    return result;
}

moxel::DbResult TDocument::ExportPart(const QString& path) {
    const std::vector<moxel::Storage::BlockPtr> pending = storage->pendingChanges();
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    moxel::DbResult result = writeSyncFile(out);
    if (result != moxel::DbResult::Ok)
        return result;
    result = WriteStreamToFile(out, path);
    // Changes whose part was not written go into the next one.
    if (result != moxel::DbResult::Ok)
        storage->requeuePendingChanges(pending);
    return result;
}

moxel::DbResult TDocument::ImportFile(const QString& path, const QString& password) {
    std::stringstream in = ReadFileToStream(path);
    const moxel::MergeResult result = in.fail() ? moxel::MergeResult{moxel::DbResult::CannotOpen}
                                                : importDatabase(in, utf8(password));
    Utils::Log(QStringLiteral("import result: ") + code(result, lastStatus()));
    return result;
}

QString TDocument::FormatMoney(double amount, int64_t currencyId,
                               moxel::Currencies::Symbol showSymbol) const {
    const moxel::Currency currency = currencies->get(currencyId);
    const int decimals = currency.options.decimals;
    const QString number =
        QString::fromStdString(formatter->formatNumber(amount, decimals, decimals));
    if (showSymbol == moxel::Currencies::Symbol::kLeftOut)
        return number;
    const QString symbol = QString::fromStdString(currency.symbol);
    return currency.options.rightAlign ? number + symbol : symbol + number;
}

QString TDocument::FormatAccountMoney(double amount, int64_t accountId,
                                      moxel::Currencies::Symbol showSymbol) const {
    return FormatMoney(amount, accounts->currencyOf(accountId), showSymbol);
}

QString TDocument::FormatNumber(double number, int leastDecimals, int greatestDecimals) const {
    return QString::fromStdString(formatter->formatNumber(number, leastDecimals, greatestDecimals));
}

QString TDocument::FormatDate(moxel::DayTime day) const {
    return QString::fromStdString(formatter->formatDate(day.days));
}

QString TDocument::GetCategoryPath(int64_t categoryId, const QString& separator) const {
    QString path;
    std::set<int64_t> seen;  // a parent chain read from a file may loop
    for (int64_t id = categoryId; id != 0 && seen.insert(id).second;) {
        const moxel::Category category = categories->get(id);
        if (category.id() == 0)
            break;
        if (!path.isEmpty())
            path.prepend(separator);
        path.prepend(QString::fromStdString(category.categoryName));
        id = category.parentId();
    }
    return path;
}
