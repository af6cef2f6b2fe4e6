#include "Document.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <streambuf>
#include <vector>

#include "FileStream.h"
#include "Formatter.h"
#include "Localization.h"
#include "Log.h"
#include "MainCopyWriter.h"
#include "WriteFailure.h"
#include "SetAside.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "base/DecimalRounding.h"
#include "book/Users.h"
#include "format/AtomicFile.h"
#include "format/InputFile.h"
#include "format/LegacyBackup.h"
#include "kit/Drawing.h"
#include "kit/RegularFile.h"
#include "store/User.h"

namespace {

// A book file read from disk a slice at a time, never more than the size it had when opened:
// the reader takes only what it needs of a file, however large, and a window can show how far a
// load that runs on a worker got.
class CountedFile : public std::streambuf {
  public:
    // Takes the descriptor, which it closes.
    CountedFile(int fd, uint64_t size, std::atomic<int>* permille)
        : fd_(fd), size_(size), permille_(permille), buffer_(kSlice) {
        setg(buffer_.data(), buffer_.data(), buffer_.data());
    }
    ~CountedFile() override { ::close(fd_); }
    CountedFile(const CountedFile&) = delete;
    CountedFile& operator=(const CountedFile&) = delete;

    // A read the system refused part-way: the file is unreadable, not damaged.
    bool failed() const { return failed_; }

  protected:
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        return fill(position()) ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }
    std::streamsize showmanyc() override {
        const uint64_t at = position();
        return at < size_ ? static_cast<std::streamsize>(size_ - at) : -1;
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                     std::ios_base::openmode which) override {
        const off_type base = from == std::ios_base::beg   ? 0
                              : from == std::ios_base::cur ? static_cast<off_type>(position())
                                                           : static_cast<off_type>(size_);
        return seekpos(pos_type(base + offset), which);
    }
    pos_type seekpos(pos_type target, std::ios_base::openmode which) override {
        const off_type at = target;
        if (!(which & std::ios_base::in) || at < 0 || static_cast<uint64_t>(at) > size_)
            return pos_type(off_type(-1));
        const uint64_t to = static_cast<uint64_t>(at);
        if (to >= base_ && to <= base_ + static_cast<uint64_t>(egptr() - eback())) {
            setg(eback(), eback() + (to - base_), egptr());
        } else {
            base_ = to;
            setg(buffer_.data(), buffer_.data(), buffer_.data());
        }
        return target;
    }

  private:
    static constexpr size_t kSlice = size_t{1} << 20;

    uint64_t position() const { return base_ + static_cast<uint64_t>(gptr() - eback()); }
    // The bytes from `at` on into the buffer; false at the size's end or when a read failed.
    bool fill(uint64_t at) {
        base_ = at;
        setg(buffer_.data(), buffer_.data(), buffer_.data());
        if (at >= size_)
            return false;
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kSlice, size_ - at));
        ssize_t n;
        do {
            n = ::pread(fd_, buffer_.data(), wanted, static_cast<off_t>(at));
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            // The file ends before its size: it shrank or could not be read.
            failed_ = true;
            return false;
        }
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        if (permille_)
            permille_->store(static_cast<int>((at + static_cast<uint64_t>(n)) * 1000 / size_),
                             std::memory_order_relaxed);
        return true;
    }

    int fd_;
    uint64_t size_;
    std::atomic<int>* permille_;
    std::vector<char> buffer_;
    uint64_t base_ = 0;  // where the buffer's first byte lies in the file
    bool failed_ = false;
};

// The regular file at `path`, to be read through a CountedFile; null when it is missing,
// unreadable or no regular file (a FIFO or a device is never opened for reading, let alone
// waited on), with why in `why`: NotADatabase for an empty file, CannotOpen for the rest.
std::unique_ptr<CountedFile> openCounted(const QString& path, std::atomic<int>* permille,
                                         moxel::DbResult& why) {
    kit::FileRead read;
    const int fd = kit::openRegularFile(path, read);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
        why = fd < 0 || st.st_size < 0 ? moxel::DbResult::CannotOpen
                                       : moxel::DbResult::NotADatabase;
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    why = moxel::DbResult::Ok;
    return std::make_unique<CountedFile>(fd, static_cast<uint64_t>(st.st_size), permille);
}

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

std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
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

// Counts every version the store takes, made here or merged: whether the file on disk still
// holds the books is a question of this number. Called under the store's write lock, from
// whatever thread changes the store.
class TDocument::ChangeWatch : public moxel::Storage::Interface {
  public:
    // Among the store's collections under an id no collection has.
    static constexpr int64_t kCollectionId = -1;

