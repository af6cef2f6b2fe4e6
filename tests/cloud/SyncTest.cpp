// Two computers keeping one book in step through the sync server.

#include <QFile>
#include <atomic>

#include "CloudFixture.h"
#include "DocumentFixture.h"
#include "base/Clock.h"
#include "format/SyncRecords.h"
#include "services/MainCopyWriter.h"
#include "store/VersionHistory.h"

namespace {

class SyncTest : public CloudFixture {
  protected:
    // Both computers, the first book holding the category "Food".
    void twoComputers() {
        CloudFixture::twoComputers([this](TDocument& book) { food = addCategory(book, "Food"); });
    }

    static bool listed(TDocument& document, int64_t id) {
        for (const auto& category : document.categories->list())
            if (category->id() == id)
                return true;
        return false;
    }

    int64_t food = 0;
};

TEST_F(SyncTest, TwoComputersConverge) {
    twoComputers();
    const int64_t rent = addCategory(*b, "Rent");
    ASSERT_TRUE(uploadsDone(*b));

    use(first);
    EXPECT_EQ(nameOf(*a, rent), "");
    const Outcome outcome = syncNow(a);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.status, 200u);
    EXPECT_EQ(nameOf(*a, rent), "Rent");
    EXPECT_FALSE(timeStamp(*a).isEmpty());
    EXPECT_EQ(a->settings->getSyncSettings()->lastSync.days, moxel::DayTime::today());

    // The same entry changed on both: the later change wins on both computers.
    rename(*a, food, "Groceries");
    ASSERT_TRUE(uploadsDone(*a));
    use(second);
    rename(*b, food, "Meals");
    ASSERT_TRUE(uploadsDone(*b));
    syncNow(b);
    EXPECT_EQ(nameOf(*b, food), "Meals");
    use(first);
    syncNow(a);
    EXPECT_EQ(nameOf(*a, food), "Meals");
    EXPECT_EQ(nameOf(*a, rent), "Rent");
}

// A clock that moves one tick at every reading: entries made on two computers stay apart while
// their change parts are named in the same millisecond.
class SteppingClock : public moxel::Clock {
  public:
    explicit SteppingClock(int64_t ticks) : ticks_(ticks) {}
    int64_t utcTicks() const override { return ticks_++; }
    void set(int64_t ticks) { ticks_ = ticks; }

  private:
    mutable std::atomic<int64_t> ticks_;
};

