#include <sys/stat.h>

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "AppSettings.h"
#include "Formatter.h"
#include "DocumentFixture.h"
#include "base/Checksums.h"
#include "book/Users.h"
#include "store/Settings.h"

namespace {

using moxel::DbResult;

class DocumentSyncTest : public DocumentFixture {
  protected:
    // One change and its export; the part's name.
    QString change(TDocument& doc, const std::string& category) {
        EXPECT_NE(doc.categories->create(category, 0), 0);
        const QStringList before = doc.ListSyncParts();
        doc.ExportSyncData();
        const QStringList after = doc.ListSyncParts();
        EXPECT_EQ(after.size(), before.size() + 1);
        return after.isEmpty() ? QString() : after.front();
    }
    QString prefix(const TDocument& doc) const {
        return QString::number(static_cast<int64_t>(doc.stamp)) + '.';
    }
};

TEST_F(DocumentSyncTest, TheFolderIsNamedByTheWholePath) {
    // The checksum of the example path the folder names were first given for.
    EXPECT_EQ(moxel::crc64(":\\Books.mfd"), 10476152224320593708ull);
    TDocument c, d, unnamed;
    c.FileName = "C:\\Books.mfd";
    d.FileName = "D:\\Books.mfd";
    EXPECT_EQ(c.GetSyncFolder(),
              AppSettings::GetCacheFolder() + QString::number(moxel::crc64("C:\\Books.mfd")) + '/');
    // Two files that differ in the first character are two documents with two folders.
    EXPECT_NE(c.GetSyncFolder(), d.GetSyncFolder());
    EXPECT_EQ(unnamed.GetSyncFolder(), AppSettings::GetCacheFolder() + "0/");
    EXPECT_TRUE(QFileInfo(c.GetSyncFolder()).isDir());
    EXPECT_EQ(c.GetUploadFolder(), c.GetSyncFolder() + "upload/");
    EXPECT_TRUE(QFileInfo(c.GetUploadFolder()).isDir());

    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    EXPECT_EQ(doc->GetSyncFolder(), AppSettings::GetCacheFolder() +
                                        QString::number(moxel::crc64(file.toUtf8().toStdString())) +
                                        '/');
}

TEST_F(DocumentSyncTest, EveryChangeBecomesAPartNewestFirst) {
    auto doc = open(makeBook("Books.mfd"));
    const QString folder = doc->GetSyncFolder();
    EXPECT_TRUE(doc->ListSyncParts().isEmpty());
    const QString first = change(*doc, "Food");
    EXPECT_TRUE(QFileInfo::exists(folder + "main"));
    EXPECT_TRUE(first.startsWith(prefix(*doc)));
    const QString second = change(*doc, "Rent");
    EXPECT_EQ(doc->ListSyncParts(), (QStringList{second, first}));
    EXPECT_TRUE(doc->storage->pendingChanges().empty());

    // Parts of other databases, folders and hidden files are no parts of this one.
    writeBytes(folder + "123." + QString::number(moxel::DataBase::nowStamp() + 1000), "x");
    writeBytes(folder + "." + prefix(*doc) + "99999999999999", "x");
    QDir(folder).mkdir(prefix(*doc) + "1");
    EXPECT_EQ(doc->ListSyncParts().size(), 2);

    // Nothing pending: no part, the code in the log.
    log.clear();
    doc->ExportSyncData();
    EXPECT_EQ(doc->ListSyncParts().size(), 2);
    EXPECT_EQ(log.back(), "export sync data error: 6");
}

TEST_F(DocumentSyncTest, TemporaryFilesOfKilledWritesAreNoPartsAndGoWhenStale) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    const QString folder = doc->GetSyncFolder();
    const QString upload = doc->GetUploadFolder();
    const QString part = change(*doc, "Food");
    ASSERT_EQ(doc->Save(), DbResult::Ok);
    const QStringList parts = doc->ListSyncParts();
    // What a write of a newer part left when it was killed before its rename: whole bytes of a
    // part under the temporary name, once old and once of a write that may still run.
    const QByteArray bytes = bytesOf(folder + part);
    const QString stale = part + ".0123456789ab.tmp";
    const QString fresh = prefix(*doc) + "9" + QString::number(moxel::DataBase::nowStamp()) +
                          ".abcdef012345.tmp";
    for (const QString& name : {folder + stale, folder + fresh, upload + stale}) {
        writeBytes(name, bytes);
    }
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-2);
    for (const QString& name : {folder + stale, upload + stale}) {
        QFile touched(name);
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(old, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(doc->ListSyncParts(), parts);

    log.clear();
    auto reopened = open(file);
    EXPECT_FALSE(QFileInfo::exists(folder + stale));
    EXPECT_FALSE(QFileInfo::exists(upload + stale));
    EXPECT_TRUE(QFileInfo::exists(folder + fresh));
    EXPECT_EQ(log.filter("import part: ").size(), parts.size());
    EXPECT_TRUE(log.contains("remove stale temporary file: " + stale));
    EXPECT_EQ(reopened->ListSyncParts(), parts);
}

TEST_F(DocumentSyncTest, PartsCarryChangesToAnotherCopy) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    QFile::copy(file, path("Copy.mfd"));
    change(*doc, "Food");
    auto copy = open(path("Copy.mfd"));
    for (const QString& part : doc->ListSyncParts()) {
        EXPECT_EQ(copy->ImportPart(doc->GetSyncFolder() + part), DbResult::Ok);
        EXPECT_EQ(log.back(), "import part: " + part + " 0");
    }
    EXPECT_TRUE(hasCategory(*copy, "Food"));
    EXPECT_EQ(copy->ImportPart(path("missing")), DbResult::CannotOpen);
}

