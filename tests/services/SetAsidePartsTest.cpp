#include <QDateTime>
#include <QThread>
#include <atomic>
#include <thread>

#include "DocumentFixture.h"
#include "SetAside.h"
#include "WaitingSummary.h"
#include "book/Users.h"
#include "store/User.h"

namespace {

using moxel::DbResult;

class SetAsidePartsTest : public DocumentFixture {
  protected:
    void TearDown() override {
        SetAside::Counted = nullptr;
        DocumentFixture::TearDown();
    }
    // A book its administrator changed and saved once.
    QString keyedBook(const QString& name) {
        const QString file = makeBook(name);
        auto doc = open(file);
        EXPECT_NE(doc->categories->create("Food", 0), 0);
        doc->ExportSyncData();
        EXPECT_EQ(doc->Save(), DbResult::Ok);
        return file;
    }
    // The newest part of `from`, copied into `to`'s sync folder; its name.
    static QString handOver(TDocument& from, TDocument& to) {
        const QString part = from.ListSyncParts().front();
        EXPECT_TRUE(QFile::copy(from.GetSyncFolder() + part, to.GetSyncFolder() + part));
        return part;
    }
    static bool hasUser(TDocument& doc, const std::string& name) {
        const auto& users = doc.users->list();
        return std::any_of(users.begin(), users.end(),
                           [&](const auto& user) { return user->name() == name; });
    }
};

class ParallelSetAsidePartsTest : public SetAsidePartsTest {};

// A file that no key of the book signed names its writer unchecked: what it says the
// administrator or the program itself did to users and their rights is shown before the take-in
// and never taken in; the rest of it is.
TEST_F(SetAsidePartsTest, ATakeInBringsNoUsersOrPasswordsAsTheAdministratorOrTheProgram) {
    const QString file = makeGuardedBook("Books.mfd", "owner's");
    // A copy whose holder cannot open the administrator's key: what it writes goes out unsigned.
    ASSERT_TRUE(QFile::copy(file, path("Stranger.mfd")));
    auto doc = openAs(file, "owner's");
    ASSERT_NE(doc->categories->create("Food", 0), 0);
    doc->ExportSyncData();
    ASSERT_EQ(doc->Save(), DbResult::Ok);

    auto stranger = open(path("Stranger.mfd"));
    QThread::msleep(2);
    ASSERT_NE(stranger->categories->create("Fuel", 0), 0);
    moxel::User intruder;
    intruder.userName = "Intruder";
    ASSERT_NE(stranger->users->add(intruder), 0);
    stranger->changePassword("mine", "");
    stranger->ExportSyncData();
    const QString asAdministrator = handOver(*stranger, *doc);
    QThread::msleep(2);
    stranger->storage->setCurrentUser(std::make_shared<moxel::User>());  // the program itself
    moxel::User another;
    another.userName = "Another intruder";
    ASSERT_NE(stranger->users->add(another), 0);
    stranger->ExportSyncData();
    const QString asProgram = handOver(*stranger, *doc);
    ASSERT_NE(asAdministrator, asProgram);

    doc = openAs(file, "owner's");
    ASSERT_EQ(doc->WaitingFiles().parts, 2);
    const std::vector<moxel::PeopleChange> shown =
        SetAside::PeopleChanges(*doc, doc->GetWaitingFolder());
    const auto find = [&](const std::string& name, int64_t writer) {
        return std::find_if(shown.begin(), shown.end(), [&](const auto& change) {
            return change.name == name && change.writer == writer;
        });
    };
    const auto created = find("Intruder", moxel::FixedId::kAdministrator);
    ASSERT_NE(created, shown.end());
    EXPECT_TRUE(created->created);
    EXPECT_TRUE(created->refused());
    const auto password = find("Administrator", moxel::FixedId::kAdministrator);
    ASSERT_NE(password, shown.end());
    EXPECT_TRUE(password->password);
    EXPECT_FALSE(password->created);
    const auto byProgram = find("Another intruder", 0);
    ASSERT_NE(byProgram, shown.end());
    EXPECT_TRUE(byProgram->refused());

    EXPECT_EQ(doc->TakeInWaiting(), 2);
    EXPECT_TRUE(hasCategory(*doc, "Fuel"));
    EXPECT_FALSE(hasUser(*doc, "Intruder"));
    EXPECT_FALSE(hasUser(*doc, "Another intruder"));
    EXPECT_TRUE(doc->users->get(moxel::FixedId::kAdministrator).checkPassword("owner's").matched);
    EXPECT_EQ(doc->WaitingFiles().count(), 0);
}

// What waits is summed up from every file on a worker, while the book changes on the main thread:
// by writer and kind of file, with the versions of each kind of entry, and what the files would
// change in users once per user and writer over all of them; a file that does not read is
// counted apart. A stop ends the reading early.
TEST_F(ParallelSetAsidePartsTest, WhatWaitsIsSummedUpOnAWorkerWhileTheBookChanges) {
    const QString file = makeGuardedBook("Books.mfd", "owner's");
    // A copy whose holder cannot open the administrator's key: what it writes goes out unsigned.
    ASSERT_TRUE(QFile::copy(file, path("Stranger.mfd")));
    auto doc = openAs(file, "owner's");
    auto stranger = open(path("Stranger.mfd"));
    ASSERT_NE(stranger->categories->create("Fuel", 0), 0);
    moxel::User intruder;
    intruder.userName = "Intruder";
    ASSERT_NE(stranger->users->add(intruder), 0);
    stranger->ExportSyncData();
    const QString part = handOver(*stranger, *doc);
    doc = openAs(file, "owner's");
    const QString folder = doc->GetWaitingFolder();
    constexpr int kCopies = 40;
    const QByteArray bytes = bytesOf(folder + part);
    for (int i = 1; i < kCopies; ++i) writeBytes(folder + part + QString::number(i), bytes);
    writeBytes(folder + "noise", QByteArray(213, 'x'));

    std::atomic<int64_t> read{0};
    std::atomic<bool> stop{false};
    SetAside::Summary summary;
    std::thread worker([&] { summary = SetAside::Summarise(*doc, folder, read, stop); });
    for (int i = 0; i < 20; ++i) {
        doc->categories->create("Edit " + std::to_string(i), 0);
        doc->ExportSyncData();
    }
    worker.join();
    EXPECT_FALSE(summary.stopped);
    EXPECT_EQ(summary.files, kCopies + 1);
    EXPECT_EQ(read.load(), kCopies + 1);
    EXPECT_EQ(summary.unreadable, 1);
    ASSERT_EQ(summary.groups.size(), 1u);
    const SetAside::WriterGroup& group = summary.groups.front();
    EXPECT_EQ(group.writer, moxel::FixedId::kAdministrator);
    EXPECT_FALSE(group.copies);
    EXPECT_EQ(group.files, kCopies);
    EXPECT_EQ(group.versions.at(moxel::EntryType::kCategory), kCopies);
    EXPECT_EQ(group.versions.at(moxel::EntryType::kUser) % kCopies, 0);
    ASSERT_EQ(summary.people.size(), 1u);
    EXPECT_EQ(summary.people.front().name, "Intruder");
    EXPECT_TRUE(summary.people.front().created);

    stop = true;
    read = 0;
    const SetAside::Summary stopped = SetAside::Summarise(*doc, folder, read, stop);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.files, 0);
}