    using Interface::Interface;
    // Called by whichever thread holds the store's write lock.
    void onChanged(moxel::EntryTypeCode type, int64_t /*id*/) override {
        std::lock_guard lock(mutex);
        const uint64_t now = count.fetch_add(1, std::memory_order_relaxed) + 1;
        for (auto& [kind, last] : lastOfType)
            if (kind == type)
                return void(last = now);
        lastOfType.emplace_back(type, now);
    }

    bool changedSince(uint64_t mark, const std::vector<moxel::EntryTypeCode>& ignored) const {
        std::lock_guard lock(mutex);
        for (const auto& [kind, last] : lastOfType)
            if (last > mark && std::find(ignored.begin(), ignored.end(), kind) == ignored.end())
                return true;
        return false;
    }

    std::atomic<uint64_t> count{0};
    mutable std::mutex mutex;  // guards lastOfType
    // The count at the last change of each kind of entry; a handful of kinds.
    std::vector<std::pair<moxel::EntryTypeCode, uint64_t>> lastOfType;
};

std::function<void(TDocument&)> TDocument::StartUpload;
std::function<void(const QString& name)> TDocument::PartPlaced;

TDocument::TDocument()
    : moxel::DataBase(std::make_shared<Utils::Formatter>()),
      mainCopy_(std::make_shared<MainCopyWriter>()) {}

TDocument::~TDocument() {
    // A close or the exit while "main" is written: it ends first, whole.
    mainCopy_->wait();
}

moxel::DbResult TDocument::New(const QString& templatePath) {
    mainCopy_->wait();
    std::stringstream in = ReadFileToStream(templatePath);
    if (in.fail())
        return moxel::DbResult::CannotOpen;
    const moxel::DbResult result =
        open(in, static_cast<uint8_t>(Utils::DefaultFirstDayOfWeek()),
             utf8(Localization::TranslateId(26, QStringLiteral("Administrator"))),
             utf8(Localization::TranslateId(16007, QStringLiteral("Custom field #1"))),
             utf8(Localization::TranslateId(16009, QStringLiteral("Custom field #2"))));
    Utils::Log(QStringLiteral("new result: ") + code(result));
    if (result == moxel::DbResult::Ok)
        watchChanges();
    return result;
}

void TDocument::watchChanges() {
    changes_ = std::make_shared<ChangeWatch>(storage);
    storage->registerInterface(ChangeWatch::kCollectionId, changes_);
    savedChangeCount_ = 0;
}

uint64_t TDocument::ChangeCount() const {
    return changes_ ? changes_->count.load(std::memory_order_relaxed) : 0;
}

bool TDocument::ChangedSince(uint64_t mark,
                             const std::vector<moxel::EntryTypeCode>& ignored) const {
    return changes_ && changes_->changedSince(mark, ignored);
}

moxel::DbResult TDocument::Open(const QString& path, std::atomic<int>* progress) {
    mainCopy_->wait();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo::exists(absolute))
        return moxel::DbResult::CannotOpen;
    // Taken before the read: a write that comes in between is merged at the next save.
    const FileSeen seen = fileSeenAt(absolute);
    // Read from the disk as the reader asks, within its bounds: a damaged body is refused after
    // what it needs of the file, however large the file is.
    moxel::DbResult result;
    const std::unique_ptr<CountedFile> file = openCounted(absolute, progress, result);
    std::istringstream none;
    std::istream in(file ? static_cast<std::streambuf*>(file.get()) : none.rdbuf());
    if (result == moxel::DbResult::Ok)
        result = load(in);
    // A file that stopped reading part-way is unreadable, not damaged: its first part must not
    // be taken for the whole book.
    if (file && file->failed())
        result = moxel::DbResult::CannotOpen;
    bool rebuilt = false;
    if (result == moxel::DbResult::NotADatabase || result == moxel::DbResult::DamagedBody) {
        // A damaged body still names its database: only a "main" of that one may stand in.
        const std::optional<uint64_t> wanted =
            result == moxel::DbResult::DamagedBody ? headerStamp(in) : std::nullopt;
        moxel::DbResult found;
        const std::unique_ptr<CountedFile> mainFile =
            openCounted(syncFolderOf(absolute) + QStringLiteral("main"), nullptr, found);
        if (mainFile) {
            std::istream main(mainFile.get());
            if (!wanted || headerStamp(main) == wanted) {
                main.clear();
                main.seekg(0);
                const moxel::DbResult loaded = load(main);
                if (!mainFile->failed()) {
                    result = loaded;
                    rebuilt = result == moxel::DbResult::Ok;
                }
            }
        }
    }
    if (result == moxel::DbResult::Ok) {
        FileName = absolute;
        fileDamaged_ = rebuilt;
        fileSeen_ = seen;
        // What the sync folder brings and the file lacks counts as a change to save.
        watchChanges();
        ImportSyncData();
        if (isReadOnlyFile(absolute)) {
            storage->setReadOnly(true);
        } else if (mainRefused_ ||
                   !holdsThisDatabase(syncFolderOf(absolute) + QStringLiteral("main"))) {
            // The sync folder's full copy is made now, by the thread that opens, rather than by
            // the first change on the window's thread. Before a login it goes out unsigned, and
            // the other computers would not take it: the first export after the login writes it
            // anew, signed.
            mainRefused_ = SaveSnapshot(syncFolderOf(absolute) + QStringLiteral("main")) !=
                               moxel::DbResult::Ok ||
                           !signer();
        }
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
    const moxel::DbResult begun = BeginSave();
    return begun == moxel::DbResult::Ok ? WriteBook() : begun;
}