TEST_F(DocumentSyncTest, APartTheBookHoldsMergesAsNothing) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    change(*doc, "Food");
    ASSERT_EQ(doc->Save(), DbResult::Ok);

    moxel::DataBase plain(doc->formatter);
    ASSERT_EQ(plain.load(std::filesystem::path(file.toStdString())), DbResult::Ok);
    auto reopened = open(file);  // replays "main" and the part
    EXPECT_TRUE(reopened->storage->pendingChanges().empty());
    EXPECT_EQ(reopened->storage->versions().size(), plain.storage->versions().size());
    EXPECT_TRUE(log.filter("import part: ").front().endsWith(" 0"));
}

TEST_F(DocumentSyncTest, ASaveWritesThePendingChangesAsAPart) {
    const QString file = makeBook("Books.mfd");
    QFile::copy(file, path("Before.mfd"));
    auto doc = open(file);
    doc->categories->create("Food", 0);
    ASSERT_EQ(doc->Save(), DbResult::Ok);
    const QStringList parts = doc->ListSyncParts();
    ASSERT_EQ(parts.size(), 1);
    auto before = open(path("Before.mfd"));
    EXPECT_EQ(before->ImportPart(doc->GetSyncFolder() + parts.front()), DbResult::Ok);
    EXPECT_TRUE(hasCategory(*before, "Food"));
    // Nothing the saved book holds is left for a later part, also what saving stored itself.
    EXPECT_TRUE(doc->storage->pendingChanges().empty());
    ASSERT_EQ(doc->Save(), DbResult::Ok);
    EXPECT_TRUE(doc->storage->pendingChanges().empty());
}

// A save whose changes cannot go into a part writes no book either: the changes stay pending and
// the next save that can write its part carries them.
TEST_F(DocumentSyncTest, ASaveWhosePartCannotBeWrittenFailsAndKeepsItsChanges) {
    enum class Blocked { ReadOnlyFolder, FileInPlaceOfTheFolder };
    for (const Blocked blocked : {Blocked::ReadOnlyFolder, Blocked::FileInPlaceOfTheFolder}) {
        SCOPED_TRACE(static_cast<int>(blocked));
        const QString file = makeBook("Books.mfd");
        auto doc = open(file);
        const QString folder = doc->GetSyncFolder();
        doc->ExportSyncData();  // "main" in place
        const QByteArray before = bytesOf(file);
        ASSERT_NE(doc->categories->create("Food", 0), 0);

        QDir(folder).removeRecursively();
        if (blocked == Blocked::ReadOnlyFolder) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
            // Root writes into a read-only folder all the same.
            QFile probe(folder + "probe");
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                ::chmod(QFile::encodeName(folder).constData(), 0755);
                continue;
            }
        } else {
            writeBytes(QString(folder).chopped(1), "a file where the folder should be");
        }

        EXPECT_NE(doc->Save(), DbResult::Ok);
        EXPECT_EQ(bytesOf(file), before);
        EXPECT_FALSE(doc->storage->pendingChanges().empty());

        if (blocked == Blocked::ReadOnlyFolder) {
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        } else {
            QFile::remove(QString(folder).chopped(1));
        }
        ASSERT_EQ(doc->Save(), DbResult::Ok);
        EXPECT_TRUE(doc->storage->pendingChanges().empty());
        EXPECT_TRUE(hasCategory(*open(file), "Food"));
        // The part carries the change to a copy of the book as it was.
        const QString copy = path("Before.mfd");
        writeBytes(copy, before);
        auto other = open(copy);
        for (const QString& part : doc->ListSyncParts()) other->ImportPart(folder + part);
        EXPECT_TRUE(hasCategory(*other, "Food"));
        QDir(folder).removeRecursively();
        QDir(other->GetSyncFolder()).removeRecursively();
        QFile::remove(copy);
    }
}

