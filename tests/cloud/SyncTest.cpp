// Two computers keeping one book in step through the sync server.

#include <QFile>

#include "CloudFixture.h"
#include "store/VersionHistory.h"

namespace {

class SyncTest : public CloudFixture {
  protected:
    // The book on the first computer, linked and uploaded, and a copy of its file on the second.
    void twoComputers() {
        a = newBook("a/Books.mfd");
        link(*a);
        food = addCategory(*a, "Food");
        ASSERT_TRUE(uploadsDone(*a));
        ASSERT_EQ(a->Save(), moxel::DbResult::Ok);
        use(second);
        QDir().mkpath(home.path("b"));
        ASSERT_TRUE(QFile::copy(home.path("a/Books.mfd"), home.path("b/Books.mfd")));
        b = open("b/Books.mfd");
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