moxel::DbResult TDocument::BeginSave() {
    WriteFailure::Clear();
    moxel::DbResult result = FileName.isEmpty() ? moxel::DbResult::CannotOpen : checkOwnFile();
    if (result == moxel::DbResult::Ok) {
        storeViewState();
        // Whatever the book holds goes into a part before the book is written: a crash in
        // between must never leave changes in the book that no part carries to the other
        // computers. A part that cannot be written stops the save, its changes kept pending.
        if (!storage->pendingChanges().empty())
            result = exportSyncData(true);
    }
    savingChangeCount_ = ChangeCount();
    if (result != moxel::DbResult::Ok)
        Utils::Log(QStringLiteral("save result: ") + code(result));
    return result;
}

moxel::DbResult TDocument::WriteBook() {
    moxel::DbResult result = moxel::DbResult::Ok;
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
    // The part of the changes is written; the whole copy for the other computers comes before
    // the book, as it would have come before the part.
    if (result == moxel::DbResult::Ok && mainWithBook_.exchange(false))
        mainRefused_ =
            SaveSnapshot(GetSyncFolder() + QStringLiteral("main")) != moxel::DbResult::Ok;
    if (result == moxel::DbResult::Ok)
        result = writeWhole(FileName, [this](std::ostream& out) { return writeDatabase(out); });
    if (result == moxel::DbResult::Ok) {
        fileSeen_ = fileSeenAt(FileName);
        savedChangeCount_ = savingChangeCount_;
    }
    Utils::Log(QStringLiteral("save result: ") + code(result));
    return result;
}

moxel::DbResult TDocument::SaveTo(const QString& path) {
    const moxel::DbResult result =
        writeWhole(path, [this](std::ostream& out) { return save(out); });
    Utils::Log(QStringLiteral("save result: ") + code(result));
    return result;
}

moxel::DbResult TDocument::SaveSnapshot(const QString& path) {
    // One whole copy after the other: an older one never lands over a newer.
    mainCopy_->wait();
    const moxel::DbResult result =
        writeWhole(path, [this](std::ostream& out) { return writeSnapshot(out); });
    Utils::Log(QStringLiteral("save result: ") + code(result));
    return result;
}

moxel::DbResult TDocument::writeWhole(const QString& path,
                                      const std::function<moxel::DbResult(std::ostream&)>& write) {
    // Straight into the temporary file as the body is deflated: the book is never held whole in
    // memory a second time.
    const QByteArray name = QFile::encodeName(path);
    moxel::format::AtomicFile file;
    moxel::format::Status status = file.open(std::filesystem::path(name.toStdString()));
    if (file.leftoversRemoved() > 0)
        Utils::Log(QStringLiteral("removed temporary files that killed saves left: ") +
                   QString::number(file.leftoversRemoved()));
    if (status.ok()) {
        const moxel::DbResult written = write(file.stream());
        if (written != moxel::DbResult::Ok) {
            const moxel::format::Status failure = file.writeFailure();
            status =
                failure.ok() ? moxel::format::Status(written, "the book was not written") : failure;
        } else {
            status = file.commit();
        }
    }
    if (!status.ok()) {
        WriteFailure::Note(file.systemError());
        Utils::Log(QString::fromStdString(status.toString()));
        return status.code();
    }
    return moxel::DbResult::Ok;
}

namespace {

// The logged-in user's period goes into its stored record when the book is saved: a period chosen
// since is a change to save. A record that never kept one (0) is given one at the next change.
bool periodUnsaved(const TDocument& document) {
    const auto current = std::dynamic_pointer_cast<moxel::User>(document.storage->currentUser());
    if (!current)
        return false;
    const moxel::User stored = document.users->get(current->id());
    return stored.id() != 0 && stored.periodStart != 0 &&
           (stored.periodStart != document.interval.startDay() ||
            stored.periodEnd != document.interval.endDay());
}

}  // namespace

