// Pictures of the budget page by month, the budget editor and the budget history window, light
// and dark, at the default font size and at 11, written under the build folder for people to
// look at. Nothing compares them.

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "BesideProgram.h"
#include "BudgetBook.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/budget/BudgetHistoryForm.h"
#include "ui/budget/EditBudgetForm.h"
#include "ui/common/ResourcesForm.h"

// Succeeds when the pictures could be made and saved; how they look is left to the reader.
class BudgetScreensTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { static TFormResources resources; }

    void pageEditorAndHistory() {
        kit::setTestMode(true);
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        // Creates missing parent folders too, since saving a picture does not create any.
        QDir().mkpath(folder.path());
        BudgetBook book;
        QVERIFY(book.make());
        const int32_t day = moxel::DayTime::fromDate(2024, 5, 20).days;
        const int64_t food = book.category("Food", 4);
        const int64_t bread = book.category("Bread", food);
        const int64_t home = book.category("Home", 4);
        const int64_t salary = book.category("Salary", 4);
        // Steps of 30 days from 20 June 2024 land once in each month back to 22 January. Bread
        // spending rises from 40 to 40 + 15 * 5 = 115, so the older Groceries bars reach and then
        // pass the plan of 100.
        for (int m = 0; m < 6; ++m) {
            book.transaction(day - 30 * m, 40 + 15 * m, "Loaf", book.cash, bread);
            book.transaction(day - 30 * m - 3, 700, "Rent", book.cash, home);
            book.transaction(day - 30 * m - 5, 2500, "Pay", 0, salary);
        }
        const int64_t groceries = book.budget("Groceries", 100, true, {moxel::FilterItem(food, 1)});
        book.budget("Home", 650, true, {moxel::FilterItem(home, 1)});
        book.budget("Wages", 2400, false, {moxel::FilterItem(salary, 1)});
        book.doc->interval.setDays(day - 20, day);
        for (const int font : {10, 11}) {
            AppSettings::SetFontSize(AppSettings::GetIniFile(), font);
            for (const bool dark : {false, true}) {
                AppSettings::ApplyStyle(dark);
                // Font 11 in dark gives "-font11-dark.png", the default size in light
                // "-light.png", so the four passes never overwrite each other.
                const QString suffix =
                    QString("%1%2.png").arg(font == 11 ? "-font11" : "", dark ? "-dark" : "-light");
                // Built anew in each pass, after font and style are set.
                TFrameBudget frame(nullptr);
                frame.resize(1100, 700);
                frame.SetDocument(book.doc);
                frame.ApplyTexts();
                frame.show();
                QVERIFY(QTest::qWaitForWindowExposed(&frame));
                frame.Reload();
                frame.TreeView->expandAll();
                QVERIFY(frame.grab().save(folder.filePath("budget-page" + suffix)));

                const QString editorPicture = folder.filePath("budget-editor" + suffix);
                // The editor is visible only while Execute() runs, so its picture is taken inside
                // the handler, which then cancels it. The handler must be set before Execute(), or
                // nobody would close the dialog.
                kit::setNextModalHandler([editorPicture](QDialog& shown) {
                    shown.grab().save(editorPicture);
                    return int(QDialog::Rejected);
                });
                TFormEditBudget editor(&frame);
                editor.Execute(book.doc, groceries);
                // The handler does not report a failed save; a missing file has size 0 and is
                // caught here.
                QVERIFY(QFileInfo(editorPicture).size() > 0);

                const QString historyPicture = folder.filePath("budget-history" + suffix);
                // Handlers serve one dialog each, so the history window needs its own.
                kit::setNextModalHandler([historyPicture](QDialog& shown) {
                    shown.grab().save(historyPicture);
                    return int(QDialog::Rejected);
                });
                TFormBudgetHistory history(&frame);
                history.Execute(book.doc, groceries, 0, false, false);
                QVERIFY(QFileInfo(historyPicture).size() > 0);
            }
        }
        // Font size and style reach beyond this page, so both go back to the default size and
        // light.
        AppSettings::SetFontSize(AppSettings::GetIniFile(), 10);
        AppSettings::ApplyStyle(false);
    }
};

QTEST_MAIN(BudgetScreensTest)
#include "BudgetScreensTest.moc"
