#include <sys/stat.h>

#include <QDateTime>
#include <QFileInfo>
#include <atomic>
#include <thread>

#include "DocumentFixture.h"
#include "FileStream.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "book/Users.h"
#include "format/LegacyFileWriter.h"

namespace {

using moxel::DbResult;

class DocumentTest : public DocumentFixture {};

mode_t modeOf(const QString& file) {
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    return st.st_mode & 07777;
}

TEST_F(DocumentTest, OpeningNothingFails) {
    TDocument doc;
    EXPECT_EQ(doc.Open(path("missing.mfd")), DbResult::CannotOpen);
    EXPECT_TRUE(log.isEmpty());
    // An empty file holds nothing of a book: it is not one.
    writeBytes(path("empty.mfd"), "");
    EXPECT_EQ(doc.Open(path("empty.mfd")), DbResult::NotADatabase);
    EXPECT_EQ(log, QStringList{"open result: -1"});
    EXPECT_TRUE(doc.FileName.isEmpty());
}

TEST_F(DocumentTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    const QString pipe = path("pipe.mfd");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    auto doc = open(makeBook("Books.mfd"));
    for (const QString& file : {pipe, QString("/dev/zero"), path("program")}) {
        SCOPED_TRACE(file.toStdString());
        TDocument other;
        EXPECT_EQ(other.Open(file), DbResult::CannotOpen);
        EXPECT_EQ(other.New(file), DbResult::CannotOpen);
        EXPECT_EQ(doc->ImportMainSnapshot(file), DbResult::CannotOpen);
        EXPECT_EQ(doc->ImportPart(file), DbResult::CannotOpen);
        EXPECT_EQ(doc->ImportFile(file, ""), DbResult::CannotOpen);
        moxel::format::FileHeader header;
        EXPECT_EQ(ReadFileHeader(file, header), DbResult::CannotOpen);
    }
}

// What this process has read through the system so far, in bytes.
uint64_t bytesReadSoFar() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toULongLong();
    return 0;
}

// A real book's header before 64 MB of what is no body: the open reads what the reader needs,
// the header and the start of the body, refuses the body at once as damaged, and leaves the rest
// of the file unread rather than holding it in memory.
TEST_F(DocumentTest, ADamagedBodyIsRefusedWithoutReadingTheRestOfTheFile) {
    QByteArray file = bytesOf(makeBook("Books.mfd")).left(moxel::format::FileHeader::kSize);
    file += QByteArray(64 << 20, '\x5a');
    const QString hostile = path("Hostile.mfd");
    writeBytes(hostile, file);
    TDocument doc;
    const uint64_t before = bytesReadSoFar();
    ASSERT_GT(before, 0u);
    std::atomic<int> progress{0};
    EXPECT_EQ(doc.Open(hostile, &progress), DbResult::DamagedBody);
    EXPECT_LT(bytesReadSoFar() - before, uint64_t{8} << 20);
    EXPECT_TRUE(doc.FileName.isEmpty());
}

TEST_F(DocumentTest, NewFromATemplate) {
    TDocument doc;
    EXPECT_EQ(doc.New(path("missing.txt")), DbResult::CannotOpen);
    EXPECT_TRUE(log.isEmpty());

    writeBytes(path("template.txt"), "no database at all");
    EXPECT_EQ(doc.New(path("template.txt")), DbResult::Ok);
    EXPECT_EQ(log, QStringList{"new result: 0"});
    EXPECT_TRUE(doc.FileName.isEmpty());
    EXPECT_TRUE(doc.isOpen);
    EXPECT_NE(doc.stamp, 0u);
    EXPECT_EQ(doc.users->get(moxel::FixedId::kAdministrator).userName, "Administrator");
    EXPECT_EQ(doc.accounts->list().size(), 1u);
}

TEST_F(DocumentTest, SavedChangesOpenAgain) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    EXPECT_EQ(doc->FileName, file);
    EXPECT_NE(doc->categories->create("Food", 0), 0);
    log.clear();
    EXPECT_EQ(doc->Save(), DbResult::Ok);
    EXPECT_TRUE(log.contains("save result: 0"));
    EXPECT_TRUE(temporaries(path("")).isEmpty());
    EXPECT_TRUE(hasCategory(*open(file), "Food"));
}