class SameMillisecondTest : public SyncTest {
  protected:
    // Both computers' next parts are named in this millisecond, an hour ahead of all others.
    void SetUp() override {
        SyncTest::SetUp();
        twoComputers();
        use(first);
        millisecond = static_cast<int64_t>(moxel::DataBase::nowStamp()) + 3'600'000;
        clock = std::make_shared<SteppingClock>(millisecond * 10'000);
        moxel::Clock::install(clock);
    }
    void TearDown() override {
        SyncTest::TearDown();
        moxel::Clock::install(nullptr);
    }
    // Acts as the second computer, later within the same millisecond.
    void useSecond() {
        use(second);
        clock->set(millisecond * 10'000 + 5'000);
    }
    static QStringList categoryNames(TDocument& document) {
        QStringList names;
        for (const auto& category : document.categories->list())
            names << QString::fromStdString(category->categoryName);
        names.sort();
        return names;
    }
    QString partOf(TDocument& document) {
        return QString::number(static_cast<int64_t>(document.stamp)) + '.' +
               QString::number(millisecond);
    }

    int64_t millisecond = 0;
    std::shared_ptr<SteppingClock> clock;
};

TEST_F(SameMillisecondTest, AnUploadUnderAStampTheServerHoldsIsRenamedAndLosesNothing) {
    const int64_t rent = addCategory(*a, "Rent");
    ASSERT_TRUE(uploadsDone(*a));
    ASSERT_TRUE(QFileInfo::exists(a->GetSyncFolder() + partOf(*a)));

    useSecond();
    server.fault("/upload", "status", 500);
    const int64_t fuel = addCategory(*b, "Fuel");
    ASSERT_TRUE(QFileInfo::exists(b->GetSyncFolder() + partOf(*b)));
    idle();
    // The synchronisation lists that part as one this computer holds, so the first computer's
    // part of the same name does not come, and the time stamp moves past it; then the upload
    // meets the part the server holds under that stamp.
    ASSERT_EQ(syncNow(b).status, 200u);
    ASSERT_TRUE(uploadsDone(*b));
    ASSERT_EQ(syncNow(b).status, 200u);

    use(first);
    ASSERT_EQ(syncNow(a).status, 200u);
    EXPECT_EQ(nameOf(*a, fuel), "Fuel");
    EXPECT_EQ(nameOf(*a, rent), "Rent");
    useSecond();
    ASSERT_EQ(syncNow(b).status, 200u);
    EXPECT_EQ(nameOf(*b, rent), "Rent");
    EXPECT_EQ(nameOf(*b, fuel), "Fuel");
    EXPECT_EQ(categoryNames(*a), categoryNames(*b));
}

TEST_F(SameMillisecondTest, AnotherComputersPartNeverReplacesOneOfThisComputer) {
    const int64_t rent = addCategory(*a, "Rent");
    ASSERT_TRUE(uploadsDone(*a));
    const QByteArray firstsPart = bytesOf(a->GetSyncFolder() + partOf(*a));

    useSecond();
    // The change is made while a synchronisation that listed the folder before it waits for its
    // answer, and its upload fails: the answer brings the first computer's part of that name.
    server.fault("/upload", "status", 500);
    server.fault("/sync", "slow", 200, 1500);
    int reports = 0;
    ASSERT_TRUE(MoxelCloud::StartSync(b, [&](int32_t, uint32_t) { ++reports; }));
    QThread::msleep(500);
    const int64_t fuel = addCategory(*b, "Fuel");
    const QByteArray secondsPart = bytesOf(b->GetSyncFolder() + partOf(*b));
    ASSERT_FALSE(secondsPart.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return reports >= 2; }));
    MoxelCloud::StopLongPoll();
    idle();
    EXPECT_EQ(nameOf(*b, rent), "Rent");
    EXPECT_EQ(bytesOf(b->GetSyncFolder() + partOf(*b)), firstsPart);
    ASSERT_TRUE(uploadsDone(*b));
    bool kept = false;
    for (const QString& part : b->ListSyncParts())
        kept |= bytesOf(b->GetSyncFolder() + part) == secondsPart;
    EXPECT_TRUE(kept);

    use(first);
    ASSERT_EQ(syncNow(a).status, 200u);
    EXPECT_EQ(nameOf(*a, fuel), "Fuel");
    EXPECT_EQ(categoryNames(*a), categoryNames(*b));
}