TEST_F(DocumentSyncTest, ADamagedFileIsRebuiltFromItsSyncFolder) {
    const QString file = makeBook("Books.mfd");
    change(*open(file), "Food");

    for (const bool badMagic : {true, false}) {
        QByteArray damaged = bytesOf(file);
        if (badMagic) {
            damaged.replace(8, 9, "Not a DBE");
        } else {
            damaged.truncate(damaged.size() / 2);  // the header still names the database
        }
        writeBytes(file, damaged);
        log.clear();
        auto doc = open(file);
        EXPECT_EQ(doc->FileName, file);
        EXPECT_TRUE(hasCategory(*doc, "Food")) << badMagic;
        EXPECT_TRUE(log.contains("open result: 0"));
        // What is left of the damaged file stays for rescue: the book goes elsewhere.
        EXPECT_NE(doc->Save(), DbResult::Ok);
        EXPECT_EQ(bytesOf(file), damaged);
        EXPECT_EQ(doc->SaveTo(path("Rescued.mfd")), DbResult::Ok);
        EXPECT_TRUE(hasCategory(*open(path("Rescued.mfd")), "Food"));
        writeBytes(file, bytesOf(path("Rescued.mfd")));
    }
}

// A damaged file whose stand-in cannot serve stays as it is, and the document gets no file name.
TEST_F(DocumentSyncTest, AStandInThatCannotServeIsNeverSavedOverTheFile) {
    const struct {
        const char* what;
        std::function<void(const QString& main, const QString& otherBook)> spoilMain;
        std::function<void(QByteArray&)> damage;
        DbResult code;
    } cases[] = {
        {"a main of another database for a file whose header still names its own",
         [](const QString& main, const QString& otherBook) {
             ASSERT_TRUE(QFile::remove(main));
             ASSERT_TRUE(QFile::copy(otherBook, main));
         },
         [](QByteArray& bytes) { bytes.truncate(bytes.size() / 2); }, DbResult::DamagedBody},
        {"a main of a newer version for a file that is no database",
         [](const QString& main, const QString&) {
             QByteArray newer = bytesOf(main);
             markNewerVersion(newer);
             writeBytes(main, newer);
         },
         [](QByteArray& bytes) { bytes.replace(8, 9, "Not a DBE"); }, DbResult::VersionTooNew},
    };
    const QString otherBook = makeBook("Other.mfd");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = makeBook("Books.mfd");
        auto doc = open(file);
        change(*doc, "Food");
        c.spoilMain(doc->GetSyncFolder() + "main", otherBook);
        QByteArray damaged = bytesOf(file);
        c.damage(damaged);
        writeBytes(file, damaged);
        auto reopened = open(file, c.code);
        EXPECT_TRUE(reopened->FileName.isEmpty());
        EXPECT_NE(reopened->Save(), DbResult::Ok);
        EXPECT_EQ(bytesOf(file), damaged);
    }
}

TEST_F(DocumentSyncTest, AMainOfAnotherDatabaseIsReplacedByTheNextExport) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    const QString main = doc->GetSyncFolder() + "main";
    QFile::remove(main);  // the one the open made
    ASSERT_TRUE(QFile::copy(makeBook("Other.mfd"), main));
    auto reopened = open(file);
    EXPECT_TRUE(log.contains("sync result: 3"));
    change(*reopened, "Food");
    moxel::DataBase copy(reopened->formatter);
    ASSERT_EQ(copy.load(std::filesystem::path(main.toStdString())), DbResult::Ok);
    EXPECT_EQ(copy.stamp, reopened->stamp);
}