TEST_F(DocumentTest, AFailedSaveLeavesTheOldFileByteForByte) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    doc->ExportSyncData();  // "main" in place, so that the save below writes only part and book
    const QByteArray before = bytesOf(file);
    ASSERT_GT(before.size(), 2000);
    doc->categories->create("Food", 0);
    {
        const FileSizeLimit limit(static_cast<rlim_t>(before.size() / 2));
        EXPECT_NE(doc->Save(), DbResult::Ok);
    }
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_TRUE(temporaries(path("")).isEmpty());
    EXPECT_TRUE(temporaries(doc->GetSyncFolder()).isEmpty());
    // The change went into a part first: the old book opens with it.
    EXPECT_TRUE(hasCategory(*open(file), "Food"));
    // And the next save goes through.
    EXPECT_EQ(doc->Save(), DbResult::Ok);
    EXPECT_NE(bytesOf(file), before);
}

TEST_F(DocumentTest, SavingWhereNoFileCanBeMade) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    // Below a regular file nothing can be created, not even by root.
    EXPECT_EQ(doc->SaveTo(file + "/copy.mfd"), DbResult::WriteFailed);
    EXPECT_EQ(log.back(), "save result: -8");
    TDocument unnamed;
    EXPECT_EQ(unnamed.Save(), DbResult::CannotOpen);
}

TEST_F(DocumentTest, SaveKeepsTheFilesModeAndLinks) {
    const QString file = makeBook("Books.mfd");
    EXPECT_EQ(modeOf(file), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(file, path("link.mfd")));
    auto doc = open(path("link.mfd"));
    doc->categories->create("Food", 0);
    EXPECT_EQ(doc->Save(), DbResult::Ok);
    EXPECT_TRUE(QFileInfo(path("link.mfd")).isSymLink());
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_TRUE(hasCategory(*open(file), "Food"));
}

// A save killed part-way left its temporary file beside the book, as large as the book; the next
// save of the book removes those, also through a link, and no other file.
TEST_F(DocumentTest, TheNextSaveRemovesWhatKilledSavesLeft) {
    const QString file = makeBook("Books.mfd");
    ASSERT_TRUE(QFile::link(file, path("link.mfd")));
    const QByteArray book = bytesOf(file);
    const QStringList left = {"Books.mfd.0123456789ab.tmp", "Books.mfd.fedcba987654.tmp"};
    const QStringList others = {"link.mfd.0123456789ab.tmp", "Books.mfd.copy.tmp",
                                "Other.mfd.0123456789ab.tmp"};
    for (const QString& name : left + others) writeBytes(path(name), book);
    auto doc = open(path("link.mfd"));
    doc->categories->create("Food", 0);
    log.clear();
    ASSERT_EQ(doc->Save(), DbResult::Ok);
    for (const QString& name : left)
        EXPECT_FALSE(QFileInfo::exists(path(name))) << name.toStdString();
    for (const QString& name : others) EXPECT_EQ(bytesOf(path(name)), book) << name.toStdString();
    EXPECT_TRUE(log.contains("removed temporary files that killed saves left: 2"));
    EXPECT_TRUE(hasCategory(*open(file), "Food"));
}

TEST_F(DocumentTest, AFileDeletedAfterOpeningIsWrittenAgain) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(doc->Save(), DbResult::Ok);
    EXPECT_TRUE(open(file)->isOpen);
}

TEST_F(DocumentTest, AReadOnlyFileOpensReadOnlyAndIsNeverWritten) {
    const QString file = makeBook("Books.mfd");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    const QByteArray before = bytesOf(file);
    auto doc = open(file);
    EXPECT_TRUE(doc->storage->isReadOnly());
    doc->categories->create("Food", 0);
    EXPECT_EQ(doc->Save(), DbResult::CannotOpen);
    EXPECT_EQ(bytesOf(file), before);
}

TEST_F(DocumentTest, AFileThatNowHoldsAnotherDatabaseIsNotSavedOver) {
    const QString file = makeBook("Books.mfd");
    const QString other = makeBook("Other.mfd");
    auto doc = open(file);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::copy(other, file));
    const QByteArray before = bytesOf(file);
    EXPECT_EQ(doc->ImportMainSnapshot(file), DbResult::OtherDatabase);
    EXPECT_EQ(doc->Save(), DbResult::OtherDatabase);
    EXPECT_EQ(bytesOf(file), before);
}