// The synchronisation receives the second computer's part under the very name this computer's
// window gives its next part: the received part is about to go in place when the window exports
// its own, and lands before the export hands its part to the upload. Neither replaces the other,
// and the upload sends this computer's bytes.
TEST_F(SameMillisecondTest, AReceivedPartAndAnExportedOneNeverTakeEachOthersName) {
    useSecond();
    const int64_t fuel = addCategory(*b, "Fuel");
    ASSERT_TRUE(uploadsDone(*b));

    use(first);
    clock->set(millisecond * 10'000);
    std::atomic<bool> placing{false}, exported{false};
    MoxelCloud::ReceivedPartPlacing = [&](const QString& path) {
        if (!path.endsWith(partOf(*a)))
            return;
        placing = true;
        while (!exported) QThread::msleep(1);
    };
    TDocument::PartPlaced = [&](const QString&) {
        exported = true;
        // The synchronisation puts the received part in place meanwhile.
        kit::Worker::waitForIdle(10000);
    };
    int reports = 0;
    ASSERT_TRUE(MoxelCloud::StartSync(a, [&](int32_t, uint32_t) { ++reports; }));
    ASSERT_TRUE(waitUntil([&] { return placing.load(); }));
    const int64_t rent = addCategory(*a, "Rent");
    MoxelCloud::ReceivedPartPlacing = nullptr;
    TDocument::PartPlaced = nullptr;
    ASSERT_TRUE(exported);
    ASSERT_TRUE(waitUntil([&] { return reports >= 2; }));
    MoxelCloud::StopLongPoll();
    idle();
    ASSERT_TRUE(uploadsDone(*a));
    ASSERT_EQ(syncNow(a).status, 200u);
    EXPECT_EQ(nameOf(*a, fuel), "Fuel");
    EXPECT_EQ(nameOf(*a, rent), "Rent");

    useSecond();
    ASSERT_EQ(syncNow(b).status, 200u);
    EXPECT_EQ(nameOf(*b, rent), "Rent");
    EXPECT_EQ(categoryNames(*a), categoryNames(*b));
}

// A rename asks the next synchronisation for every part. A synchronisation built before the
// rename, which asked for every part for an earlier rename and listed the renamed stamp as held,
// ends after it: the request of the later rename survives it.
TEST_F(SyncTest, ARenameAsksForEveryPartWhateverASyncBuiltBeforeItDoes) {
    twoComputers();
    use(first);
    // A rename, as an upload whose stamp the server holds with other bytes makes one.
    int round = 0;
    const auto rename = [&] {
        const QString name = QString::number(static_cast<int64_t>(a->stamp)) + '.' +
                             QString::number(moxel::DataBase::nowStamp() + 1000 + ++round);
        writeBytes(a->GetUploadFolder() + name, "bytes of " + name.toUtf8());
        writeBytes(a->GetSyncFolder() + name, "bytes of " + name.toUtf8());
        MoxelCloud::TUploadThread upload(*a);
        upload.Clashing = {name.section('.', 1).toLongLong()};
        MoxelCloud::OnUploadTerminate(upload);
    };
    const auto builtNow = [&] {
        return std::make_shared<MoxelCloud::TSyncThread>(
            a, MoxelCloud::TSyncThread::Scope::kChanges, MoxelCloud::TSyncThread::Polling::kOnce);
    };
    rename();
    const auto earlier = builtNow();
    EXPECT_TRUE(earlier->AskForAll);
    rename();
    earlier->ResultCode = 0;
    earlier->HttpStatus = 200;
    MoxelCloud::OnSyncTerminate(*earlier);
    EXPECT_TRUE(builtNow()->AskForAll);
    // One that was built after the last rename and ends whole answers it.
    const auto later = builtNow();
    later->ResultCode = 0;
    later->HttpStatus = 200;
    MoxelCloud::OnSyncTerminate(*later);
    EXPECT_FALSE(builtNow()->AskForAll);
    MoxelCloud::StopLongPoll();
    idle();
}

// A change made while the server was away leaves as soon as it is back, with the long poll.
TEST_F(SyncTest, AChangeMadeWhileTheServerWasAwayLeavesWhenItIsBack) {
    twoComputers();
    use(first);
    MoxelCloud::StartLongPoll(a);
    server.stop();
    const int64_t rent = addCategory(*a, "Rent");
    ASSERT_TRUE(waitUntil([&] { return MoxelCloud::Unreachable(*a); }, 10000));
    EXPECT_FALSE(QDir(a->GetUploadFolder()).entryList(QDir::Files).isEmpty());
    server.restart();
    EXPECT_TRUE(waitUntil(
        [&] { return QDir(a->GetUploadFolder()).entryList(QDir::Files).isEmpty(); }, 8000));
    EXPECT_TRUE(waitUntil([&] { return !MoxelCloud::Unreachable(*a); }, 8000));
    MoxelCloud::StopLongPoll();
    idle();
    use(second);
    ASSERT_EQ(syncNow(b).status, 200u);
    EXPECT_EQ(nameOf(*b, rent), "Rent");
}

TEST_F(SyncTest, WhatASyncBroughtIsOneUndoableImportThatTheOthersTakeBack) {
    twoComputers();
    const int64_t rent = addCategory(*b, "Rent");
    const int64_t fuel = addCategory(*b, "Fuel");  // a second part
    ASSERT_TRUE(uploadsDone(*b));

    use(first);
    const size_t actions = a->storage->versionHistory().undoList().size();
    ASSERT_EQ(syncNow(a).status, 200u);
    ASSERT_TRUE(listed(*a, rent));
    ASSERT_TRUE(listed(*a, fuel));
    EXPECT_EQ(a->storage->undoActionType(), moxel::kActionImport);
    EXPECT_EQ(a->storage->versionHistory().undoList().size(), actions + 1);

    // Undone as the main window undoes: the undo leaves as this computer's change.
    ASSERT_EQ(a->storage->undo(), 1);
    a->ExportSyncData();
    EXPECT_FALSE(listed(*a, rent));
    EXPECT_FALSE(listed(*a, fuel));
    EXPECT_EQ(a->storage->undoActionType(), moxel::kActionAdd);  // the book's own "Food"
    ASSERT_TRUE(uploadsDone(*a));

    use(second);
    ASSERT_EQ(syncNow(b).status, 200u);
    EXPECT_FALSE(listed(*b, rent));
    EXPECT_FALSE(listed(*b, fuel));
    EXPECT_TRUE(listed(*b, food));
}

TEST_F(SyncTest, CutDownloadAndServerErrorLeaveTheBookUntouched) {
    twoComputers();
    addCategory(*b, "Rent");
    ASSERT_TRUE(uploadsDone(*b));
    use(first);
    const QString stamp = timeStamp(*a);
    const size_t categories = a->categories->list().size();
    const QStringList folder = QDir(a->GetSyncFolder()).entryList(QDir::Files);

    server.fault("/sync", "cut");
    Outcome outcome = syncNow(a, 1);
    EXPECT_EQ(outcome.result, kit::HttpsResult::kConnectionAborted);
    server.fault("/sync", "status", 500);
    outcome = syncNow(a, 1);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.status, 500u);

    EXPECT_EQ(a->categories->list().size(), categories);
    EXPECT_EQ(timeStamp(*a), stamp);
    EXPECT_EQ(QDir(a->GetSyncFolder()).entryList(QDir::Files), folder);

    // Once the server answers whole, the change arrives.
    outcome = syncNow(a);
    EXPECT_EQ(outcome.status, 200u);
    EXPECT_EQ(a->categories->list().size(), categories + 1);
}

