#pragma once

// Cloud tests against a sync server of their own. Each "computer" has its own settings file
// (its own signed-in account, time stamps and confirmed servers); the documents of both live in
// one process, so a test switches the settings file when it acts as the other computer. Every
// computer points the cloud client at the test server and trusts its CA.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "AppSettings.h"
#include "CloudClient.h"
#include "CloudSync.h"
#include "Document.h"
#include "SyncServerProcess.h"
#include "TempHome.h"
#include "accounts/Categories.h"
#include "kit/Worker.h"

// Processes events until `done` holds or `ms` pass.
inline bool waitUntil(const std::function<bool()>& done, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

class CloudFixture : public testing::Test {
  protected:
    struct Computer {
        QTemporaryDir config;
    };

    // Shared translations are off unless the keeper turns them on: the client's upload is tried.
    explicit CloudFixture(QStringList serverArgs = {"--hold-ms", "800", "--accept-translations"})
        : server(std::move(serverArgs)) {}

    void SetUp() override {
        MoxelCloud::Install();
        account = server.addAccount("ann");
        const kit::HttpsAnswer signIn = kit::Https::post(
            server.host(), "auth/account", "Content-Type: application/json\ntoken: " + account.key,
            "{}", kit::TimestampHeader::kIgnored, server.options());
        ASSERT_EQ(signIn.status, 200u);
        token = QString::fromStdString(
            nlohmann::json::parse(signIn.body.toStdString())["token"].get<std::string>());
        use(first);
    }
    void TearDown() override {
        MoxelCloud::StopLongPoll();
        a.reset();
        b.reset();
        documents.clear();
        idle();
        TDocument::StartUpload = nullptr;
    }

    // Lets every worker end and every completion run.
    void idle() {
        for (int round = 0; round < 50 && (kit::Worker::running() > 0 || round < 2); ++round) {
            kit::Worker::waitForIdle(10000);
            QCoreApplication::processEvents();
        }
    }

    // Acts as this computer from now on.
    void use(Computer& computer) {
        MoxelCloud::StopLongPoll();
        idle();
        qputenv("XDG_CONFIG_HOME", computer.config.path().toUtf8());
        AppSettings::ReleaseIniFile();
        kit::IniFile& ini = AppSettings::GetIniFile();
        ini.writeString(MoxelCloud::Keys::kSection, MoxelCloud::Keys::kCaFile, server.caFile());
        ini.writeString(MoxelCloud::Keys::kSection, MoxelCloud::Keys::kSyncServer, server.url());
        ini.writeString(MoxelCloud::Keys::kSection, MoxelCloud::Keys::kCloudHost, server.host());
        ini.writeString(MoxelCloud::Keys::kSection, MoxelCloud::Keys::kWebHost, server.host());
        ini.writeString(MoxelCloud::Keys::kSection, MoxelCloud::Keys::kRegionalWebHost,
                        server.host());
        ini.writeInt(MoxelCloud::Keys::kSection, MoxelCloud::Keys::kRequestTimeout, 10000);
        ini.writeInt(MoxelCloud::Keys::kSection, MoxelCloud::Keys::kLongPollTimeout, 5000);
        signIn(ini);
    }

    void signIn(kit::IniFile& ini) {
        ini.writeString(AppSettings::Keys::kMain, AppSettings::Keys::kSyncAccount, account.name);
        ini.writeString(AppSettings::Keys::kMain, AppSettings::Keys::kSyncToken, token);
    }

    // A new book saved at `relative`, opened by its administrator.
    std::shared_ptr<TDocument> newBook(const QString& relative) {
        const QString file = home.path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        auto document = std::make_shared<TDocument>();
        QFile templateFile(home.path("template.txt"));
        templateFile.open(QIODevice::WriteOnly);
        templateFile.write("not a database");
        templateFile.close();
        EXPECT_EQ(document->New(home.path("template.txt")), moxel::DbResult::Ok);
        EXPECT_EQ(document->SaveTo(file), moxel::DbResult::Ok);
        return open(relative);
    }

    std::shared_ptr<TDocument> open(const QString& relative) {
        auto document = std::make_shared<TDocument>();
        EXPECT_EQ(document->Open(home.path(relative)), moxel::DbResult::Ok);
        document->setCurrentUser(moxel::FixedId::kAdministrator);
        documents.push_back(document);
        return document;
    }

    // Links the book with the signed-in account, synchronising automatically.
    static void link(TDocument& document, const QString& cloudName = "Books.mfd") {
        document.storage->beginAction(moxel::kActionEdit);
        document.settings->setSyncAccount("ann", "", cloudName.toStdString());
        moxel::SyncSettings settings = *document.settings->getSyncSettings();
        settings.autoSync = 1;
        document.settings->saveSyncSettings(settings);
        document.ExportSyncData();
    }

    static int64_t addCategory(TDocument& document, const std::string& name) {
        document.storage->beginAction(moxel::kActionAdd);
        const int64_t id = document.categories->create(name, 4);
        document.ExportSyncData();
        return id;
    }

    static void rename(TDocument& document, int64_t id, const std::string& name) {
        document.storage->beginAction(moxel::kActionEdit);
        moxel::Category category = document.categories->get(id);
        category.categoryName = name;
        EXPECT_TRUE(document.categories->update(category));
        document.ExportSyncData();
    }

    static std::string nameOf(TDocument& document, int64_t id) {
        return document.categories->get(id).categoryName;
    }

    // The book on the first computer, linked and uploaded (with what `made` adds first, when
    // given), and a copy of its file on the second.
    void twoComputers(const std::function<void(TDocument&)>& made = nullptr) {
        a = newBook("a/Books.mfd");
        link(*a);
        if (made)
            made(*a);
        ASSERT_TRUE(uploadsDone(*a));
        ASSERT_EQ(a->Save(), moxel::DbResult::Ok);
        use(second);
        QDir().mkpath(home.path("b"));
        ASSERT_TRUE(QFile::copy(home.path("a/Books.mfd"), home.path("b/Books.mfd")));
        b = open("b/Books.mfd");
    }

    bool uploadsDone(TDocument& document) {
        // A file leaves the folder only when an upload that carried it was accepted.
        const bool done = waitUntil(
            [&] { return QDir(document.GetUploadFolder()).entryList(QDir::Files).isEmpty(); });
        if (!done)
            ADD_FAILURE()
                << "waiting: "
                << QDir(document.GetUploadFolder()).entryList(QDir::Files).join(' ').toStdString()
                << " running " << kit::Worker::running();
        return done;
    }

    struct Outcome {
        int32_t result = -1;
        uint32_t status = 0;
        int calls = 0;
    };
    // A full synchronisation, as the synchronize button starts it; waits for its report (and
    // the upload's).
    Outcome syncNow(const std::shared_ptr<TDocument>& document, int reports = 2) {
        auto outcome = std::make_shared<Outcome>();
        const bool started =
            MoxelCloud::StartSync(document, [outcome](int32_t result, uint32_t status) {
                if (outcome->calls++ == 0) {
                    outcome->result = result;
                    outcome->status = status;
                }
            });
        EXPECT_TRUE(started);
        EXPECT_TRUE(waitUntil([&] { return outcome->calls >= reports || !started; }));
        // Its completion went on with the long poll; the tests start that themselves.
        MoxelCloud::StopLongPoll();
        idle();
        return *outcome;
    }

    QString timeStamp(const TDocument& document) {
        return AppSettings::GetIniFile().readString(
            QString::number(static_cast<int64_t>(document.stamp)), MoxelCloud::Keys::kSyncTimeStamp,
            QString());
    }

    TempHome home;
    SyncServerProcess server;
    SyncServerProcess::Account account;
    QString token;
    Computer first, second;
    std::vector<std::shared_ptr<TDocument>> documents;
    std::shared_ptr<TDocument> a, b;  // the book on the first and on the second computer
};