// Parts that cannot be read (noise, a damaged body, another database's, a newer version's) are
// moved once into a folder of their own, whole, and no later open or compaction reads them.
TEST_F(SetAsidePartsTest, APartThatCannotBeReadIsSetAsideOnce) {
    const QString file = keyedBook("Books.mfd");
    const QString other = makeBook("Other.mfd");
    QByteArray othersPart;
    {
        auto stranger = open(other);
        ASSERT_NE(stranger->categories->create("Rent", 0), 0);
        stranger->ExportSyncData();
        othersPart = bytesOf(stranger->GetSyncFolder() + stranger->ListSyncParts().front());
    }
    auto doc = open(file);
    const QString folder = doc->GetSyncFolder();
    const QByteArray ownPart = bytesOf(folder + doc->ListSyncParts().front());
    QByteArray newer = ownPart;
    newer[7] = static_cast<char>(0x13);  // version 531
    const struct {
        const char* what;
        QByteArray bytes;
    } junk[] = {
        {"noise", QByteArray(213, 'x')},
        {"a damaged body", ownPart.left(19) + QByteArray("\x78\x01", 2) + QByteArray(200, '\x5a')},
        {"a cut part",
         ownPart.left((ownPart.size() - moxel::format::SignedTrailer::kSize) / 2)},
        {"another database's part", othersPart},
        {"a newer version's part", newer},
    };
    const QString prefix = QString::number(static_cast<int64_t>(doc->stamp)) + '.';
    QStringList names;
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (const auto& j : junk) {
        names << prefix + QString::number(now - 1000 + names.size());
        writeBytes(folder + names.back(), j.bytes);
    }

    log.clear();
    doc = open(file);
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(junk[i].what);
        EXPECT_FALSE(QFileInfo::exists(folder + names[i]));
        EXPECT_EQ(bytesOf(folder + "unreadable/" + names[i]), junk[i].bytes);
        EXPECT_EQ(log.filter("import part: " + names[i]).size(), 1);
    }
    EXPECT_EQ(doc->WaitingFiles().count(), 0);

    // A compaction and the next open read none of them again.
    log.clear();
    for (int i = 0; i <= TDocument::kCompactionTrigger; ++i) {
        doc->categories->create("c" + std::to_string(i), 0);
        doc->ExportSyncData();
    }
    ASSERT_LT(doc->ListSyncParts().size(), TDocument::kCompactionTrigger);
    ASSERT_EQ(doc->Save(), DbResult::Ok);
    doc = open(file);
    for (const QString& name : names) EXPECT_TRUE(log.filter(name).isEmpty()) << name.toStdString();
    EXPECT_EQ(QDir(folder + "unreadable/").entryList(QDir::Files).size(), names.size());
}

