/*
 * Plays a user in the settings dialog and checks what reaches the ini file, the open database and
 * the sync folder. A test first calls openBook, which puts a new document into the shared `book`,
 * then run, which shows the dialog on that document, lets the test act in it and presses OK or
 * Cancel. The form is gone when run returns, so what it showed is copied into the test's own
 * variables while it is open. Several tests press Cancel on purpose, because the appearance,
 * linking and unlinking take effect at once and must outlast it.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "ShellFixture.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WebPage.h"
#include "services/SettingsKeys.h"
#include "store/Settings.h"
#include "ui/main/SettingsForm.h"

using namespace AppSettings::Keys;

// run() uses whatever `book` holds when it is called, so a test can turn the dialog to another
// document by assigning it.
class SettingsFormTest : public QObject, ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> book;

    // Signs in the administrator unless told otherwise, so the dialog's database settings can be
    // changed. Users passed in are created with the book; a test reaches them through `ids`, in
    // which the first one is ids[0].
    void openBook(const std::vector<TestUser>& users = {},
                  int64_t as = moxel::FixedId::kAdministrator) {
        book = std::make_shared<TDocument>();
        QVERIFY(book->Open(makeBook("Books.mfd", users)) == moxel::DbResult::Ok);
        QVERIFY(book->setCurrentUser(as));
    }

    // Runs the dialog; `play` acts as the user, then OK or Cancel.
    bool run(const std::function<void(TFormSettings&)>& play, bool ok = true) {
        // Capturing by reference is sound because the handler runs inside Execute, while `play`,
        // `ok` and this call are still alive. The handler is used up when the settings dialog
        // opens, so `play` may set another for a dialog opened from it.
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto& form = static_cast<TFormSettings&>(dialog);
            play(form);
            (ok ? form.BtOk : form.BtCancel)->click();
            // Read after the click, which is what sets the result; before it there is nothing to
            // report.
            return form.result();
        });
        TFormSettings settings(nullptr);
        return settings.Execute(book);
    }

    // Qt emits activated only when a user picks an entry, not for setCurrentIndex. The font size
    // and appearance boxes respond to that signal at once, so it is emitted by hand; boxes read
    // only at OK do not need it.
    static void choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    kit::IniFile& ini() { return AppSettings::GetIniFile(); }

  private slots:
    void initTestCase() { initProgram(); }
    void init() {
        initHome();
        // The language box is matched against these file names, so tests can choose German or ask
        // for a name that has no file.
        for (const char* language : {"English", "German"})
            writeFile(AppSettings::GetProgramFolder() + "Lang/" + language + ".txt", "");
    }
    void cleanup() {
        // The document is let go before the home it was opened in is cleaned up.
        book.reset();
        AppSettings::ApplyStyle(false);
        cleanupHome();
    }

    void okStoresTheSettingsFileAndTheDatabaseInOneAction() {
        openBook();
        QVERIFY(run([](TFormSettings& form) {
            form.CBLanguage->setCurrentIndex(form.CBLanguage->findText("German"));
            choose(form.CBFontSize, 2);
            form.CBFirstDayOfWeek->setCurrentIndex(6);
            form.CBUnclearedTransactions->setChecked(false);
            form.CBHistoricalRates->setChecked(true);
        }));
        // The font box starts at 9 points, so index 2 means 11.
        QCOMPARE(AppSettings::GetFontSize(ini()), 11);
        QCOMPARE(AppSettings::ReadMainString(ini(), kLocalizationFile, ""), QString("German"));
        // The appearance was not touched: it stays unwritten.
        QCOMPARE(AppSettings::ReadMainInteger(ini(), kDarkMode, -1), -1);
        const auto stored = book->settings->getDBSettings();
        QCOMPARE(int(stored->firstDayOfWeek), 6);
        // The box and the field have opposite senses: unticking the box stores 1 in
        // excludeUncleared.
        QCOMPARE(int(stored->excludeUncleared), 1);
        QCOMPARE(int(stored->useHistoricalRates), 1);
        QCOMPARE(book->storage->undoActionType(), moxel::kActionEdit);
        // OK also exports the change, so the sync folder now holds a part.
        QVERIFY(!book->ListSyncParts().isEmpty());
    }

    void okWithNothingChangedWritesNothing() {
        openBook();
        // Values the dialog shows otherwise than they are stored must not be rewritten either.
        AppSettings::SetLanguageName(ini(), "gERMAN");
        // 12 is above the largest size offered, so the box shows 11. Writing back what the box
        // shows would turn 12 into 11.
        AppSettings::WriteMainInteger(ini(), kFontSize, 12);
        moxel::SyncSettings sync = *book->settings->getSyncSettings();
        sync.autoSync = 1;  // not linked: shown unticked
        QVERIFY(book->settings->saveSyncSettings(sync));
        // The save above is itself an undoable change waiting for export. Clearing the undo list
        // and exporting it here means that whatever appears after the dialog came from the dialog.
        // The two snapshots below must follow this, since exporting writes parts.
        book->storage->clearUndoRedo();
        book->ExportSyncData();
        const QByteArray iniBefore = bytesOf(ini().path());
        const QStringList partsBefore = book->ListSyncParts();
        QVERIFY(run([](TFormSettings&) {}));
        QCOMPARE(book->storage->undoActionType(), moxel::kNoAction);
        QVERIFY(book->storage->pendingChanges().empty());
        QCOMPARE(book->ListSyncParts(), partsBefore);
        // Compared byte by byte, so a tidied value shows too, such as "gERMAN" rewritten as
        // "German".
        QCOMPARE(bytesOf(ini().path()), iniBefore);
        QCOMPARE(int(book->settings->getSyncSettings()->autoSync), 1);
    }

    void anUntouchedOkKeepsWhatAnotherWindowSaved() {
        openBook();
        // Keeps the first document open when `book` is pointed at the second one below.
        auto first = book;
        auto second = std::make_shared<TDocument>();
        // Opened before the first window changes anything, so its memory holds the old first day
        // while the file gets the new one.
        QVERIFY(second->Open(first->FileName) == moxel::DbResult::Ok);
        QVERIFY(second->setCurrentUser(moxel::FixedId::kAdministrator));
        QVERIFY(run([](TFormSettings& form) { form.CBFirstDayOfWeek->setCurrentIndex(6); }));
        QVERIFY(first->Save() == moxel::DbResult::Ok);
        // The second window, opened before, still shows Monday; its OK changes nothing.
        book = second;
        QVERIFY(run([](TFormSettings&) {}));
        QCOMPARE(second->storage->undoActionType(), moxel::kNoAction);
        // What the first window saved reaches the second as the other windows' changes do: by
        // the sync folder, signed by the login.
        second->ImportSyncData();
        // The import brought the 6 in, which shows that the untouched OK had not recorded the old
        // day as a newer change.
        QCOMPARE(int(second->settings->getDBSettings()->firstDayOfWeek), 6);
        QVERIFY(second->Save() == moxel::DbResult::Ok);
        // A third document reads the file afresh, so this checks what the second Save wrote and
        // not what either window holds in memory.
        TDocument reread;
        QVERIFY(reread.Open(first->FileName) == moxel::DbResult::Ok);
        QCOMPARE(int(reread.settings->getDBSettings()->firstDayOfWeek), 6);
    }

    void aHelpPageWithNoBrowserShowsItsAddress() {
        openBook();
        kit::setBrowserAvailable(false);
        // Queued before the click, because the message box opens and is answered inside it.
        kit::MessageBox::setNextAnswer(kit::Ok);
        run([](TFormSettings& form) { form.BtDBSettingsHelp->click(); }, false);
        QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
        QVERIFY(kit::MessageBox::shown().back().details.endsWith("/application-settings.html"));
    }

    // The first three columns are the stored values, the last three the box indexes they must lead
    // to.
    void storedValuesAreShownWithinTheirRanges_data() {
        QTest::addColumn<int>("darkMode");
        QTest::addColumn<int>("firstDay");
        QTest::addColumn<int>("fontSize");
        QTest::addColumn<int>("darkIndex");
        QTest::addColumn<int>("dayIndex");
        QTest::addColumn<int>("fontIndex");
        // The font list starts at 9, so a stored 10 is index 1; mode and day are used as indexes
        // directly.
        QTest::newRow("as stored") << 1 << 2 << 10 << 1 << 2 << 1;
        // Each value is held to the last entry: mode 7 becomes 2, day 9 becomes 6 and 12 points
        // becomes index 2.
        QTest::newRow("above the ranges") << 7 << 9 << 12 << 2 << 6 << 2;
        // Mode -1 and 3 points are raised to the first entry. The day is kept in an unsigned byte,
        // so 0 is the lowest it can be.
        QTest::newRow("below the ranges") << -1 << 0 << 3 << 0 << 0 << 0;
    }
    void storedValuesAreShownWithinTheirRanges() {
        QFETCH(int, darkMode);
        QFETCH(int, firstDay);
        QFETCH(int, fontSize);
        QFETCH(int, darkIndex);
        QFETCH(int, dayIndex);
        QFETCH(int, fontIndex);
        openBook();
        AppSettings::WriteMainInteger(ini(), kDarkMode, darkMode);
        AppSettings::WriteMainInteger(ini(), kFontSize, fontSize);
        moxel::DBSettings settings = *book->settings->getDBSettings();
        settings.firstDayOfWeek = static_cast<uint8_t>(firstDay);
        QVERIFY(book->settings->saveDBSettings(settings));
        QList<int> shown;
        run(
            [&](TFormSettings& form) {
                // The number of entries is taken along and must be 7, so a stored day of 9 cannot
                // pass by adding entries to the box.
                shown = {form.CBDarkMode->currentIndex(), form.CBFirstDayOfWeek->currentIndex(),
                         form.CBFontSize->currentIndex(), form.CBFirstDayOfWeek->count()};
            },
            false);
        QCOMPARE(shown, QList<int>({darkIndex, dayIndex, fontIndex, 7}));
    }

    void theLanguageIsFoundWhateverItsCase() {
        openBook();
        AppSettings::SetLanguageName(ini(), "gERMAN");
        QString shown;
        // The box shows the spelling of the language file, not the one in the ini file.
        run([&](TFormSettings& form) { shown = form.CBLanguage->currentText(); }, false);
        QCOMPARE(shown, QString("German"));
        AppSettings::SetLanguageName(ini(), "Klingon");
        // Starts at 0 so that the -1 expected below can only come from the dialog. This run ends
        // with OK, unlike the one above, to see whether the unmatched name survives.
        int index = 0;
        run([&](TFormSettings& form) { index = form.CBLanguage->currentIndex(); });
        QCOMPARE(index, -1);
        // OK with the unmatched name untouched keeps it.
        QCOMPARE(AppSettings::ReadMainString(ini(), kLocalizationFile, "unset"),
                 QString("Klingon"));
    }

    void cancelKeepsOnlyTheDarkModeChoice() {
        openBook();
        const int fontBefore = AppSettings::GetFontSize(ini());
        QFont preview;
        // run returns false for Cancel.
        QVERIFY(!run(
            [&](TFormSettings& form) {
                choose(form.CBFontSize, 0);
                // Read while the dialog is open: the font choice is previewed on the form itself,
                // and index 0 gives 9 points.
                preview = form.font();
                choose(form.CBDarkMode, 1);
            },
            false));
        QCOMPARE(preview.pointSize(), 9);
        QCOMPARE(AppSettings::GetFontSize(ini()), fontBefore);
        // Reading with the default -1 tells a written 1 from a missing entry: the appearance is
        // stored when chosen, not at OK.
        QCOMPARE(AppSettings::ReadMainInteger(ini(), kDarkMode, -1), 1);
        QVERIFY(AppSettings::IsDarkMode());
        QCOMPARE(book->storage->undoActionType(), moxel::kNoAction);
    }

    void thePasswordFieldShowsNoStoredPassword() {
        openBook();
        book->changePassword("old", "old hint");
        QString shownPassword, shownHint;
        // Starts as true, so the false expected below shows that the dialog disabled the field.
        bool hintEnabled = true;
        run([&](TFormSettings& form) {
            shownPassword = form.EdPassword->text();
            shownHint = form.EdHint->text();
            hintEnabled = form.EdHint->isEnabled();
        });
        QVERIFY(shownPassword.isEmpty());
        QCOMPARE(shownHint, QString("old hint"));
        // The hint cannot be edited until a password is typed, although the stored hint is shown.
        QVERIFY(!hintEnabled);
        // OK with the field untouched keeps the password.
        QVERIFY(book->users->checkPassword(moxel::FixedId::kAdministrator, "old"));
    }

    void aTypedPasswordIsStoredWithItsHint() {
        openBook();
        // Starts as the masked mode, so Normal can only have come from the eye button.
        QLineEdit::EchoMode unmasked = QLineEdit::Password;
        run([&](TFormSettings& form) {
            // Sends real key presses, so the field reacts as it does to typing; setText would not
            // emit textEdited.
            QTest::keyClicks(form.EdPassword, "new one");
            form.EdPasswordEye->trigger();
            unmasked = form.EdPassword->echoMode();
            // The second trigger masks the field again; the password must be stored the same after
            // both.
            form.EdPasswordEye->trigger();
            form.EdHint->setText("as before");
        });
        QCOMPARE(unmasked, QLineEdit::Normal);
        QVERIFY(book->users->checkPassword(moxel::FixedId::kAdministrator, "new one"));
        QCOMPARE(book->users->get(moxel::FixedId::kAdministrator).passwordHint,
                 std::string("as before"));
    }

    void withoutTheRightTheDatabaseSettingsAreDisabled() {
        openBook({{"Reader", "", "", false, true}});
        // openBook signed in the administrator; the dialog must go by the user who is current when
        // it opens.
        QVERIFY(book->setCurrentUser(ids[0]));
        QList<bool> enabled;
        run(
            [&](TFormSettings& form) {
                enabled = {
                    form.CBFirstDayOfWeek->isEnabled(),   form.CBUnclearedTransactions->isEnabled(),
                    form.CBHistoricalRates->isEnabled(),  form.CBAutoSync->isEnabled(),
                    form.BtCompressDatabase->isEnabled(), form.CBFontSize->isEnabled()};
            },
            false);
        // The font size stays enabled because it belongs to this computer's ini file and not to
        // the database.
        QCOMPARE(enabled, QList<bool>({false, false, false, false, false, true}));
    }

    void linkingKeepsTheTokenOnThisComputer() {
        openBook();
        QVERIFY(book->settings->saveSyncSettings(*book->settings->getSyncSettings()));
        // An account and a token in the ini file make the dialog take the user as signed in.
        // Without them ticking the box asks for a sign-in, as the next test shows.
        AppSettings::WriteMainString(ini(), kSyncAccount, u"ann@example.com");
        AppSettings::WriteMainString(ini(), kSyncToken, u"t0ken");
        QString account, fileName;
        bool backupEnabled = false;
        run(
            [&](TFormSettings& form) {
                // Linking happens inside this call, so the labels can be read on the next lines,
                // before Cancel.
                form.CBAutoSync->setChecked(true);
                account = form.LbAccount->text();
                fileName = form.LbFileName->text();
                backupEnabled = form.CBBackupToCloud->isEnabled();
            },
            false);
        // Linking is not undone by Cancel.
        const auto sync = book->settings->getSyncSettings();
        QCOMPARE(sync->account, std::string("ann@example.com"));
        // The cloud name is the file name that openBook gave the book, without its folder.
        QCOMPARE(sync->cloudFileName, std::string("Books.mfd"));
        // The account goes into the database but the token does not: it stays in the ini file, so
        // a copy of the database does not carry it.
        QVERIFY(sync->token.empty());
        QCOMPARE(int(sync->autoSync), 1);
        // Linking switches on syncing only. The backup box becomes available but stays off until
        // the user ticks it.
        QCOMPARE(int(sync->cloudBackup), 0);
        QCOMPARE(account, QString("ann@example.com"));
        QCOMPARE(fileName, QString("Books.mfd"));
        QVERIFY(backupEnabled);
        QCOMPARE(book->storage->undoActionType(), moxel::kActionEdit);
        // One action: one undo takes the link back.
        book->storage->undo();
        QVERIFY(book->settings->getSyncSettings()->account.empty());
        QCOMPARE(int(book->settings->getSyncSettings()->autoSync), 0);
    }

    void withoutASignedInAccountTickingAsksForASignIn() {
        openBook();
        bool checked = true;
        QString asked;
        run([&](TFormSettings& form) {
            // The sign-in dialog comes up; cancelled, nothing is linked.
            kit::setNextModalHandler([&](QDialog& login) {
                asked = login.objectName();
                return int(QDialog::Rejected);
            });
            form.CBAutoSync->setChecked(true);
            // setChecked returns only after the sign-in dialog has closed, so this sees the box
            // already unticked again.
            checked = form.CBAutoSync->isChecked();
        });
        QCOMPARE(asked, QStringLiteral("FormCloudLogin"));
        QVERIFY(!checked);
        QVERIFY(book->settings->getSyncSettings()->account.empty());
    }

    void unlinkingClearsTheDatabaseAndThisComputer() {
        openBook();
        // A link is kept in two places, the database and the ini file, so both are filled here and
        // both are checked after unlinking.
        book->settings->setSyncAccount("ann@example.com", "", "Books.mfd");
        AppSettings::WriteMainString(ini(), kSyncAccount, u"ann@example.com");
        AppSettings::WriteMainString(ini(), kSyncToken, u"t0ken");
        QList<bool> after;
        run(
            [&](TFormSettings& form) {
                QCOMPARE(form.LbAccount->text(), QString("ann@example.com"));
                form.BtUnlinkAccount->click();
                // Read before Cancel, to show that the form follows the unlinking at once.
                after = {form.LbAccount->text().isEmpty(), form.CBBackupToCloud->isChecked(),
                         form.CBBackupToCloud->isEnabled(), form.BtUnlinkAccount->isEnabled()};
            },
            false);
        QCOMPARE(after, QList<bool>({true, false, false, false}));
        QVERIFY(book->settings->getSyncSettings()->account.empty());
        // The default "unset" would come back if the entry were missing, so the token must be
        // present and blank.
        QCOMPARE(AppSettings::ReadMainString(ini(), kSyncToken, "unset"), QString());
    }

    void compressingAsksFirst() {
        openBook();
        kit::MessageBox::setNextAnswer(kit::No);
        run([](TFormSettings& form) { form.BtCompressDatabase->trigger(); }, false);
        // No is the default button, so pressing Enter without reading does not start the
        // compression.
        QCOMPARE(kit::MessageBox::shown().back().defaultButton, kit::No);
        QVERIFY(lastMessage().endsWith("This action cannot be undone!"));
        // After the answer No nothing may have been exported.
        QVERIFY(book->ListSyncParts().isEmpty());
    }

    void clearingTheCacheAsksAndDeletesOnlyTheDocumentsFolder() {
        openBook();
        const QString folder = book->GetSyncFolder();
        writeFile(folder + "part", "x");
        // Stands for another document's cache beside this one; clearing must leave it alone.
        const QString otherFolder = AppSettings::GetCacheFolder() + "123/";
        QDir().mkpath(otherFolder);
        // The answers are used in order: No for the first trigger and Yes for the second.
        kit::MessageBox::setNextAnswer(kit::No);
        kit::MessageBox::setNextAnswer(kit::Yes);
        bool keptOnNo = false;
        run(
            [&](TFormSettings& form) {
                form.BtClearCache->trigger();
                // Has to be read between the two triggers, because the second one deletes the
                // file.
                keptOnNo = QFileInfo::exists(folder + "part");
                form.BtClearCache->trigger();
            },
            false);
        QVERIFY(keptOnNo);
        QCOMPARE(kit::MessageBox::shown().size(), size_t(2));
        // The folder itself goes, not just the parts in it.
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(otherFolder));
    }

    void removeInsideStaysInItsFolder() {
        const QString root = path("cache");
        const QString outside = path("outside");
        QDir().mkpath(root + "/a/b");
        QDir().mkpath(outside);
        writeFile(outside + "/keep", "k");
        writeFile(root + "/a/b/part", "p");
        // A link inside the folder to a folder outside it: deleted as a link.
        QVERIFY(QFile::link(outside, root + "/a/link"));
        // Deleting must not follow the link: if it did, the "keep" file outside would go with the
        // folder.
        QVERIFY(TFormSettings::RemoveInside(root + "/a", root));
        QVERIFY(!QFileInfo::exists(root + "/a"));
        QVERIFY(QFileInfo::exists(outside + "/keep"));
        // A folder that is itself a link: the link goes, never what it names.
        QVERIFY(QFile::link(outside, root + "/linked"));
        QVERIFY(TFormSettings::RemoveInside(root + "/linked", root));
        // isSymLink looks at the entry itself, while exists() would follow a link to its target.
        QVERIFY(!QFileInfo(root + "/linked").isSymLink());
        QVERIFY(QFileInfo::exists(outside + "/keep"));
        // Outside the root, or climbing out of it: refused.
        QVERIFY(!TFormSettings::RemoveInside(outside, root));
        // This path begins with the text of the root but leads out of it through "..", so
        // comparing the beginnings of the paths is not enough to refuse it.
        QVERIFY(!TFormSettings::RemoveInside(root + "/../outside", root));
        QVERIFY(QFileInfo::exists(outside + "/keep"));
        // Missing: nothing to do.
        QVERIFY(TFormSettings::RemoveInside(root + "/missing", root));
    }
};

QTEST_MAIN(SettingsFormTest)
#include "SettingsFormTest.moc"
