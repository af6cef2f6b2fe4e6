#pragma once

// What every test of the shell's windows starts from: a home of its own (settings, documents,
// program folder with the shipped demo and template databases), every dialog answered by the
// test, a fresh notification centre, and books made with the model.

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>
#include <vector>

#include "BesideProgram.h"
#include "book/Users.h"
#include "kit/ButtonKeys.h"
#include "kit/MessageBox.h"
#include "kit/NotificationCenter.h"
#include "kit/StrayKeys.h"
#include "kit/TestMode.h"
#include "services/AppSettings.h"
#include "services/CloudClient.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/TempHome.h"
#include "store/User.h"
#include "ui/common/PopupListEx.h"
#include "ui/common/ResourcesForm.h"

// A user of a test book.
struct TestUser {
    std::string name;
    std::string password;
    std::string hint;
    bool blocked = false;
    bool readOnly = false;
};

class ShellFixture {
  public:
    // Once per test program: the shared images and the pop-up list, fast password hashing.
    static void initProgram() {
        static TFormResources resources;
        TPopupListEx::Instance();
        kit::keepKeysOfClosedWindows(*qApp);
        kit::buttonsPressedAsTheirKeyGoesDown(*qApp);
        moxel::User::useFastPasswordHashing(true);
    }

    void initHome() {
        home = std::make_unique<TempHome>();
        kit::setTestMode(true);
        // The start-up update check asks the web host: a closed local port answers it at once,
        // where a real host without a network could hold the worker, and the program's end that
        // joins it, for minutes.
        for (QStringView key : {MoxelCloud::Keys::kWebHost, MoxelCloud::Keys::kRegionalWebHost})
            AppSettings::GetIniFile().writeString(MoxelCloud::Keys::kSection, key,
                                                  QStringLiteral("https://127.0.0.1:9"));
        kit::NotificationCenter::instance().reset();
        // The program folder as shipped: the demo and template databases, the language files.
        QDir program(AppSettings::GetProgramFolder());
        program.mkpath("Demo");
        program.mkpath("Lang");
        const QDir demo(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_DEMO_FOLDER).string()));
        for (const QString& name : demo.entryList({"*.mfd"}, QDir::Files))
            QFile::copy(demo.filePath(name), program.filePath("Demo/" + name));
        Localization::Instance().Init(program.filePath("Lang"),
                                      AppSettings::GetLocalizationFolder(), "English");
        Localization::Instance().SetLanguage("English");
    }

    // Fails the test on a dialog that found no answer.
    void cleanupHome() {
        const QStringList unanswered = kit::takeUnansweredDialogs();
        kit::setTestMode(false);
        kit::NotificationCenter::instance().reset();
        home.reset();
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join("; ")));
    }

    QString path(const QString& name) const { return home->path(name); }

    // A book saved at `name`: a new database with the given users besides the built-in one
    // (whose password is `adminPassword`). `onlyUser`: without the built-in user, so the first
    // of `users` is the only one.
    QString makeBook(const QString& name, const std::vector<TestUser>& users = {},
                     const std::string& adminPassword = "", bool onlyUser = false) {
        ids.clear();
        TDocument doc;
        writeFile(path("template.txt"), "no database");
        if (doc.New(path("template.txt")) != moxel::DbResult::Ok)
            qFatal("no new book");
        doc.setCurrentUser(moxel::FixedId::kAdministrator);
        if (!adminPassword.empty())
            doc.changePassword(adminPassword, "the usual one");
        for (const TestUser& t : users) {
            moxel::User user;
            user.userName = t.name;
            user.setPassword(t.password);
            user.passwordHint = t.hint;
            user.blocked = t.blocked ? 1 : 0;
            user.readOnly = t.readOnly ? 1 : 0;
            ids.push_back(doc.users->add(user));
        }
        if (onlyUser) {
            // As a file written elsewhere may hold it: the built-in user removed, which this
            // program itself never does.
            auto removal = std::make_shared<moxel::Storage::Block>();
            removal->setKey(doc.storage->newId());
            removal->setEntryId(moxel::FixedId::kAdministrator);
            removal->setEntryType(moxel::EntryType::kUser);
            removal->setUserId(moxel::FixedId::kAdministrator);
            removal->setStamp(doc.storage->newId());
            removal->setStatus(moxel::Status::kRemoved);
            doc.storage->storeBlock(removal, moxel::Storage::Origin::kLocal);
        }
        const QString file = path(name);
        if (doc.SaveTo(file) != moxel::DbResult::Ok)
            qFatal("cannot save the book");
        return file;
    }

    static void writeFile(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file));
    }

    static QByteArray bytesOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The text of the last message box shown.
    static QString lastMessage() {
        const auto& shown = kit::MessageBox::shown();
        return shown.empty() ? QString() : shown.back().text;
    }

    std::unique_ptr<TempHome> home;
    std::vector<int64_t> ids;  // of the users the last makeBook added, in order
};