bool TDocument::HasUnsavedChanges() const {
    return ChangeCount() != savedChangeCount_ || !storage->pendingChanges().empty() ||
           fileIsConvertedOriginal() || periodUnsaved(*this);
}

TDocument::FileSeen TDocument::fileSeenAt(const QString& path) {
    struct stat st {};
    FileSeen seen;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return seen;
    seen.exists = true;
    seen.device = static_cast<uint64_t>(st.st_dev);
    seen.inode = static_cast<uint64_t>(st.st_ino);
    seen.size = static_cast<int64_t>(st.st_size);
    seen.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    seen.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return seen;
}

bool TDocument::FileChangedOnDisk() const {
    return !fileSeen_.exists || fileSeenAt(FileName) != fileSeen_;
}

moxel::DbResult TDocument::MergeOwnFile() {
    if (FileName.isEmpty() || !FileChangedOnDisk())
        return moxel::DbResult::Ok;
    const FileSeen seen = fileSeenAt(FileName);
    // The older-format original holds nothing the converted book lacks.
    if (fileIsConvertedOriginal()) {
        fileSeen_ = seen;
        return moxel::DbResult::Ok;
    }
    moxel::format::InputFile file;
    const moxel::format::Status opened = file.open(localPath(FileName));
    const moxel::MergeResult result = opened.ok() ? importBookFile(file.stream())
                                                  : moxel::MergeResult{moxel::DbResult::CannotOpen};
    if (result == moxel::DbResult::DamagedBody)
        fileDamaged_ = true;
    if (result == moxel::DbResult::Ok) {
        fileDamaged_ = false;
        fileSeen_ = seen;
    }
    Utils::Log(QStringLiteral("sync result: ") + code(result, lastStatus()));
    return result;
}

moxel::DbResult TDocument::ImportMainSnapshot(const QString& path,
                                              moxel::Storage::MergeUndo* undo) {
    const moxel::MergeResult result = importSnapshot(localPath(path), undo);
    Utils::Log(QStringLiteral("sync result: ") + code(result, lastStatus()));
    if (result != moxel::DbResult::Ok && result != moxel::DbResult::CannotOpen)
        mainRefused_ = true;
    if (result == moxel::DbResult::InvalidPassword)
        setAside(path);
    return result;
}

namespace {

// What a part holds can never be read by this book: read again, it fails again.
bool unreadable(moxel::DbResult result) {
    switch (result) {
        case moxel::DbResult::NotADatabase:
        case moxel::DbResult::OtherDatabase:
        case moxel::DbResult::VersionTooOld:
        case moxel::DbResult::VersionTooNew:
        case moxel::DbResult::DamagedBody:
            return true;
        default:
            return false;
    }
}

}  // namespace

moxel::DbResult TDocument::ImportPart(const QString& path, moxel::Storage::MergeUndo* undo) {
    const moxel::MergeResult result = readSyncFile(localPath(path), undo);
    Utils::Log(QStringLiteral("import part: ") + QFileInfo(path).fileName() + u' ' +
               code(result, lastStatus()));
    // Set aside once, each where it belongs, so that no later open or compaction reads it again.
    if (result == moxel::DbResult::InvalidPassword) {
        setAside(path);
    } else if (unreadable(result)) {
        SetAside::Move(path, GetSyncFolder() + QStringLiteral("unreadable/"),
                       static_cast<int64_t>(nowStamp()), QStringLiteral(" (unreadable)"));
    }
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

moxel::MergeResult TDocument::ImportFile(const QString& path, const QString& password,
                                         std::atomic<int>* progress) {
    // Read as File > Open reads: from the disk as the reader asks, never past the size the file
    // had when it was opened, and refused as soon as it shows it is no book.
    moxel::DbResult opened;
    const std::unique_ptr<CountedFile> file = openCounted(path, progress, opened);
    moxel::MergeResult result;
    result.code = opened;
    if (file) {
        std::istream in(file.get());
        result = importDatabase(in, utf8(password));
        if (file->failed())
            result.code = moxel::DbResult::CannotOpen;
    }
    Utils::Log(QStringLiteral("import result: ") + code(result, lastStatus()));
    return result;
}

QString TDocument::FormatMoney(double amount, int64_t currencyId,
                               moxel::Currencies::Symbol showSymbol) const {
    const moxel::Currency currency = currencies->get(currencyId);
    const int decimals = currency.options.decimals;
    const QString number =
        QString::fromStdString(formatter->formatNumber(moxel::shownMoney(amount, decimals), decimals, decimals));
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