TEST_F(DocumentTest, AFileOfANewerVersionIsNotSavedOver) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    QByteArray newer = bytesOf(file);
    markNewerVersion(newer);
    writeBytes(file, newer);
    log.clear();
    EXPECT_EQ(doc->Save(), DbResult::VersionTooNew);
    EXPECT_EQ(bytesOf(file), newer);
    // Opened, it is refused before any look at the sync folder.
    open(file, DbResult::VersionTooNew);
    EXPECT_FALSE(log.filter("sync result").size());
    EXPECT_TRUE(log.contains("open result: -6"));
}

TEST_F(DocumentTest, ImportingAnotherDatabaseChecksItsPassword) {
    const QString file = makeBook("Books.mfd");
    const QString other = makeBook("Other.mfd");
    auto theirs = open(other);
    theirs->categories->create("Travel", 0);
    theirs->changePassword("secret", "");
    ASSERT_EQ(theirs->Save(), DbResult::Ok);

    auto doc = open(file);
    EXPECT_EQ(doc->ImportFile(other, "wrong"), DbResult::InvalidPassword);
    EXPECT_FALSE(hasCategory(*doc, "Travel"));
    EXPECT_EQ(doc->ImportFile(other, "secret"), DbResult::Ok);
    EXPECT_TRUE(hasCategory(*doc, "Travel"));
    EXPECT_EQ(doc->ImportFile(path("missing.mfd"), ""), DbResult::CannotOpen);
    EXPECT_EQ(log.back(), "import result: -2");
}

TEST_F(DocumentTest, MoneyInTheCurrencysDecimalsAndSymbol) {
    auto doc = open(makeBook("Books.mfd"));
    moxel::Currency dollar;
    dollar.code = "USX";
    dollar.symbol = "$";
    const int64_t dollarId = doc->currencies->add(dollar);
    moxel::Currency euro = dollar;
    euro.symbol = "€";
    euro.options.rightAlign = true;
    const int64_t euroId = doc->currencies->add(euro);
    moxel::Currency yen = dollar;
    yen.symbol = "¥";
    yen.options.decimals = 0;
    const int64_t yenId = doc->currencies->add(yen);
    ASSERT_NE(dollarId, 0);
    ASSERT_NE(euroId, 0);
    ASSERT_NE(yenId, 0);

    constexpr auto kLeftOut = moxel::Currencies::Symbol::kLeftOut;
    constexpr auto kShown = moxel::Currencies::Symbol::kShown;
    const struct {
        double amount;
        int64_t currency;
        moxel::Currencies::Symbol symbol;
        const char* text;
    } cases[] = {
        {0.004, dollarId, kLeftOut, "0.00"},
        {-0.004, dollarId, kLeftOut, "0.00"},
        // Below one unit of the last decimal reads 0, however it would round.
        {0.005, dollarId, kLeftOut, "0.00"},
        {-0.007, dollarId, kLeftOut, "0.00"},
        {0.01, dollarId, kLeftOut, "0.01"},
        {1.005, dollarId, kLeftOut, "1.01"},
        {1234.5, dollarId, kShown, "$1,234.50"},
        {-1234.5, dollarId, kShown, "$-1,234.50"},
        {1234.5, euroId, kShown, "1,234.50€"},
        {0.7, yenId, kShown, "¥0"},
        {1.5, yenId, kShown, "¥2"},
        {0.4, yenId, kLeftOut, "0"},
        {1234.5, 999, kShown, "1,234.50"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doc->FormatMoney(c.amount, c.currency, c.symbol), QString::fromUtf8(c.text))
            << c.amount;
    }
    moxel::Account account;
    account.accountName = "Euro account";
    account.currencyId = euroId;
    const int64_t accountId = doc->accounts->add(account);
    EXPECT_EQ(doc->FormatAccountMoney(-2, accountId, kShown), "-2.00€");
    EXPECT_EQ(doc->FormatAccountMoney(2, 0, kShown), "2.00");
    EXPECT_EQ(doc->FormatNumber(1234.5, 0, 4), "1,234.5");
    EXPECT_EQ(doc->FormatDate(moxel::DayTime(0, 0)),
              QString::fromStdString(doc->formatter->formatDate(0)));
}

