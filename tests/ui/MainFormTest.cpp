/*
 * Drives the main window through its actions and checks the document, the settings and the files
 * on disk. Dialogs, file choices and message box answers are queued before the step that will ask
 * for them, in the order they will be asked. Opening and saving run on workers, so a test waits
 * for the window to be idle before it looks at a result. Settings and books are prepared before
 * the window is started, because the start reads them.
 */
#include <sys/stat.h>

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <tuple>

#include "LicenseAgreementForm.h"
#include "LoginForm.h"
#include "MainForm.h"
#include "PasswordForm.h"
#include "QuickStartForm.h"
#include "RecentDocuments.h"
#include "SettingsKeys.h"
#include "ShellFixture.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "format/LegacyFileWriter.h"
#include "kit/FileDialog.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WebPage.h"

using namespace AppSettings::Keys;

namespace {

// Counts the deliveries of notification 1.
class Listener : public QObject {
  public:
    // Counts from its construction on, so a test has to let earlier events be delivered before it
    // makes one.
    Listener() {
        TNotificationCenter::Instance().Subscribe(NotificationId::DataChanged, this,
                                                  &Listener::heard);
    }
    void heard() { ++count; }
    int count = 0;
};

// Opens the file in a document of its own, so a true result means that the change got out of the
// window's memory. A file that does not open counts as not having the category.
bool hasCategory(const QString& file, const std::string& name) {
    TDocument doc;
    if (doc.Open(file) != moxel::DbResult::Ok)
        return false;
    for (const auto& category : doc.categories->list())
        if (category->categoryName == name)
            return true;
    return false;
}

// Answers the next login dialog: picks the user, types the password, clicks OK.
void answerLogin(int64_t userId, const QString& password) {
    // The handler runs after this function has returned, so it captures the user and the password
    // by value.
    kit::setNextModalHandler([=](QDialog& dialog) {
        auto& login = static_cast<TFormLogin&>(dialog);
        login.EdUser->setCurrentIndex(
            login.EdUser->findData(QVariant::fromValue<qlonglong>(userId)));
        // Setting the index from code does not emit QComboBox's activated signal, so the step that
        // follows a user's choice is called directly.
        login.OnUserSelected(userId);
        login.EdPassword->setText(password);
        login.BtOk->click();
        return login.result();
    });
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. The helpers above the slots are plain members, so they are not run as
// tests.
class MainFormTest : public QObject, ShellFixture {
    Q_OBJECT

    // Waits for what the window runs on workers (opening, saving) and what waited for them.
    static bool settled(TFormMain& form) {
        // qWaitFor keeps the event loop running, which lets results posted from workers reach the
        // window. A plain sleep on this thread would block them.
        return QTest::qWaitFor([&] { return !form.IsBusy(); }, 60000);
    }
    // A window started as the program starts it: the first activation runs now.
    std::unique_ptr<TFormMain> start(const QStringList& commandLine = {}) {
        auto form = std::make_unique<TFormMain>();
        form->CommandLine = commandLine;
        form->ApplicationEventsActivate();
        settled(*form);
        return form;
    }
    // The result of a save of the window's document, once it is done.
    static int saved(TFormMain& form) {
        // Zero means success, so starting at 1 makes a save that never reports count as failed,
        // just like one that runs out of time.
        int result = 1;
        bool done = false;
        form.SaveDocument([&](int code) {
            result = code;
            done = true;
        });
        return QTest::qWaitFor([&] { return done && !form.IsBusy(); }, 60000) ? result : 1;
    }
    // A settings file of a program that has been started before.
    void startedBefore() {
        // A stored start date is what tells a normal start from a first one. Without it, start()
        // would go into the first-start dialogs, for which most tests have queued no answer.
        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), kStartDate, 45000);
    }
    // A window with `file` open by its built-in user (no password).
    std::unique_ptr<TFormMain> opened(const QString& file) {
        // Must come before start(), which reads the settings.
        startedBefore();
        auto form = start({file});
        // The callers use Document without checking it, and QVERIFY cannot be used here because it
        // returns without a value. Ending the run is clearer than a crash later on.
        if (!form->Document)
            qFatal("the book did not open");
        return form;
    }

