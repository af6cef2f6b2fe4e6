// Pictures of the categories page with amounts and of the transactions window, light and dark,
// written under the build folder for people to look at. Nothing compares them.

#include <QDialog>
#include <QDir>
#include <QTest>

#include "../calendar/SampleBook.h"
#include "BesideProgram.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"
#include "ui/categories/CategoriesFrame.h"
#include "ui/common/ResourcesForm.h"
#include "ui/register/TransactionsForm.h"

// Fills one sample book with categories and a few February 2024 transactions, then goes through
// the same steps twice, first in the light style and then in the dark. Each pass sets the style
// before building its widgets, grabs the categories frame directly, and grabs the transactions
// window from a handler that runs while that window is modal. The test fails only if a step or a
// save goes wrong, not on how a picture looks.
class CategoriesScreensTest : public QObject {
    Q_OBJECT

  private slots:
    // Being static, the resources outlive this call and stay for the test that follows.
    void initTestCase() { static TFormResources resources; }

    void pageAndWindow() {
        kit::setTestMode(true);
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        QDir().mkpath(folder.path());
        SampleBook book;
        QVERIFY(book.make());
        const int32_t day = moxel::DayTime::fromDate(2024, 2, 10).days;
        const int64_t food = book.category("Food", 4);
        const int64_t bread = book.category("Bread", food);
        const int64_t fruit = book.category("Fruit", food, true);
        const int64_t salary = book.category("Salary", 4);
        const int64_t home = book.category("Home", 4);
        book.category("Garden", home);
        book.transaction(day, 30, "Loaf", book.cash, bread, false, 2);
        book.transaction(day, 90, "Basket", book.cash, fruit);
        book.transaction(day + 1, 2500, "Pay", 0, salary);
        book.transaction(day + 2, 700, "Rent", book.cash, home);
        // With day at 10 February 2024, a leap year, this runs from 1 February to 2 March, so it
        // covers the transactions on the 10th, 11th and 12th.
        book.doc->interval.setDays(day - 9, day + 21);
        for (const bool dark : {false, true}) {
            AppSettings::ApplyStyle(dark);
            const QString suffix = dark ? "-dark" : "-light";
            TFrameCategories frame(nullptr);
            frame.resize(1100, 700);
            frame.SetDocument(book.doc);
            frame.ApplyTexts();
            frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&frame));
            frame.SetFilter({}, book.currency);
            frame.TreeView->expandAll();
            QVERIFY(frame.grab().save(folder.filePath("categories" + suffix + ".png")));

            const QString picture = folder.filePath("transactions-window" + suffix + ".png");
            // Must be set before Execute, which would otherwise wait for someone to close the
            // window.
            kit::setNextModalHandler([picture](QDialog& shown) {
                shown.grab().save(picture);
                return int(QDialog::Rejected);
            });
            TFormTransactions window(&frame);
            window.Execute(book.doc, "CategoryTransactionsWindow", {23007},
                           moxel::DayTime{day - 9, 0}, moxel::DayTime{day + 21, 0}, book.currency,
                           {}, false);
            // The handler drops the result of save; a picture never written has size 0 and fails
            // here.
            QVERIFY(QFileInfo(picture).size() > 0);
        }
        AppSettings::ApplyStyle(false);
    }
};

QTEST_MAIN(CategoriesScreensTest)
#include "CategoriesScreensTest.moc"
