/*
 * Checks the two things the quick start dialog leaves its caller: the result of Execute and
 * `fileName`. Opening the demo gives true and the path of a copy in the data folder, creating
 * gives true with an empty path, and closing gives false with an empty path. The clicks come from
 * a handler queued before Execute, mostly through runClicking, because Execute returns only when
 * the dialog is done.
 */
#include <QLabel>
#include <QPushButton>

#include "ShellFixture.h"
#include "accounts/Accounts.h"
#include "kit/RunModal.h"
#include "kit/WebPage.h"
#include "ui/main/QuickStartForm.h"

class QuickStartFormTest : public QObject, ShellFixture {
    Q_OBJECT

    // Runs the dialog and clicks `button`; returns Execute's result.
    bool runClicking(TFormQuickStart& form, QPushButton* TFormQuickStart::*button) {
        // The button is passed as a pointer to member and looked up on the dialog the handler
        // receives, so one helper serves every button of the form.
        kit::setNextModalHandler([button](QDialog& dialog) {
            (static_cast<TFormQuickStart&>(dialog).*button)->click();
            return dialog.result();
        });
        return form.Execute();
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() { cleanupHome(); }

    void openDemoCopiesTheShippedDemo() {
        TFormQuickStart form(nullptr);
        QVERIFY(runClicking(form, &TFormQuickStart::BtOpenDemo));
        QCOMPARE(form.fileName, AppSettings::GetDataFolder() + "Sample budget.mfd");
        // Opening the copy shows that it is a readable book and not just a file of the right name.
        TDocument demo;
        QVERIFY(demo.Open(form.fileName) == moxel::DbResult::Ok);
        QVERIFY(demo.accounts->list().size() > 1);
        // Nothing opens a web browser unasked.
        QVERIFY(kit::requestedWebPages().isEmpty());
    }

    void anExistingCopyIsOpenedUnchanged() {
        const QString copy = TFormQuickStart::DemoCopyPath();
        // These bytes are no book, so success below also shows that the dialog hands the path on
        // without opening the file, and the last comparison that it did not copy the demo over it.
        writeFile(copy, "the user's own copy");
        TFormQuickStart form(nullptr);
        QVERIFY(runClicking(form, &TFormQuickStart::BtOpenDemo));
        QCOMPARE(form.fileName, copy);
        QCOMPARE(bytesOf(copy), QByteArray("the user's own copy"));
    }

    void aTranslatedNameStaysInTheDocumentsFolder() {
        writeFile(AppSettings::GetProgramFolder() + "Lang/Testish.txt",
                  "\"80\" = \"../../Budget/demo\";\r\n");
        // Comes before DemoCopyPath, which takes the file name from text 80 of the current
        // language.
        Localization::Instance().SetLanguage("Testish");
        const QString copy = TFormQuickStart::DemoCopyPath();
        // Each "/" of the translated name becomes "_", so "../../Budget/demo" turns into the
        // single name ".._.._Budget_demo" and cannot lead out of the folder. The extension is
        // added after that.
        QCOMPARE(copy, AppSettings::GetDataFolder() + ".._.._Budget_demo.mfd");
        TFormQuickStart form(nullptr);
        QVERIFY(runClicking(form, &TFormQuickStart::BtOpenDemo));
        QVERIFY(QFileInfo::exists(copy));
    }

    // Enter presses the button that has the focus, whichever it is.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("accepted");
        // The first column is the object name by which findChild looks the button up.
        QTest::newRow("create") << "BtCreate" << true;
        QTest::newRow("close") << "BtClose" << false;
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(bool, accepted);
        TFormQuickStart form(nullptr);
        kit::setNextModalHandler([&](QDialog& dialog) {
            // A widget gets the keyboard focus only in an active window, so the window is
            // activated and waited for before setFocus.
            dialog.activateWindow();
            // The cast to int is needed: both returns of the lambda must have one type, and
            // result() gives an int.
            if (!QTest::qWaitForWindowActive(&dialog))
                return int(QDialog::Rejected);
            auto* focused = dialog.findChild<QPushButton*>(button);
            focused->setFocus(Qt::TabFocusReason);
            QTest::keyClick(focused, Qt::Key_Return);
            return dialog.result();
        });
        QCOMPARE(form.Execute(), accepted);
        QVERIFY(form.fileName.isEmpty());
    }

    // True with an empty `fileName` is how a caller tells a new file from the demo, which gives a
    // path.
    void createReturnsTrueWithoutAFile() {
        TFormQuickStart form(nullptr);
        QVERIFY(runClicking(form, &TFormQuickStart::BtCreate));
        QVERIFY(form.fileName.isEmpty());
    }

    void closeReturnsFalse() {
        TFormQuickStart form(nullptr);
        QVERIFY(!runClicking(form, &TFormQuickStart::BtClose));
        QVERIFY(form.fileName.isEmpty());
    }

    void textsComeFromTheQuickStartContext() {
        TFormQuickStart form(nullptr);
        // Sets the captions directly, so no dialog has to run and no handler is queued.
        form.ApplyTexts();
        QCOMPARE(form.windowTitle(), QString("Open database"));
        QCOMPARE(form.BtOpenDemo->text(), QString("Open demo database"));
        QCOMPARE(form.BtCreate->text(), QString("Create a new file"));
        QCOMPARE(form.BtClose->text(), QString("Close"));
        // Text 80 names the demo copy and is on none of the captions compared here, so it is
        // looked up by its number.
        QVERIFY(Localization::Instance().GetContextIds("QuickStart").count(80));
        QCOMPARE(form.BtDownload->text(), QString("Download from cloud"));
        QVERIFY(form.BtDownload->isEnabled());
    }
};

QTEST_MAIN(QuickStartFormTest)
#include "QuickStartFormTest.moc"
