// Pictures of the main window with the demo database open, and of its settings and About
// dialogs, in the light and the dark appearance, written under the build folder for people to
// look at. Nothing compares them.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenuBar>
#include <QToolBar>

#include "BesideProgram.h"
#include "ShellFixture.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"
#include "services/SettingsKeys.h"
#include "ui/main/MainForm.h"
#include "ui/main/QuickStartForm.h"
#include "ui/main/WaitingPartsForm.h"

// Both tests go through the light and then the dark appearance, building a new main window after
// the mode is written. A picture is rendered by grab() from the widget itself, not from the
// screen, and the checks ask only that a non-empty file came out.
class ScreenshotTest : public QObject, ShellFixture {
    Q_OBJECT

    // The window of what waits for an administrator, with more lines than it lists.
    static void waitingParts(TFormMain& form, const QString& picture) {
        QStringList people;
        for (int i = 0; i < 150; ++i)
            people << QString("\"User %1\": a new user, the password, written as Administrator "
                              "(not taken in)")
                          .arg(i);
        // Set before Execute, which does not return until the dialog is done. The handler gets the
        // open dialog, takes its picture and answers with Rejected, so no user is needed.
        kit::setNextModalHandler([picture](QDialog& shown) {
            shown.grab().save(picture);
            return int(QDialog::Rejected);
        });
        TFormWaitingParts waiting(&form);
        waiting.Execute(
            "10000 change files from another copy of this book wait: they do not carry the "
            "checksum of this book's key. Written by: Administrator.\n\nTake them in? Take in "
            "only what comes from your own computers: what each writer may change here is merged.",
            {{"Who wrote them, and what they change:",
              {"Administrator: 10000 change files, changing 10000 categories, 20000 users"}},
             {"They would change users and rights:", people}},
            "They are kept in " + QDir::homePath() + "/.cache/moxel/1234567890/waiting/", true);
        // The handler ignores what save() returns. QFileInfo gives size 0 for a file that does not
        // exist, so this covers a missing picture as well as an empty one.
        QVERIFY(QFileInfo(picture).size() > 0);
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() {
        // The loops end in the dark appearance, which belongs to the whole application; this keeps
        // it from reaching the next test.
        AppSettings::ApplyStyle(false);
        cleanupHome();
    }

    void mainWindowInLightAndDark() {
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        // QPixmap::save creates no folders, so this one must exist first. mkpath also makes
        // missing parents and succeeds when the folder is already there.
        QDir().mkpath(folder.path());
        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), AppSettings::Keys::kStartDate,
                                      45000);
        const QString demo = path("Demo budget.mfd");
        // The window opens a copy, so the program's own demo file is not touched. QFile::copy
        // refuses an existing target, and both tests use the same name, so each needs a home
        // without the other's copy.
        QVERIFY(QFile::copy(AppSettings::GetProgramFolder() + "Demo/demo_en.mfd", demo));
        for (const bool dark : {false, true}) {
            // 1 stands for dark and 2 for light. It is written before the form is built, so that
            // the form starts in that appearance.
            AppSettings::WriteMainInteger(AppSettings::GetIniFile(), AppSettings::Keys::kDarkMode,
                                          dark ? 1 : 2);
            TFormMain form;
            form.CommandLine = {demo};
            form.show();
            // The document need not be open when show() returns; this runs the event loop until it
            // is, or fails after a time limit.
            QTRY_VERIFY(form.Document);
            // The size a desktop gives it; the headless screen is smaller.
            form.resize(1100, 700);
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // Checked before any picture is saved, so a light window cannot end up under a dark
            // name.
            QCOMPARE(AppSettings::IsDarkMode(), dark);
            const QString file =
                folder.filePath(dark ? "main-window-dark.png" : "main-window-light.png");
            QVERIFY(form.grab().save(file));
            QVERIFY(QFileInfo(file).size() > 0);
            const QString suffix = dark ? "-dark.png" : "-light.png";
            // Each name serves twice: as the start of the file name and to choose the action that
            // opens the dialog.
            for (const char* dialog : {"settings", "about"}) {
                const QString picture = folder.filePath(dialog + suffix);
                // A handler serves one dialog, so each pass sets its own, and does so before
                // trigger(), inside which the dialog runs.
                kit::setNextModalHandler([picture](QDialog& shown) {
                    shown.grab().save(picture);
                    return int(QDialog::Rejected);
                });
                (QString(dialog) == "settings" ? form.BtSettings : form.BtAbout)->trigger();
                QVERIFY(QFileInfo(picture).size() > 0);
            }
            waitingParts(form, folder.filePath("waiting-parts" + suffix));
            form.Document.reset();  // nothing to save on close
        }
    }

    // At 1100 x 700 with the largest font: every command of the tool bar shown, and a page
    // button with the keyboard's focus, as Tab leaves it.
    void mainWindowAtFontSize11() {
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        QDir().mkpath(folder.path());
        kit::IniFile& ini = AppSettings::GetIniFile();
        AppSettings::WriteMainInteger(ini, AppSettings::Keys::kStartDate, 45000);
        AppSettings::SetFontSize(ini, 11);
        const QString demo = path("Demo budget.mfd");
        QVERIFY(QFile::copy(AppSettings::GetProgramFolder() + "Demo/demo_en.mfd", demo));
        for (const bool dark : {false, true}) {
            AppSettings::WriteMainInteger(ini, AppSettings::Keys::kDarkMode, dark ? 1 : 2);
            TFormMain form;
            form.CommandLine = {demo};
            form.show();
            QTRY_VERIFY(form.Document);
            form.resize(1100, 700);
            form.activateWindow();
            // Qt has no focus widget while none of the application's windows is active, so the Tab
            // keys below need an active window.
            QVERIFY(QTest::qWaitForWindowActive(&form));
            // Tab to the third page button, as a user would.
            QWidget* page = form.ToolBar1->widgetForAction(form.BtCategories);
            // Each Tab goes to the widget that has the focus at that moment, or to the form while
            // none has. The loop stops at the wanted button; the limit of 10 ends it if the button
            // is never reached, and the check after it then fails.
            for (int tab = 0; tab < 10 && QApplication::focusWidget() != page; ++tab)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                            : static_cast<QWidget*>(&form),
                                Qt::Key_Tab);
            QVERIFY(page->hasFocus());
            QCoreApplication::processEvents();
            // These names differ from the other test's "main-window-dark.png" and
            // "main-window-light.png", so neither test overwrites the other's pictures.
            const QString file = folder.filePath(dark ? "main-dark.png" : "main-light.png");
            QVERIFY(form.grab().save(file));
            QVERIFY(QFileInfo(file).size() > 0);
            form.Document.reset();
        }
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated .moc has to be included
// here, after the class.
QTEST_MAIN(ScreenshotTest)
#include "ScreenshotTest.moc"