TEST_F(SyncTest, LongPollWaitsTimesOutAndBringsChanges) {
    twoComputers();
    use(first);
    MoxelCloud::StartLongPoll(a);
    MoxelCloud::StartLongPoll(a);  // one long poll per sync folder: the second start waits
    EXPECT_TRUE(MoxelCloud::LongPollRunning());
    EXPECT_EQ(kit::Worker::running(), 1);
    // The server holds each poll 0.8 s and then answers 204: the chain goes on.
    QDeadlineTimer past(2500);
    waitUntil([&] { return past.hasExpired(); }, 3000);
    EXPECT_TRUE(MoxelCloud::LongPollRunning());

    // A change from the other computer ends the waiting poll with the change.
    use(second);  // waits for the running poll to end, as switching computers must
    const int64_t rent = addCategory(*b, "Rent");
    ASSERT_TRUE(uploadsDone(*b));
    use(first);
    MoxelCloud::StartLongPoll(a);
    EXPECT_TRUE(waitUntil([&] { return nameOf(*a, rent) == "Rent"; }));

    MoxelCloud::StopLongPoll();
    EXPECT_TRUE(waitUntil([&] { return !MoxelCloud::LongPollRunning(); }, 8000));
    idle();
    EXPECT_FALSE(MoxelCloud::LongPollRunning());
    EXPECT_FALSE(MoxelCloud::LongPollStopRequested());
}