TEST_F(DocumentTest, CategoryPathsReadFromTheTop) {
    auto doc = open(makeBook("Books.mfd"));
    const int64_t food = doc->categories->create("Food", 0);
    const int64_t fruit = doc->categories->create("Fruit", food);
    const int64_t apples = doc->categories->create("Apples", fruit);
    EXPECT_EQ(doc->GetCategoryPath(apples, " > "), "Food > Fruit > Apples");
    EXPECT_EQ(doc->GetCategoryPath(food, " > "), "Food");
    EXPECT_EQ(doc->GetCategoryPath(0, " > "), "");
    EXPECT_EQ(doc->GetCategoryPath(123456789, " > "), "");
}

TEST_F(DocumentTest, AConvertedOlderFileIsKeptAndReplacedByTheFirstSave) {
    const std::string old = moxel::format::legacyBookWithAccount("Wallet");
    const QByteArray original(old.data(), static_cast<qsizetype>(old.size()));
    const QString file = path("Old.mfd");
    writeBytes(file, original);

    TDocument doc;
    ASSERT_EQ(doc.Open(file), DbResult::Ok);
    EXPECT_TRUE(doc.convertedFromOlderFormat);
    ASSERT_FALSE(doc.users->list().empty());
    ASSERT_TRUE(doc.setCurrentUser(doc.users->list().front()->id()));
    EXPECT_NE(doc.categories->create("Food", 0), 0);

    // The file on disk holds no stamp of this book; it is still this book's own file, whose
    // merge before the save takes nothing.
    QFile touched(file);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                    QFileDevice::FileModificationTime));
    touched.close();
    ASSERT_TRUE(doc.FileChangedOnDisk());
    EXPECT_EQ(doc.MergeOwnFile(), DbResult::Ok);
    EXPECT_EQ(doc.Save(), DbResult::Ok);
    EXPECT_EQ(bytesOf(file + ".v440.bak"), original);
    auto reopened = open(file);
    EXPECT_FALSE(reopened->convertedFromOlderFormat);
    EXPECT_TRUE(hasCategory(*reopened, "Food"));

    // Later saves replace the converted book and keep no further copy.
    EXPECT_EQ(doc.Save(), DbResult::Ok);
    EXPECT_FALSE(QFileInfo::exists(file + ".v440-2.bak"));
    EXPECT_EQ(bytesOf(file + ".v440.bak"), original);
}

TEST_F(DocumentTest, AConvertedFileIsNotSavedOverWhenItsOriginalCannotBeKept) {
    moxel::format::LegacyFileWriter writer;
    const std::string old = writer.file();
    const QByteArray original(old.data(), static_cast<qsizetype>(old.size()));
    const QString file = path("Old.mfd");
    writeBytes(file, original);
    TDocument doc;
    ASSERT_EQ(doc.Open(file), DbResult::Ok);
    // A folder where the backup belongs: the copy cannot be made.
    ASSERT_TRUE(QDir().mkdir(file + ".v440.bak"));
    for (int attempt = 2; attempt <= 100; ++attempt)
        QDir().mkdir(file + ".v440-" + QString::number(attempt) + ".bak");
    EXPECT_EQ(doc.Save(), DbResult::BackupFailed);
    EXPECT_EQ(bytesOf(file), original);
    EXPECT_TRUE(temporaries(path("")).isEmpty());
}

}  // namespace

namespace {

// Only a change, here or in the file, calls for a save; the file is read again only when another
// writer replaced it, and what that writer added survives.
TEST_F(DocumentTest, OnlyAChangeOrAnotherWritersFileCallsForASave) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    EXPECT_FALSE(doc->HasUnsavedChanges());
    EXPECT_FALSE(doc->FileChangedOnDisk());
    log.clear();
    EXPECT_EQ(doc->MergeOwnFile(), DbResult::Ok);
    EXPECT_TRUE(log.filter("sync result").isEmpty());  // not read