TEST_F(DocumentSyncTest, CompactionAtOneHundredAndTenParts) {
    auto doc = open(makeBook("Books.mfd"));
    const QString folder = doc->GetSyncFolder();
    for (int i = 0; i < 108; ++i) change(*doc, "c" + std::to_string(i));
    // A part that cannot be read, set aside by the compaction that reads it, and a copy of a
    // real one under a name without a time, which is no part: neither counted nor merged nor
    // removed.
    const QString unreadable = prefix(*doc) + "1";
    const QString untimed = prefix(*doc) + "untimed";
    QFile::copy(folder + doc->ListSyncParts().back(), folder + untimed);
    writeBytes(folder + unreadable, "MDBSYNC garbage");
    ASSERT_EQ(doc->ListSyncParts().size(), 109);
    EXPECT_EQ(doc->ListSyncParts().back(), unreadable);

    log.clear();
    change(*doc, "c109");  // 109 listed: part 110, nothing removed
    EXPECT_EQ(doc->ListSyncParts().size(), 110);
    EXPECT_TRUE(log.filter("remove backup file").isEmpty());

    const QStringList before = doc->ListSyncParts();
    const QByteArray oldMain = bytesOf(folder + "main");
    log.clear();
    doc->categories->create("c110", 0);
    doc->ExportSyncData();  // 110 listed: "main" anew, the 55 newest kept, then the new part
    const QStringList after = doc->ListSyncParts();
    EXPECT_EQ(after.size(), 56);  // 55 + the new part
    EXPECT_EQ(after.mid(1, 55), before.mid(0, 55));
    EXPECT_FALSE(after.contains(unreadable));
    EXPECT_EQ(bytesOf(folder + "unreadable/" + unreadable), QByteArray("MDBSYNC garbage"));
    EXPECT_FALSE(after.contains(untimed));
    EXPECT_TRUE(QFileInfo::exists(folder + untimed));
    EXPECT_EQ(log.filter("remove backup file: ").size(), 54);
    EXPECT_TRUE(log.contains("set aside: " + unreadable + " as " + unreadable + " (unreadable)"));
    // Removal comes after the new "main" was written, and that "main" holds every change.
    EXPECT_LT(log.lastIndexOf("save result: 0"),
              log.indexOf(QRegularExpression("remove backup.*")));
    EXPECT_NE(bytesOf(folder + "main"), oldMain);
    moxel::DataBase main(doc->formatter);
    ASSERT_EQ(main.load(std::filesystem::path((folder + "main").toStdString())), DbResult::Ok);
    main.setCurrentUser(moxel::FixedId::kAdministrator);
    EXPECT_EQ(main.categories->list().size(), doc->categories->list().size());
}