TEST_F(SyncTest, LongPollComesBackAfterTheServerWasAway) {
    twoComputers();
    const int64_t rent = addCategory(*b, "Rent");
    ASSERT_TRUE(uploadsDone(*b));

    use(first);
    kit::IniFile& ini = AppSettings::GetIniFile();
    // The server is away (nobody listens where the client looks for it).
    ini.writeString(MoxelCloud::Keys::kSection, MoxelCloud::Keys::kSyncServer,
                    u"https://127.0.0.1:1");
    EXPECT_TRUE(MoxelCloud::SyncStateText(*a).isEmpty());
    MoxelCloud::StartLongPoll(a);
    ASSERT_TRUE(waitUntil([&] { return MoxelCloud::Unreachable(*a); }, 10000));
    EXPECT_TRUE(MoxelCloud::SyncStateText(*a).startsWith("Not synchronised since "));
    EXPECT_FALSE(MoxelCloud::LongPollRunning());  // waiting to try again, holding no request

    // Back again: a later try reaches it, and the chain goes on with the change.
    ini.writeString(MoxelCloud::Keys::kSection, MoxelCloud::Keys::kSyncServer, server.url());
    EXPECT_TRUE(waitUntil([&] { return nameOf(*a, rent) == "Rent"; }, 10000));
    EXPECT_FALSE(MoxelCloud::Unreachable(*a));
    EXPECT_TRUE(MoxelCloud::SyncStateText(*a).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return MoxelCloud::LongPollRunning(); }, 3000));
}

TEST_F(SyncTest, CompletionAfterTheDocumentClosedDoesNothing) {
    twoComputers();
    use(first);
    server.fault("/sync", "slow", 200, 500);
    bool called = false;
    ASSERT_TRUE(MoxelCloud::StartSync(a, [&](int32_t, uint32_t) { called = true; }));
    std::weak_ptr<TDocument> gone = a;
    a.reset();
    documents.clear();
    idle();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(called);
    EXPECT_FALSE(MoxelCloud::LongPollRunning());
}

TEST_F(SyncTest, ServerFromTheBooksNeedsConfirmationHere) {
    a = newBook("a/Books.mfd");
    a->storage->beginAction(moxel::kActionEdit);
    moxel::SyncSettings settings = *a->settings->getSyncSettings();
    settings.server = server.url().toStdString();
    settings.autoSync = 1;
    a->settings->saveSyncSettings(settings);
    kit::IniFile& ini = AppSettings::GetIniFile();
    // Not confirmed on this computer: nothing goes out, not even the signed-in account.
    EXPECT_FALSE(MoxelCloud::StartSync(a, {}));
    MoxelCloud::StartLongPoll(a);
    EXPECT_FALSE(MoxelCloud::LongPollRunning());
    EXPECT_FALSE(MoxelCloud::ConfirmServer(ini, a->stamp, "http://" + server.host(), "ann",
                                           account.password,
                                           MoxelCloud::StoredPassword::kReplaced));
    EXPECT_FALSE(MoxelCloud::ConfirmServer(ini, a->stamp, server.url(), "ann\r\nx: y",
                                           account.password,
                                           MoxelCloud::StoredPassword::kReplaced));
    ASSERT_TRUE(MoxelCloud::ConfirmServer(ini, a->stamp, server.url(), "ann", account.password,
                                          MoxelCloud::StoredPassword::kReplaced));
    const Outcome outcome = syncNow(a);
    EXPECT_EQ(outcome.status, 200u);
    // A changed address in the books is a new, unconfirmed one.
    a->storage->beginAction(moxel::kActionEdit);
    settings = *a->settings->getSyncSettings();
    settings.server = "https://elsewhere.invalid";
    a->settings->saveSyncSettings(settings);
    EXPECT_FALSE(MoxelCloud::StartSync(a, {}));
}