  private slots:
    void initTestCase() { initProgram(); }
    // Runs before every test and cleanup() after it, also after a failed one, while initTestCase()
    // runs once for the whole class.
    void init() { initHome(); }
    void cleanup() { cleanupHome(); }

    void constructionSizesTheWindowFromTheSettings() {
        auto form = std::make_unique<TFormMain>();
        QCOMPARE(form->windowTitle(), QString("Moxel Finance Pro"));
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        QCOMPARE(form->size(), TFormMain::ClampedSize({1100, 700}, {600, 400}, screen));
        // 100 is below the minimum width of 600, so the next window must come up 600 wide. The
        // first window is not affected, since the size is read during construction.
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"MainWindow", kWindowWidth, 100);
        QCOMPARE(TFormMain(nullptr).width(), 600);
        // The timer has its two-minute interval from the start but runs only once a document is
        // open.
        QVERIFY(!form->AutoSaveTimer->isActive());
        QCOMPARE(form->AutoSaveTimer->interval(), 120000);
    }

    void sizeIsClampedBetweenMinimumAndScreen_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("width");
        QTest::newRow("default") << 1100 << 1920 << 1100;
        QTest::newRow("wider than the screen") << 3000 << 1920 << 1920;
        QTest::newRow("below the minimum") << 100 << 1920 << 600;
        QTest::newRow("zero") << 0 << 1920 << 600;
        // A screen narrower than the minimum: the two bounds swap.
        QTest::newRow("narrow screen, small") << 400 << 500 << 500;
        QTest::newRow("narrow screen, between") << 550 << 500 << 550;
        QTest::newRow("narrow screen, large") << 700 << 500 << 600;
    }
    void sizeIsClampedBetweenMinimumAndScreen() {
        QFETCH(int, stored);
        QFETCH(int, screen);
        QFETCH(int, width);
        QCOMPARE(TFormMain::ClampedSize({stored, 700}, {600, 400}, {screen, 1080}).width(), width);
    }

    void firstPortableStartShowsTheLicenceThenTheQuickStart() {
        // With this file in the program folder the licence is shown before the quick start. The
        // first-start tests that do not create it queue an answer for the quick start alone.
        writeFile(AppSettings::GetProgramFolder() + "portable", "");
        QStringList shown;
        // The two handlers are used in the order they were queued, and `shown` records that the
        // licence really came first.
        kit::setNextModalHandler([&](QDialog& dialog) {
            shown << dialog.objectName();
            static_cast<TFormLicenseAgreement&>(dialog).BtOK->click();
            return dialog.result();
        });
        kit::setNextModalHandler([&](QDialog& dialog) {
            shown << dialog.objectName();
            static_cast<TFormQuickStart&>(dialog).BtOpenDemo->click();
            return dialog.result();
        });
        // The book on the command line must be ignored on a first start: the demo copy is opened
        // instead.
        auto form = start({makeBook("ignored.mfd")});
        QCOMPARE(shown, QStringList({"FormLicenseAgreement", "FormQuickStart"}));
        QVERIFY(form->Document);
        QCOMPARE(form->Document->FileName, TFormQuickStart::DemoCopyPath());
        QCOMPARE(form->windowTitle(),
                 QString("Moxel Finance Pro - Sample budget.mfd - Administrator"));
        // Storing the date ends the first-start state, so the next start is a normal one.
        QVERIFY(AppSettings::ReadMainInteger(AppSettings::GetIniFile(), kStartDate, 0) > 45000);
        QCOMPARE(kit::requestedWebPages(), QStringList{TFormQuickStart::IntroductionPage()});
        QVERIFY(form->AutoSaveTimer->isActive());
    }

    void decliningTheLicenceEndsTheFirstStart() {
        writeFile(AppSettings::GetProgramFolder() + "portable", "");
        // Only one handler is queued, for the licence: after it is declined, the quick start must
        // not appear.
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormLicenseAgreement&>(dialog).BtCancel->click();
            return dialog.result();
        });
        auto form = start();
        QVERIFY(!form->Document);
        // The next start is again a first start.
        QCOMPARE(AppSettings::ReadMainInteger(AppSettings::GetIniFile(), kStartDate, 0), 0);
    }

    void firstStartCreatesANewFileFromTheTemplate() {
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormQuickStart&>(dialog).BtCreate->click();
            return dialog.result();
        });
        // The name has no extension, so the expected path shows that the dialog's default one,
        // .mfo, was added.
        kit::FileDialog::setNextFileName(path("Household"));
        auto form = start();
        QVERIFY(form->Document);
        // The save dialog's default extension.
        QCOMPARE(form->Document->FileName, path("Household.mfo"));
        // The new book is also remembered as the last one opened, so a later start without a
        // command line finds it.
        QCOMPARE(RecentDocuments::GetLastOpened(AppSettings::GetIniFile()), path("Household.mfo"));
    }

    void closingTheQuickStartShowsTheOpenDialog() {
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormQuickStart&>(dialog).BtClose->click();
            return dialog.result();
        });
        kit::FileDialog::setNextFileName(QString());  // cancelled as well
        auto form = start();
        QVERIFY(!form->Document);
        QCOMPARE(form->windowTitle(), QString("Moxel Finance Pro"));
        QVERIFY(!form->BtSave->isEnabled());
        // A submenu has no enabled state of its own to show in the menu bar, so the check is on
        // its menuAction.
        QVERIFY(!form->BtEdit->menuAction()->isEnabled());
    }

    void aNormalStartOpensTheCommandLineFileElseTheLastOne() {
        startedBefore();
        const QString last = makeBook("Last.mfd");
        const QString named = makeBook("Named.mfd");
        RecentDocuments::Add(AppSettings::GetIniFile(), last);
        // The window is a temporary that is destroyed at the end of the statement, before the next
        // one starts.
        QCOMPARE(start()->Document->FileName, last);
        // The last opened book is still stored, so this shows that the command line wins over it.
        QCOMPARE(start({named})->Document->FileName, named);
    }

    void aMissingLastFileShowsTheOpenError() {
        startedBefore();
        RecentDocuments::Add(AppSettings::GetIniFile(), path("Gone.mfd"));
        kit::MessageBox::setNextAnswer(kit::Ok);
        auto form = start();
        QVERIFY(!form->Document);
        QCOMPARE(lastMessage(), "Can't open file\n" + path("Gone.mfd"));
    }

    void anOlderFileIsConvertedWithAMessageAndKeptAtTheFirstSave() {
        const std::string old = moxel::format::legacyBookWithAccount("Wallet");
        // A deep copy of the old bytes, kept to compare with the backup once the save has replaced
        // the file.
        const QByteArray original(old.data(), static_cast<qsizetype>(old.size()));
        const QString file = path("Old.mfd");
        writeFile(file, original);
        startedBefore();
        // Opening asks twice: a message about the conversion, then the password dialog, which is
        // confirmed with nothing typed in.
        kit::MessageBox::setNextAnswer(kit::Ok);
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormPassword&>(dialog).BtOk->click();
            return dialog.result();
        });
        auto form = start({file});
        QVERIFY(form->Document);
        QVERIFY(lastMessage().contains("converted to the new format"));
        QVERIFY(lastMessage().contains("Old.mfd.v440.bak"));
        bool shown = false;
        for (const auto& account : form->Document->accounts->list())
            shown = shown || account->accountName == "Wallet";
        QVERIFY(shown);
        // Gives the save something new to write, and a mark by which the converted file can be
        // recognised afterwards.
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        form->BtSave->trigger();
        QVERIFY(settled(*form));
        // The backup must hold the old file byte for byte, not a converted copy of it.
        QCOMPARE(bytesOf(file + ".v440.bak"), original);
        QVERIFY(hasCategory(file, "Food"));
    }

    void loginWithTheRightPassword() {
        const QString file = makeBook("Team.mfd", {{"Ann", "secret", "cat's name"}}, "admin");
        startedBefore();
        // makeBook fills `ids` with the users it made, so the login can be answered only after the
        // book exists.
        answerLogin(ids[0], "secret");
        auto form = start({file});
        QVERIFY(form->Document);
        QCOMPARE(form->Document->storage->currentUser()->id(), ids[0]);
        QCOMPARE(form->windowTitle(), QString("Moxel Finance Pro - Team.mfd - Ann"));
    }

    void aCancelledLoginLeavesNoDocument() {
        // No hint and no administrator password are needed, since the dialog is cancelled before
        // anything is checked.
        const QString file = makeBook("Team.mfd", {{"Ann", "secret", ""}});
        startedBefore();
        kit::setNextModalHandler([](QDialog& dialog) {
            static_cast<TFormLogin&>(dialog).BtCancel->click();
            return dialog.result();
        });
        auto form = start({file});
        QVERIFY(!form->Document);
        QVERIFY(!form->AutoSaveTimer->isActive());
    }

    void theOnlyUserIsAskedForItsPasswordWhoeverItIs() {
        // With Ann as the only user there is nobody to choose, so the password dialog comes
        // instead of the login dialog and shows her hint.
        const QString file = makeBook("Mine.mfd", {{"Ann", "secret", "hint"}}, "", true);
        startedBefore();
        // The dialog is gone once start() returns, so the label is copied while the handler runs.
        QString hintShown;
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& password = static_cast<TFormPassword&>(dialog);
            hintShown = password.LbHint->text();
            password.EdPassword->setText("secret");
            password.BtOk->click();
            return dialog.result();
        });
        auto form = start({file});
        QVERIFY(form->Document);
        QCOMPARE(hintShown, QString("hint"));
        QCOMPARE(form->Document->storage->currentUser()->id(), ids[0]);
    }

    void undoAndRedoCaptionsFollowTheLastAction() {
        auto form = opened(makeBook("Books.mfd"));
        QVERIFY(!form->BtUndo->isEnabled());
        QCOMPARE(form->BtUndo->text(), QString("Undo"));
        // The action names the change that follows, which is where the "add" in "Undo add" comes
        // from.
        form->Document->storage->beginAction(moxel::kActionAdd);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        // The change was made directly in the document, not through a command of the window, so
        // the window has to be told. The event is delivered later, hence the QTRY below.
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        QTRY_VERIFY(form->BtUndo->isEnabled());
        QCOMPARE(form->BtUndo->text(), QString("Undo add"));
        QCOMPARE(form->BtRedo->text(), QString("Redo"));
        QVERIFY(!form->BtRedo->isEnabled());

        form->BtUndo->trigger();
        // At once, before any notification is delivered.
        QVERIFY(!form->BtUndo->isEnabled());
        QVERIFY(form->BtRedo->isEnabled());
        QCOMPARE(form->BtRedo->text(), QString("Redo add"));
        // Checks the data as well as the captions: the undo took the category out and the redo
        // below puts it back.
        QVERIFY(form->Document->categories->list().empty());
        form->BtRedo->trigger();
        QCOMPARE(form->BtUndo->text(), QString("Undo add"));
        QCOMPARE(form->Document->categories->list().size(), size_t(1));
    }

    void aReceivedChangeIsUndoneAsAnImportAndSentOn() {
        const QString file = makeBook("Books.mfd");
        // The same book on another computer makes a change part.
        QVERIFY(QFile::copy(file, path("Other.mfd")));
        TDocument other;
        QVERIFY(other.Open(path("Other.mfd")) == moxel::DbResult::Ok);
        other.setCurrentUser(moxel::FixedId::kAdministrator);
        other.storage->beginAction(moxel::kActionAdd);
        other.categories->create("Rent", moxel::CategoryDirectory::kCategories);
        QVERIFY(other.ExportPart(path("received.part")) == moxel::DbResult::Ok);

        auto form = opened(file);
        // Counted before the import, so that the check after the undo also shows that receiving a
        // part creates no new one here.
        const qsizetype parts = form->Document->ListSyncParts().size();
        moxel::Storage::MergeUndo received;
        QVERIFY(form->Document->ImportPart(path("received.part"), &received) ==
                moxel::DbResult::Ok);
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        // The other side made the change as an add, but here it arrived as a whole and is named
        // after the import.
        QTRY_COMPARE(form->BtUndo->text(), QString("Undo import"));
        QCOMPARE(form->Document->categories->list().size(), size_t(1));

        form->BtUndo->trigger();
        QVERIFY(form->Document->categories->list().empty());
        QVERIFY(!form->BtUndo->isEnabled());
        QCOMPARE(form->BtRedo->text(), QString("Redo import"));
        // The undo is this computer's change: it went into a part for the others.
        QCOMPARE(form->Document->ListSyncParts().size(), parts + 1);
        // Nothing may be left waiting for a later save, since the part already carries the undo.
        QVERIFY(form->Document->storage->pendingChanges().empty());

        form->BtRedo->trigger();
        QCOMPARE(form->BtUndo->text(), QString("Undo import"));
        QCOMPARE(form->Document->categories->list().size(), size_t(1));
    }

    void saveWritesTheFileAndRemembersItsTimeAfterTheWrite() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        form->BtSave->trigger();
        QVERIFY(settled(*form));
        QVERIFY(hasCategory(file, "Food"));
        // The time must be read after the write. A time from before it would make the next save
        // take the window's own write for somebody else's.
        QCOMPARE(form->DocumentFileTime, QFileInfo(file).lastModified());
        // The next save finds its own write, not an outside change: no reload is announced.
        QCoreApplication::processEvents();
        Listener listener;
        QCOMPARE(saved(*form), 0);
        QCoreApplication::processEvents();
        QCOMPARE(listener.count, 0);
    }

    void autosaveWritesAChange() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        QVERIFY(form->AutoSaveTimer->isActive());
        form->Document->categories->create("Rent", moxel::CategoryDirectory::kCategories);
        // Restarts the timer with 10 ms in place of two minutes, so the test runs the same path
        // without the wait.
        form->AutoSaveTimer->start(10);
        QTRY_VERIFY(hasCategory(file, "Rent"));
    }

    void autosaveWithNoChangeWritesNothing() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        // Opening a new book stores when its quotes were last asked for: that is written once.
        QCOMPARE(saved(*form), 0);
        // A file replaced by rename gets another inode, and one written in place gets another
        // modification time, so comparing these values notices a write even when the content comes
        // out the same. Nanoseconds are needed because the ticks are only 10 ms apart.
        const auto identity = [&file] {
            struct stat st {};
            ::stat(QFile::encodeName(file).constData(), &st);
            return std::tuple(st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        };
        const auto before = identity();
        const QByteArray bytes = bytesOf(file);
        int ticks = 0;
        // Ticks are counted because the absence of a write proves something only once the autosave
        // has had several chances to make one.
        connect(form->AutoSaveTimer, &QTimer::timeout, form.get(), [&ticks] { ++ticks; });
        form->AutoSaveTimer->start(10);
        QTRY_VERIFY(ticks >= 5);
        QVERIFY(settled(*form));
        QVERIFY(identity() == before);
        QCOMPARE(bytesOf(file), bytes);
        // Closing has nothing to write either.
        bool canClose = true;
        // The query must agree at once: with changes to save it would refuse first, as
        // closingStoresTheWindowState shows.
        form->FormCloseQuery(canClose);
        QVERIFY(canClose);
        QVERIFY(identity() == before);
    }

    void aSaveKeepsTheChangesASecondWindowSavedToTheSameBook() {
        const QString file = makeBook("Books.mfd");
        auto first = opened(file);
        auto second = start({file});
        QVERIFY(second->Document);
        first->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        second->Document->categories->create("Rent", moxel::CategoryDirectory::kCategories);
        // The order matters: the second window saves first, so when the first one saves, the file
        // already holds a change it has not seen and must take in.
        QCOMPARE(saved(*second), 0);
        QCOMPARE(saved(*first), 0);
        // The first window took what the second wrote, and the file holds both, by itself.
        bool rentShown = false;
        for (const auto& category : first->Document->categories->list())
            rentShown = rentShown || category->categoryName == "Rent";
        QVERIFY(rentShown);
        // The sync folder could supply the changes when the book is opened again. Without it,
        // hasCategory sees what the book file alone contains.
        QDir(first->Document->GetSyncFolder()).removeRecursively();
        QVERIFY(hasCategory(file, "Food"));
        QVERIFY(hasCategory(file, "Rent"));
    }

    void commandsWaitWhileTheBookSavesOrOpens() {
        const QString file = makeBook("Books.mfd");
        const QString second = makeBook("Second.mfd");
        auto form = opened(file);
        QVERIFY(form->statusBar()->isHidden());
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        // Commands that would start another save or open, or change the book while a worker is
        // using it.
        const auto waiting = {form->BtSave,    form->BtSaveAs, form->BtOpenBase,
                              form->BtNewBase, form->BtUndo,   form->BtSynchronize};
        form->BtSave->trigger();
        // The trigger returns while the save is still running, and no events are processed before
        // these checks, so the busy state cannot have ended yet.
        QVERIFY(form->IsBusy());
        for (const QAction* command : waiting)
            QVERIFY2(!command->isEnabled(), qPrintable(command->objectName()));
        QVERIFY(!form->statusBar()->isHidden());
        // A QProgressBar whose maximum is 0 shows an endless busy animation in place of a
        // percentage.
        QCOMPARE(form->BusyBar->maximum(), 0);  // a save shows only that it runs
        // What is asked meanwhile waits for the save.
        form->OpenDocument(second);
        // Covers both the save and the open queued behind it, so the two checks below see the
        // first book written and the second one shown.
        QVERIFY(settled(*form));
        QVERIFY(hasCategory(file, "Food"));
        QCOMPARE(form->Document->FileName, second);
        for (const QAction* command : {form->BtSave, form->BtSaveAs, form->BtOpenBase})
            QVERIFY(command->isEnabled());
        QVERIFY(form->statusBar()->isHidden());

        // An open shows how far it got (once what opening the second book stored is saved).
        QCOMPARE(saved(*form), 0);
        form->OpenDocument(file);
        QVERIFY(form->IsBusy());
        QCOMPARE(form->BusyBar->maximum(), 1000);
        QVERIFY(!form->BtOpenBase->isEnabled());
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, file);
    }

    void aFileReplacedByAnotherDatabaseIsNotSavedOver() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        const QByteArray other = bytesOf(makeBook("Other.mfd"));
        // The path stays the same but now leads to a different database, which a save must not
        // merge with or overwrite.
        writeFile(file, other);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        kit::MessageBox::setNextAnswer(kit::Ok);
        form->BtSave->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(lastMessage(), QString("Failed to save file"));
        // The foreign book is untouched to the byte, so the refusal came before any writing.
        QCOMPARE(bytesOf(file), other);
    }

    void saveAsToAReadOnlyFolderFailsAndKeepsTheOldFile() {
        const QString file = makeBook("Books.mfd");
        auto form = opened(file);
        const QByteArray before = bytesOf(file);
        // No file can be made in /proc, not even by root.
        const QString target = "/proc/moxel-save-as.mfd";
        kit::FileDialog::setNextFileName(target);
        kit::MessageBox::setNextAnswer(kit::Ok);
        form->BtSaveAs->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(lastMessage(), "Can't open file\n" + target);
        // The window goes over to the new name only after a successful write, so after a failure
        // it still works on the old file.
        QCOMPARE(form->Document->FileName, file);
        QCOMPARE(bytesOf(file), before);
        QVERIFY(!QFileInfo::exists(target));
    }

    void saveAsSwitchesToTheNewFileAndRemembersIt() {
        auto form = opened(makeBook("Books.mfd"));
        kit::FileDialog::setNextFileName(path("Copy.mfd"));
        form->BtSaveAs->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, path("Copy.mfd"));
        QCOMPARE(form->windowTitle(), QString("Moxel Finance Pro - Copy.mfd"));
        // The new file is put at the front of the recent list, where the next start will look for
        // it.
        QCOMPARE(RecentDocuments::List(AppSettings::GetIniFile()).first(), path("Copy.mfd"));
        QVERIFY(QFileInfo::exists(path("Copy.mfd")));
    }

    void newReportsAFileThatCannotBeWritten() {
        auto form = opened(makeBook("Books.mfd"));
        kit::FileDialog::setNextFileName("/proc/moxel-new.mfd");
        // The error comes up in a message box, so its answer must be queued before the command is
        // triggered.
        kit::MessageBox::setNextAnswer(kit::Ok);
        form->BtNewBase->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(lastMessage(), QString("Can't open file\n/proc/moxel-new.mfd"));
        QCOMPARE(form->Document->FileName, path("Books.mfd"));  // still open
    }

    void openingAnotherFileWhenTheSaveFailsAsksFirst() {
        const QString file = makeBook("Books.mfd");
        const QString second = makeBook("Second.mfd");
        auto form = opened(file);
        // Replacing the file under the window makes the save that comes before the switch fail, as
        // in aFileReplacedByAnotherDatabaseIsNotSavedOver.
        writeFile(file, bytesOf(makeBook("Other.mfd")));
        // No keeps the current book open. The same request answered with Yes goes on to the second
        // book without the save.
        kit::MessageBox::setNextAnswer(kit::No);
        form->OpenDocument(second);
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, file);
        kit::MessageBox::setNextAnswer(kit::Yes);
        form->OpenDocument(second);
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, second);
    }

    void aReadOnlyDocumentIsNeitherSavedNorAutosaved_data() {
        QTest::addColumn<bool>("readOnlyUser");
        QTest::newRow("read-only user") << true;
        QTest::newRow("read-only file") << false;
    }
    void aReadOnlyDocumentIsNeitherSavedNorAutosaved() {
        QFETCH(bool, readOnlyUser);
        startedBefore();
        QString file;
        if (readOnlyUser) {
            // The last flag makes the user read-only, so the limit comes from the login while the
            // file itself stays writable.
            file = makeBook("Team.mfd", {{"Reader", "", "", false, true}});
            answerLogin(ids[0], "");
        } else {
            file = makeBook("Team.mfd");
            // Here the limit comes from the file: its permissions are reduced to reading, and the
            // book's built-in user opens it without a login.
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
        auto form = start({file});
        QVERIFY(form->Document);
        QVERIFY(form->windowTitle().endsWith(" - Read only"));
        QVERIFY(!form->AutoSaveTimer->isActive());
        // Closing, and opening another file, neither ask nor write.
        const QByteArray before = bytesOf(file);
        bool canClose = true;
        form->FormCloseQuery(canClose);
        QVERIFY(canClose);
        form->OpenDocument(makeBook("Other.mfd"));
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, path("Other.mfd"));
        // An empty list means that no message box came up, neither on closing nor on switching to
        // the other book.
        QVERIFY(kit::MessageBox::shown().empty());
        QCOMPARE(bytesOf(file), before);
    }

    void aReadOnlyUserMayNotRunTheUsersCommand() {
        const QString file = makeBook("Team.mfd", {{"Reader", "", "", false, true}});
        startedBefore();
        answerLogin(ids[0], "");
        auto form = start({file});
        QCOMPARE(form->windowTitle(), QString("Moxel Finance Pro - Team.mfd - Reader - Read only"));
        // BtUsers is disabled in every book, see commandsWhoseWindowsComeLaterStayDisabled, so its
        // enabled state would not tell anything about the user's rights. IsAllowed gives that
        // answer by itself.
        QVERIFY(!form->IsAllowed(form->BtUsers));
        QVERIFY(form->IsAllowed(form->BtTemplates));
        QVERIFY(!form->BtUsers->isEnabled());
        QVERIFY(form->BtSettings->isEnabled());
        QVERIFY(!form->BtUndo->isEnabled());
    }

    void aChangedDesktopAppearanceIsFollowed_data() {
        QTest::addColumn<int>("darkMode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("always dark") << 1 << true;
        QTest::newRow("always light") << 2 << false;
        // 1 means dark, 2 means light, and a value that has no meaning must not end in dark mode.
        QTest::newRow("any other value: light") << 7 << false;
    }
    void aChangedDesktopAppearanceIsFollowed() {
        QFETCH(int, darkMode);
        QFETCH(bool, dark);
        auto form = std::make_unique<TFormMain>();
        // Written after the window was made, so the new value can take effect only through the
        // event sent below.
        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), kDarkMode, darkMode);
        int heard = 0;
        QObject probe;
        kit::NotificationCenter::instance().setHandler(NotificationId::AppearanceChanged, &probe,
                                                       [&] { ++heard; });
        QEvent change(QEvent::ThemeChange);
        // sendEvent handles the event before it returns, so the style can be checked at once. The
        // notification is delivered later and needs the QTRY.
        QCoreApplication::sendEvent(form.get(), &change);
        QCOMPARE(AppSettings::IsDarkMode(), dark);
        QTRY_COMPARE(heard, 1);
        // The style belongs to the whole program, so it is put back to light for the tests that
        // follow.
        AppSettings::ApplyStyle(false);
    }

    void commandsWhoseWindowsComeLaterStayDisabled() {
        auto form = opened(makeBook("Books.mfd"));
        // Enabling one of these makes the test fail, so a command that gets its window has to move
        // to the list below.
        for (QAction* later : {form->BtAddTransaction, form->BtPrint, form->BtUsers,
                               form->BtCurrencies, form->BtImport, form->BtAddEntry})
            QVERIFY2(!later->isEnabled(), qPrintable(later->objectName()));
        for (QAction* ready : {form->BtSave, form->BtSaveAs, form->BtSettings, form->BtOverview,
                               form->BtBudget, form->BtEdit->menuAction()})
            QVERIFY2(ready->isEnabled(), qPrintable(ready->objectName()));
    }

    void pageButtonsStoreThePageAndShowItsPlace() {
        auto form = opened(makeBook("Books.mfd"));
        form->BtPnLReport->trigger();
        // The default of 0 differs from the expected 5, so the check fails if nothing was stored.
        QCOMPARE(
            AppSettings::ReadInteger(AppSettings::GetIniFile(), u"MainWindow", kActivePanel, 0), 5);
        QCOMPARE(form->PagePlace->text(), QString("Profit & loss"));
        // The next start puts that page's button down.
        QVERIFY(start({form->Document->FileName})->BtPnLReport->isChecked());
    }

    void theReopenMenuListsTheRecentFiles() {
        auto form = std::make_unique<TFormMain>();
        form->FillReopenMenu();
        // With no recent files the menu still has one entry, a disabled one, so it never opens
        // empty.
        QCOMPARE(form->BtReopenMenu->actions().size(), 1);
        QVERIFY(!form->BtReopenMenu->actions().first()->isEnabled());
        const QString a = makeBook("A.mfd");
        const QString b = makeBook("B.mfd");
        RecentDocuments::Add(AppSettings::GetIniFile(), a);
        RecentDocuments::Add(AppSettings::GetIniFile(), b);
        form->FillReopenMenu();
        const auto entries = form->BtReopenMenu->actions();
        QCOMPARE(entries.size(), 4);  // b, a, separator, Clear
        QCOMPARE(entries[0]->text(), b);
        QVERIFY(entries[2]->isSeparator());
        // Opening A moves it to the front of the list and rebuilds the menu. The QAction pointers
        // in `entries` must not be used after this.
        entries[1]->trigger();
        QVERIFY(settled(*form));
        QCOMPARE(form->Document->FileName, a);
        QCOMPARE(form->BtReopenMenu->actions().first()->text(), a);
        form->BtReopenMenu->actions().last()->trigger();  // "Clear"
        QCOMPARE(form->BtReopenMenu->actions().size(), 1);
        // Clearing keeps the last opened document for the next start.
        QCOMPARE(RecentDocuments::GetLastOpened(AppSettings::GetIniFile()), a);
    }

    void closingStoresTheWindowState() {
        auto form = opened(makeBook("Books.mfd"));
        form->resize(900, 650);
        form->Document->categories->create("Food", moxel::CategoryDirectory::kCategories);
        // The change is saved on a worker first; the window closes once it is written.
        bool canClose = true;
        form->FormCloseQuery(canClose);
        // The first query refuses because the save has only been started. The second one, after
        // the save, has nothing left to write and agrees.
        QVERIFY(!canClose);
        QVERIFY(settled(*form));
        QVERIFY(hasCategory(form->Document->FileName, "Food"));
        form->FormCloseQuery(canClose = true);
        QVERIFY(canClose);
        kit::IniFile& ini = AppSettings::GetIniFile();
        QCOMPARE(AppSettings::ReadInteger(ini, u"MainWindow", kWindowWidth, 0), 900);
        QCOMPARE(AppSettings::ReadInteger(ini, u"MainWindow", kWindowHeight, 0), 650);
        // The default of -1 cannot be a stored value of this flag, so 0 shows that it was really
        // written.
        QCOMPARE(AppSettings::ReadInteger(ini, u"MainWindow", kWindowMaximized, -1), 0);
    }

    void helpCommandsOpenTheirPages() {
        auto form = std::make_unique<TFormMain>();
        form->BtUserGuide->trigger();
        form->BtOpenHomePage->trigger();
        form->BtMenuReferralProgram->trigger();
        // The pages are recorded in the order they were asked for, so the first is the user
        // guide's.
        const QStringList pages = kit::requestedWebPages();
        QCOMPARE(pages.size(), 3);
        QVERIFY(pages[0].endsWith("/help/introduction.html"));
        for (const QString& page : pages) QVERIFY2(page.startsWith("https://"), qPrintable(page));
    }
};

// The test class is declared in this source and not in a header, so what moc generates for its
// Q_OBJECT has to be included here, after the class.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