TEST_F(DocumentSyncTest, PartsGoToTheUploadOnlyForALinkedAccount) {
    auto doc = open(makeBook("Books.mfd"));
    int uploads = 0;
    TDocument::StartUpload = [&](TDocument& d) {
        EXPECT_EQ(&d, doc.get());
        ++uploads;
    };
    const QString upload = doc->GetUploadFolder();

    // Linked but neither token nor server: nothing leaves the folder.
    moxel::SyncSettings sync = *doc->settings->getSyncSettings();
    sync.autoSync = 1;
    ASSERT_TRUE(doc->settings->saveSyncSettings(sync));
    change(*doc, "Food");
    EXPECT_TRUE(QDir(upload).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(uploads, 0);

    ASSERT_TRUE(doc->settings->setSyncAccount("me@example.org", "token", "Books"));
    log.clear();
    const QString part = change(*doc, "Rent");
    EXPECT_EQ(QDir(upload).entryList(QDir::Files | QDir::Hidden), QStringList{part});
    EXPECT_EQ(bytesOf(upload + part), bytesOf(doc->GetSyncFolder() + part));
    EXPECT_TRUE(log.contains("export sync data: " + part + " 0"));
    EXPECT_EQ(uploads, 1);

    // A server of its own without a token: copied, but not linked, so no upload starts.
    sync = *doc->settings->getSyncSettings();
    sync.token.clear();
    sync.server = "https://books.example.org";
    sync.autoSync = 0;
    ASSERT_TRUE(doc->settings->saveSyncSettings(sync));
    change(*doc, "Car");
    EXPECT_EQ(QDir(upload).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(uploads, 1);
}

TEST_F(DocumentSyncTest, PartsExportedInTheSameMillisecondKeepTheirOwnNames) {
    auto doc = open(makeBook("Books.mfd"));
    doc->categories->create("Food", 0);
    doc->ExportSyncData();
    const QString future = prefix(*doc) + QString::number(moxel::DataBase::nowStamp() + 60'000);
    QFile::rename(doc->GetSyncFolder() + doc->ListSyncParts().front(),
                  doc->GetSyncFolder() + future);
    doc->categories->create("Rent", 0);
    doc->ExportSyncData();
    const QStringList parts = doc->ListSyncParts();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.back(), future);
}

// Whether the next export is one for a worker: from kManyChanges pending changes on, or with a
// whole copy of the book to write.
TEST_F(DocumentSyncTest, AnExportIsLargeWithManyChangesOrACopyOfTheWholeBook) {
    auto doc = open(makeBook("Books.mfd"));
    const QString folder = doc->GetSyncFolder();
    QFile::remove(folder + "main");
    EXPECT_TRUE(doc->SyncExportIsLarge());  // "main" to write
    change(*doc, "Food");
    EXPECT_FALSE(doc->SyncExportIsLarge());

    ASSERT_NE(doc->categories->create("Rent", 0), 0);
    const std::vector<moxel::Storage::BlockPtr> one = doc->storage->pendingChanges();
    ASSERT_FALSE(one.empty());
    const size_t few = TDocument::kManyChanges - one.size();
    doc->storage->requeuePendingChanges(std::vector(few - 1, one.front()));
    EXPECT_FALSE(doc->SyncExportIsLarge());
    doc->storage->requeuePendingChanges({one.front()});
    EXPECT_TRUE(doc->SyncExportIsLarge());
    doc->storage->clearPendingChanges();

    const QStringList parts = doc->ListSyncParts();
    for (int i = 1; i < TDocument::kCompactionTrigger - parts.size(); ++i)
        writeBytes(folder + prefix(*doc) + QString::number(i), "x");
    EXPECT_FALSE(doc->SyncExportIsLarge());
    writeBytes(folder + prefix(*doc) + "0", "x");
    EXPECT_TRUE(doc->SyncExportIsLarge());  // a compaction due
}

}  // namespace

namespace {

using moxel::DbResult;

// The export of a large change as the window runs it: written on a worker, finished on the
// thread that asked.
class ParallelSyncExportTest : public DocumentSyncTest {
  protected:
    void TearDown() override {
        TDocument::PartPlaced = nullptr;
        DocumentSyncTest::TearDown();
    }
    static TDocument::SyncPart writeOnWorker(TDocument& doc) {
        TDocument::SyncPart part;
        std::thread([&] { part = doc.WriteSyncPart(); }).join();
        return part;
    }
    static std::vector<std::string> encoded(const std::vector<moxel::Storage::BlockPtr>& blocks) {
        std::vector<std::string> out;
        for (const auto& block : blocks) {
            out.emplace_back();
            moxel::format::Block::writeTo(*block, out.back());
        }
        return out;
    }
    // The changes a part file carries, each encoded; empty when it cannot be read.
    static std::vector<std::string> changesIn(const QString& file) {
        std::istringstream in(bytesOf(file).toStdString());
        moxel::format::SyncHeader header;
        moxel::format::BlockList blocks;
        if (!moxel::format::readSyncFile(in, std::nullopt, header, blocks).ok())
            return {};
        return encoded({blocks.begin(), blocks.end()});
    }
    static void link(TDocument& doc) {
        ASSERT_TRUE(doc.settings->setSyncAccount("me@example.org", "token", "Books"));
        moxel::SyncSettings sync = *doc.settings->getSyncSettings();
        sync.autoSync = 1;
        ASSERT_TRUE(doc.settings->saveSyncSettings(sync));
    }
};

// The part holds what was pending, "main" included where it was due; the worker calls no hook,
// the thread that finishes calls each once.
TEST_F(ParallelSyncExportTest, APartWrittenOnAWorkerHoldsThePendingChanges) {
    auto doc = open(makeBook("Books.mfd"));
    const QString folder = doc->GetSyncFolder();
    QFile::remove(folder + "main");
    link(*doc);
    for (const char* name : {"Food", "Rent", "Travel"})
        ASSERT_NE(doc->categories->create(name, 0), 0);
    const std::vector<std::string> pending = encoded(doc->storage->pendingChanges());
    std::vector<std::thread::id> placed, uploads;
    TDocument::PartPlaced = [&](const QString&) { placed.push_back(std::this_thread::get_id()); };
    TDocument::StartUpload = [&](TDocument&) { uploads.push_back(std::this_thread::get_id()); };
    log.clear();

    const TDocument::SyncPart part = writeOnWorker(*doc);
    ASSERT_EQ(part.result, DbResult::Ok);
    EXPECT_TRUE(placed.empty());
    EXPECT_TRUE(uploads.empty());
    EXPECT_EQ(doc->ListSyncParts(), QStringList{part.name});
    EXPECT_TRUE(doc->storage->pendingChanges().empty());
    EXPECT_TRUE(QFileInfo::exists(folder + "main"));
    EXPECT_EQ(changesIn(folder + part.name), pending);
    EXPECT_EQ(bytesOf(doc->GetUploadFolder() + part.name), bytesOf(folder + part.name));

    EXPECT_EQ(doc->FinishSyncExport(part), DbResult::Ok);
    EXPECT_EQ(placed, std::vector{std::this_thread::get_id()});
    EXPECT_EQ(uploads, std::vector{std::this_thread::get_id()});
    EXPECT_EQ(log.back(), "export sync data: " + part.name + " 0");
}

// A part that cannot be written on the worker leaves its changes pending, ahead of later ones,
// and the next part carries them.
TEST_F(ParallelSyncExportTest, AFailedPartLeavesItsChangesForTheNext) {
    auto doc = open(makeBook("Books.mfd"));
    const QString folder = doc->GetSyncFolder();
    doc->ExportSyncData();  // "main" in place
    ASSERT_NE(doc->categories->create("Food", 0), 0);
    const std::vector<std::string> food = encoded(doc->storage->pendingChanges());
    int placed = 0;
    TDocument::PartPlaced = [&](const QString&) { ++placed; };

    QDir(folder).removeRecursively();
    writeBytes(QString(folder).chopped(1), "a file where the folder should be");
    const TDocument::SyncPart failed = writeOnWorker(*doc);
    EXPECT_EQ(failed.result, DbResult::WriteFailed);
    EXPECT_EQ(encoded(doc->storage->pendingChanges()), food);
    EXPECT_EQ(doc->FinishSyncExport(failed), DbResult::WriteFailed);
    EXPECT_EQ(log.back(), "export sync data error: " +
                              QString::number(static_cast<int>(DbResult::WriteFailed)));
    EXPECT_EQ(placed, 0);

    QFile::remove(QString(folder).chopped(1));
    ASSERT_NE(doc->categories->create("Rent", 0), 0);
    const std::vector<std::string> both = encoded(doc->storage->pendingChanges());
    ASSERT_GT(both.size(), food.size());
    EXPECT_TRUE(std::equal(food.begin(), food.end(), both.begin()));
    const TDocument::SyncPart next = writeOnWorker(*doc);
    ASSERT_EQ(next.result, DbResult::Ok);
    EXPECT_EQ(doc->FinishSyncExport(next), DbResult::Ok);
    EXPECT_EQ(placed, 1);
    EXPECT_EQ(changesIn(doc->GetSyncFolder() + next.name), both);
}

// A change that finds "main" due on the window's thread (the first after the login, which signs it
// anew) places its part and returns while a thread of its own writes the whole copy; the changes
// after it do not wait for that copy either. A close while it is written waits for it, and the
// copy is the book as the login signs it.
TEST_F(ParallelSyncExportTest, AWholeCopyIsWrittenOffTheWindowThreadAndACloseWaitsForIt) {
    static char name[] = "services_tests";
    static char* argv[] = {name};
    int argc = 1;
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    auto doc = open(makeBook("Books.mfd"));  // logged in after the open: "main" is due
    const QString folder = doc->GetSyncFolder();
    const QByteArray unsigned_ = bytesOf(folder + "main");
    ASSERT_FALSE(signerOf(unsigned_));

    // The writer of "main" is held where it tells its outcome, until it is let go.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> writtenOnWindowThread;
    bool letGo = false, heldTooLong = false, writerDone = false;
    Utils::SetLogSink([&](const QString& line) {
        if (!line.startsWith("save result"))
            return;
        std::unique_lock<std::mutex> lock(mutex);
        const bool window = QThread::currentThread() == QCoreApplication::instance()->thread();
        writtenOnWindowThread.push_back(window);
        changed.notify_all();
        if (window)
            return;
        heldTooLong = !changed.wait_for(lock, std::chrono::seconds(10), [&] { return letGo; });
        writerDone = true;
    });
    const QString first = change(*doc, "First");
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return !writtenOnWindowThread.empty(); }));
        EXPECT_EQ(writtenOnWindowThread, std::vector<bool>{false});
    }
    const QString second = change(*doc, "Second");
    EXPECT_NE(second, first);

    std::thread closer([&] {
        const std::lock_guard<std::mutex> lock(mutex);
        letGo = true;
        changed.notify_all();
    });
    doc.reset();
    closer.join();
    Utils::SetLogSink(nullptr);
    EXPECT_TRUE(writerDone);
    EXPECT_FALSE(heldTooLong);
    EXPECT_EQ(writtenOnWindowThread, std::vector<bool>{false});  // one copy, not one a change

    const QByteArray main = bytesOf(folder + "main");
    EXPECT_EQ(signerOf(main), moxel::FixedId::kAdministrator);
    moxel::DataBase copy(std::make_shared<Utils::Formatter>());
    ASSERT_EQ(copy.load(std::filesystem::path((folder + "main").toStdString())), DbResult::Ok);
    copy.setCurrentUser(moxel::FixedId::kAdministrator);
    bool holdsFirst = false;
    for (const auto& category : copy.categories->list())
        holdsFirst |= category->categoryName == "First";
    EXPECT_TRUE(holdsFirst);
}

}  // namespace