// What waits is counted from the folder alone, on any thread, each count once; an
// administrator may discard it, and nothing of it is taken in then.
TEST_F(SetAsidePartsTest, WhatWaitsIsCountedFromTheFolderAndCanBeDiscarded) {
    const QString file = makeGuardedBook("Books.mfd", "owner's");
    // A copy whose holder cannot open the administrator's key: what it writes goes out unsigned.
    ASSERT_TRUE(QFile::copy(file, path("Stranger.mfd")));
    auto doc = openAs(file, "owner's");
    ASSERT_NE(doc->categories->create("Food", 0), 0);
    doc->ExportSyncData();
    ASSERT_EQ(doc->Save(), DbResult::Ok);
    auto stranger = open(path("Stranger.mfd"));
    for (const char* name : {"Fuel", "Rent", "Gas"}) {
        QThread::msleep(2);
        ASSERT_NE(stranger->categories->create(name, 0), 0);
        stranger->ExportSyncData();
        handOver(*stranger, *doc);
    }
    doc = openAs(file, "owner's");
    const QString folder = doc->GetWaitingFolder();

    std::vector<std::thread::id> counts;
    SetAside::Counted = [&] { counts.push_back(std::this_thread::get_id()); };
    SetAside::Waiting counted;
    std::thread worker([&] { counted = SetAside::Count(folder); });
    const std::thread::id workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(counted.parts, 3);
    EXPECT_EQ(counted.copies, 0);
    EXPECT_EQ(counted.writers, std::vector<int64_t>{moxel::FixedId::kAdministrator});
    EXPECT_EQ(counts, std::vector<std::thread::id>{workerId});

    EXPECT_EQ(SetAside::Discard(folder), 3);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(doc->WaitingFiles().count(), 0);
    EXPECT_FALSE(hasCategory(*doc, "Fuel"));
    EXPECT_FALSE(hasCategory(*open(file), "Fuel"));
}

// Each file set aside keeps its bytes under a name of its own in the folder, which is made when
// it is not there: a name taken by other bytes gets the next free "~N", a file already there with
// the same bytes is not kept twice, and a full copy is named for the moment it was set aside.
TEST_F(SetAsidePartsTest, WhatIsSetAsideKeepsItsBytesUnderANameOfItsOwn) {
    const QString folder = path("aside/waiting/");
    const struct {
        const char* what;
        QString name;
        QByteArray bytes;
        QString kept;  // where it lies afterwards; empty: nowhere new
    } moves[] = {
        {"into a folder not made yet", "7.100", "first", "7.100"},
        {"the same name and bytes", "7.100", "first", ""},
        {"the same name, other bytes", "7.100", "second", "7.100~2"},
        {"again other bytes", "7.100", "third", "7.100~3"},
        {"another name", "7.101", "first", "7.101"},
        {"a full copy", "main", "copy", "main.42"},
        {"another full copy at the same moment", "main", "other copy", "main.42~2"},
    };
    QDir().mkpath(path("incoming"));
    for (const auto& move : moves) {
        SCOPED_TRACE(move.what);
        const QString from = path("incoming/") + move.name;
        writeBytes(from, move.bytes);
        const QStringList before = QDir(folder).entryList(QDir::Files);
        SetAside::Move(from, folder, 42, QString());
        EXPECT_FALSE(QFileInfo::exists(from));
        const QStringList after = QDir(folder).entryList(QDir::Files);
        EXPECT_EQ(after.size(), before.size() + (move.kept.isEmpty() ? 0 : 1));
        if (!move.kept.isEmpty()) {
            EXPECT_EQ(bytesOf(folder + move.kept), move.bytes);
        }
    }
    EXPECT_EQ(bytesOf(folder + "7.100"), QByteArray("first"));
}

}  // namespace