TEST_F(SyncTest, CustomServerFullSyncUploadsACopy) {
    a = newBook("a/Books.mfd");
    link(*a);
    ASSERT_TRUE(uploadsDone(*a));
    a->storage->beginAction(moxel::kActionEdit);
    moxel::SyncSettings settings = *a->settings->getSyncSettings();
    settings.server = server.url().toStdString();
    settings.cloudBackup = 1;  // the custom-server flag
    a->settings->saveSyncSettings(settings);
    ASSERT_TRUE(MoxelCloud::ConfirmServer(AppSettings::GetIniFile(), a->stamp, server.url(), "ann",
                                          account.password, MoxelCloud::StoredPassword::kReplaced));
    a->ExportSyncData();
    ASSERT_TRUE(uploadsDone(*a));
    syncNow(a);
    ASSERT_TRUE(uploadsDone(*a));
    // The listing of the account now has a stored version of the book.
    const kit::HttpsAnswer list =
        kit::Https::post(server.host(), "list-files",
                         "account: ann\ntoken: " + token + "\nContent-Type: application/json", {},
                         kit::TimestampHeader::kIgnored, server.options());
    const auto files = nlohmann::json::parse(list.body.toStdString());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["name"], "Books.mfd");
    EXPECT_EQ(files[0]["history"].size(), 1u);
}

}  // namespace

namespace {

TEST_F(SyncTest, AnotherCloudFileNameIsAMismatch) {
    twoComputers();
    b->storage->beginAction(moxel::kActionEdit);
    b->settings->setSyncAccount("ann", "", "Other.mfd");
    const Outcome outcome = syncNow(b, 1);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.status, 409u);
    EXPECT_EQ(MoxelCloud::StatusMessage(outcome.status), "File name mismatch! Must be:");
}

TEST_F(SyncTest, UploadSendsMainAndNumberedPartsOnly) {
    a = newBook("a/Books.mfd");
    link(*a);
    ASSERT_TRUE(uploadsDone(*a));
    const QString folder = a->GetUploadFolder();
    const QString id = QString::number(static_cast<int64_t>(a->stamp));
    for (const QString& name :
         QStringList{"main", id + ".5", id + ".-7", "x.abc", "noext", id + ".0"}) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes of " + name.toUtf8());
    }
    bool done = false;
    MoxelCloud::StartUpload(*a, [&](int32_t result, uint32_t status) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(status, 200u);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    QStringList left = QDir(folder).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, QStringList({id + ".0", "noext", "x.abc"}));
}

TEST_F(SyncTest, RejectedUploadKeepsTheFiles) {
    a = newBook("a/Books.mfd");
    link(*a);
    ASSERT_TRUE(uploadsDone(*a));
    server.fault("/upload", "status", 500);
    addCategory(*a, "Food");
    idle();
    EXPECT_EQ(QDir(a->GetUploadFolder()).entryList(QDir::Files).size(), 1);
    // The next change sends both parts.
    addCategory(*a, "Rent");
    EXPECT_TRUE(uploadsDone(*a));
}

}  // namespace

namespace {

// A computer's first synchronisation brings the book's full copy: cut on its way, it leaves
// nothing in the sync folder (not even a file half written); whole, it is there as the server
// keeps it.
TEST_F(SyncTest, AFullCopyCutOnItsWayLeavesNothingAndComesWholeNextTime) {
    twoComputers();
    // The first computer's book, kept by the server as the book's full copy.
    QFile book(home.path("a/Books.mfd"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    const QByteArray copy = book.readAll();
    std::string record;
    moxel::format::SyncRecord{0, copy.toStdString()}.appendTo(record);
    const kit::HttpsAnswer stored = kit::Https::post(
        server.host(), "upload",
        "account: ann\ntoken: " + token + "\ndatabase_id: " + QString::number(b->stamp),
        QByteArray::fromStdString(record), kit::TimestampHeader::kIgnored, server.options());
    ASSERT_EQ(stored.status, 200u);

    // The whole copy the book's own changes wrote for the folder is in place.
    b->MainCopy()->wait();
    const QDir folder(b->GetSyncFolder());
    const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
    server.fault("/sync", "cut");
    EXPECT_EQ(syncNow(b, 1).result, kit::HttpsResult::kConnectionAborted);
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), before);

    EXPECT_EQ(syncNow(b).status, 200u);
    QFile main(b->GetSyncFolder() + "main");
    ASSERT_TRUE(main.open(QIODevice::ReadOnly));
    EXPECT_EQ(main.readAll(), copy);
}

}  // namespace