namespace {

using moxel::DbResult;

class BookKeyTest : public DocumentSyncTest {
  protected:
    // Every file under a folder, its subfolders included.
    static QList<QByteArray> filesUnder(const QString& folder) {
        QList<QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << bytesOf(it.next());
        return files;
    }
    // Copies every part of `from`'s folder that `to`'s lacks, as the exchange between two
    // computers does.
    static void exchange(TDocument& from, TDocument& to) {
        for (const QString& part : from.ListSyncParts()) {
            if (!QFileInfo::exists(to.GetSyncFolder() + part)) {
                ASSERT_TRUE(QFile::copy(from.GetSyncFolder() + part, to.GetSyncFolder() + part));
            }
        }
    }
    // The book file at `file` as a version before the users' keys left it: no user holds one.
    void dropKeys(const QString& file) {
        TDocument doc;
        ASSERT_EQ(doc.Open(file), DbResult::Ok);
        for (const auto& live : doc.users->list()) {
            moxel::User bare = *live;
            bare.setSigningKey({}, {});
            ASSERT_TRUE(doc.storage->updateEntryAs(bare, std::make_shared<moxel::User>(),
                                                   moxel::Storage::Rights::kForced));
        }
        ASSERT_EQ(doc.SaveTo(file), DbResult::Ok);
    }
};

// Two computers with copies of a book from before the users' keys: the administrator's first
// login on each makes the same key from the password, so each takes the other's parts. What came
// before that login waits, and is taken in as signed once the key is there.
TEST_F(BookKeyTest, TwoComputersOfABookFromBeforeTheKeysMakeTheSameKey) {
    const QString file = makeGuardedBook("Books.mfd", "shared secret");
    dropKeys(file);
    const QString other = path("Other.mfd");
    ASSERT_TRUE(QFile::copy(file, other));
    auto a = openAs(file, "shared secret");
    const std::string key = a->users->get(moxel::FixedId::kAdministrator).signingKey();
    ASSERT_FALSE(key.empty());
    for (const char* name : {"A1", "A2"}) change(*a, name);
    // The key made at the login reaches the book file with its save; until then the parts it
    // signed wait at the next open, as those of another computer do.
    ASSERT_EQ(a->Save(), DbResult::Ok);

    // B opens with A's parts in its folder before its administrator has logged in: they wait.
    auto b = std::make_unique<TDocument>();
    ASSERT_EQ(b->Open(other), DbResult::Ok);
    exchange(*a, *b);
    ASSERT_EQ(b->Open(other), DbResult::Ok);
    EXPECT_FALSE(hasCategory(*b, "A1"));
    EXPECT_EQ(b->WaitingFiles().parts, 2);
    ASSERT_TRUE(b->checkLogin(moxel::FixedId::kAdministrator, "shared secret"));
    ASSERT_TRUE(b->setCurrentUser(moxel::FixedId::kAdministrator));
    EXPECT_EQ(b->users->get(moxel::FixedId::kAdministrator).signingKey(), key);
    EXPECT_EQ(b->TakeInWaiting(), 2);
    EXPECT_TRUE(hasCategory(*b, "A2"));

    // From then on the parts go both ways as they come.
    QThread::msleep(2);
    change(*b, "B1");
    ASSERT_EQ(b->Save(), DbResult::Ok);
    exchange(*b, *a);
    a = openAs(file, "shared secret");
    EXPECT_TRUE(hasCategory(*a, "B1"));
    QThread::msleep(2);
    change(*a, "A3");
    exchange(*a, *b);
    ASSERT_EQ(b->Open(other), DbResult::Ok);
    EXPECT_TRUE(hasCategory(*b, "A3"));
    EXPECT_EQ(b->WaitingFiles().count(), 0);
}

// What goes to the other computers is signed by the one logged in: every part, its copy for
// the upload and "main". No file carries the key all copies of a book once shared.
TEST_F(BookKeyTest, EveryFileSentIsSignedByTheLogin) {
    const QString file = makeBook("Books.mfd");
    auto doc = open(file);
    ASSERT_TRUE(doc->settings->setSyncAccount("me@example.org", "token", "Books"));
    change(*doc, "Food");
    ASSERT_EQ(doc->Save(), DbResult::Ok);
    doc->storage->beginAction(moxel::kActionEdit);
    moxel::DBSettings settings = *doc->settings->getDBSettings();
    settings.customField1Caption = "Receipt";
    doc->settings->saveDBSettings(settings);
    doc->ExportSyncData();
    change(*doc, "Rent");
    ASSERT_EQ(doc->Save(), DbResult::Ok);

    const QList<QByteArray> sent = filesUnder(doc->GetSyncFolder());
    ASSERT_GE(sent.size(), 4);  // "main", parts and their copies for the upload
    for (const QByteArray& bytes : sent) {
        EXPECT_EQ(signerOf(bytes), std::optional<int64_t>(moxel::FixedId::kAdministrator));
        EXPECT_FALSE(carriesSharedKey(bytes));
    }
    EXPECT_FALSE(carriesSharedKey(bytesOf(file)));

    // A copy of the book file holds the users' keys as the book does: its parts pass.
    ASSERT_TRUE(QFile::copy(file, path("Copy.mfd")));
    auto copy = open(path("Copy.mfd"));
    change(*copy, "Fuel");
    const QString part = copy->ListSyncParts().front();
    ASSERT_TRUE(QFile::copy(copy->GetSyncFolder() + part, doc->GetSyncFolder() + part));
    EXPECT_EQ(doc->ImportPart(doc->GetSyncFolder() + part), DbResult::Ok);
    EXPECT_TRUE(hasCategory(*doc, "Fuel"));
}

// A part and a full copy that no key of the book signed (a copy's holder who cannot open the
// administrator's key writes them unsigned) are set aside, said, never deleted; an
// administrator takes them in.
TEST_F(BookKeyTest, WhatNoKeySignedWaitsForAnAdministrator) {
    const QString file = makeGuardedBook("Books.mfd", "owner's");
    ASSERT_TRUE(QFile::copy(file, path("Stranger.mfd")));
    auto doc = openAs(file, "owner's");
    change(*doc, "Food");
    ASSERT_EQ(doc->Save(), DbResult::Ok);
    // The stranger does not know the administrator's password: the part, and a "main" with one
    // more change in it, go out unsigned.
    auto stranger = open(path("Stranger.mfd"));
    EXPECT_EQ(stranger->signer(), std::nullopt);
    QThread::msleep(2);
    const QString part = change(*stranger, "Fuel");
    QThread::msleep(2);
    stranger->categories->create("Rent", 0);
    ASSERT_EQ(stranger->SaveSnapshot(path("Main.mfd")), DbResult::Ok);
    const QString folder = doc->GetSyncFolder();
    ASSERT_TRUE(QFile::copy(stranger->GetSyncFolder() + part, folder + part));
    QFile::remove(folder + "main");
    ASSERT_TRUE(QFile::copy(path("Main.mfd"), folder + "main"));

    log.clear();
    doc = openAs(file, "owner's");
    EXPECT_FALSE(hasCategory(*doc, "Fuel"));
    EXPECT_FALSE(hasCategory(*doc, "Rent"));
    EXPECT_FALSE(QFileInfo::exists(folder + part));
    EXPECT_TRUE(log.contains("set aside: " + part + " as " + part));
    const TDocument::Waiting waiting = doc->WaitingFiles();
    EXPECT_EQ(waiting.parts, 1);
    EXPECT_EQ(waiting.copies, 1);
    EXPECT_EQ(waiting.writers, std::vector<int64_t>{moxel::FixedId::kAdministrator});
    // The book's own "main" is written anew at once, and the next open sets nothing aside.
    EXPECT_TRUE(QFileInfo::exists(folder + "main"));
    log.clear();
    doc = openAs(file, "owner's");
    EXPECT_TRUE(log.filter("set aside").isEmpty());
    EXPECT_EQ(doc->WaitingFiles().count(), 2);

    EXPECT_EQ(doc->TakeInWaiting(), 2);
    EXPECT_TRUE(hasCategory(*doc, "Fuel"));
    EXPECT_TRUE(hasCategory(*doc, "Rent"));
    EXPECT_EQ(doc->WaitingFiles().count(), 0);
    // One step to undo, as what a synchronisation brought.
    EXPECT_EQ(doc->storage->undoActionType(), moxel::kActionImport);
    doc = openAs(file, "owner's");
    EXPECT_TRUE(hasCategory(*doc, "Fuel"));
    EXPECT_TRUE(hasCategory(*doc, "Rent"));
}

}  // namespace