    ASSERT_NE(doc->categories->create("Food", 0), 0);
    EXPECT_TRUE(doc->HasUnsavedChanges());
    ASSERT_EQ(doc->Save(), DbResult::Ok);
    EXPECT_FALSE(doc->HasUnsavedChanges());
    EXPECT_FALSE(doc->FileChangedOnDisk());

    auto other = open(file);
    ASSERT_NE(other->categories->create("Rent", 0), 0);
    ASSERT_EQ(other->Save(), DbResult::Ok);
    EXPECT_TRUE(doc->FileChangedOnDisk());
    ASSERT_NE(doc->categories->create("Travel", 0), 0);
    EXPECT_EQ(doc->MergeOwnFile(), DbResult::Ok);
    EXPECT_FALSE(doc->FileChangedOnDisk());
    EXPECT_TRUE(hasCategory(*doc, "Rent"));
    ASSERT_EQ(doc->Save(), DbResult::Ok);
    QDir(doc->GetSyncFolder()).removeRecursively();  // the file alone
    auto reopened = open(file);
    for (const char* name : {"Food", "Rent", "Travel"}) EXPECT_TRUE(hasCategory(*reopened, name));

    QFile::remove(file);
    EXPECT_TRUE(doc->FileChangedOnDisk());
}

// A save that finds no whole copy for the other computers leaves it to the book's writing, which
// runs on the save's worker: after the first step only the part is there, after the second
// the copy too.
TEST_F(DocumentTest, AMissingFullCopyIsWrittenWithTheBook) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    const QString main = doc->GetSyncFolder() + QStringLiteral("main");
    QFile::remove(main);
    ASSERT_NE(doc->categories->create("Food", 0), 0);
    const int parts = doc->ListSyncParts().size();
    ASSERT_EQ(doc->BeginSave(), DbResult::Ok);
    EXPECT_EQ(doc->ListSyncParts().size(), parts + 1);
    EXPECT_FALSE(QFile::exists(main));
    ASSERT_EQ(doc->WriteBook(), DbResult::Ok);
    EXPECT_TRUE(QFile::exists(main));

    // An export outside a save writes the copy at once, as before.
    QFile::remove(main);
    ASSERT_NE(doc->categories->create("Rent", 0), 0);
    ASSERT_EQ(doc->ExportSyncData(), DbResult::Ok);
    EXPECT_TRUE(QFile::exists(main));
    QDir(doc->GetSyncFolder()).removeRecursively();  // the file alone
    EXPECT_TRUE(hasCategory(*open(file), "Food"));
}

}  // namespace

namespace {

class ParallelDocumentTest : public DocumentFixture {};

// The window's workers: a book opened on one thread is used on another; the book is written on
// a worker while the window thread reads it; another writer's file is merged on a worker.
TEST_F(ParallelDocumentTest, OpenWriteAndMergeRunOnWorkers) {
    const QString file = makeBook("Books.mfd");
    auto doc = std::make_unique<TDocument>();
    std::atomic<int> progress{0};
    DbResult opened = DbResult::CannotOpen;
    std::thread([&] { opened = doc->Open(file, &progress); }).join();
    ASSERT_EQ(opened, DbResult::Ok);
    EXPECT_GT(progress.load(), 0);
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    for (const char* name : {"Food", "Rent", "Travel"})
        ASSERT_NE(doc->categories->create(name, 0), 0);

    ASSERT_EQ(doc->BeginSave(), DbResult::Ok);
    DbResult written = DbResult::CannotOpen;
    std::thread writer([&] { written = doc->WriteBook(); });
    size_t seen = 0;
    for (int i = 0; i < 200; ++i) seen = std::max(seen, doc->categories->list().size());
    writer.join();
    EXPECT_EQ(written, DbResult::Ok);
    EXPECT_GE(seen, 3u);
    EXPECT_FALSE(doc->HasUnsavedChanges());

    auto other = open(file);
    ASSERT_NE(other->categories->create("Books", 0), 0);
    ASSERT_EQ(other->Save(), DbResult::Ok);
    DbResult merged = DbResult::CannotOpen;
    std::thread([&] { merged = doc->MergeOwnFile(); }).join();
    EXPECT_EQ(merged, DbResult::Ok);
    EXPECT_TRUE(hasCategory(*doc, "Books"));
}

}  // namespace
