// Pictures of the accounting page with the transactions page and two chips, of the account
// editor and of the reconciliation dialog, light and dark, at the default font size and at 11,
// written under the build folder for people to look at. Nothing compares them.

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "../calendar/SampleBook.h"
#include "BesideProgram.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"
#include "services/AppSettings.h"
#include "store/User.h"
#include "ui/accounting/AccountingView.h"
#include "ui/accounts/AccountsFrame.h"
#include "ui/accounts/EditAccountForm.h"
#include "ui/accounts/ReconciliationForm.h"
#include "ui/common/ResourcesForm.h"

using moxel::DayTime;

// One slot fills a single sample book and then walks two font sizes by two styles, writing three
// pictures for each pair, twelve files in all. The checks cover only that a window came up and
// that its picture reached the disk.
class AccountingScreensTest : public QObject {
    Q_OBJECT

  private slots:
    // A function-local static lives until the program ends, so the resources outlast this call and
    // serve the slots that follow.
    void initTestCase() { static TFormResources resources; }

    void pageAndDialogs() {
        kit::setTestMode(true);
        kit::NotificationCenter::instance().reset();
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        QDir().mkpath(folder.path());
        SampleBook book;
        QVERIFY(book.make());
        const int32_t today = DayTime::today();
        const int64_t food = book.category("Food", 4);
        book.transaction(today - 6, 2500, "Salary", 0);
        book.transaction(today - 5, 42.5, "Groceries", book.cash, food);
        book.transaction(today - 3, 12, "Bakery", book.cash, food, true);
        book.transaction(today - 2, 700, "Rent", book.bank);
        // The interval runs from 20 days back to 10 ahead, so the four bookings, at 6, 5, 3 and 2
        // days back, all fall inside it.
        book.doc->interval.setDays(today - 20, today + 10);
        if (auto user = std::dynamic_pointer_cast<moxel::User>(book.doc->storage->currentUser()))
            user->showOverallBalance = 1;
        for (const int font : {10, 11}) {
            AppSettings::SetFontSize(AppSettings::GetIniFile(), font);
            for (const bool dark : {false, true}) {
                AppSettings::ApplyStyle(dark);
                const QString suffix =
                    QString("-%1-%2").arg(dark ? "dark" : "light").arg(font);
                // The view is built after the style is applied and dies with the loop's body, so
                // no picture shows a widget carried over from the previous style.
                TFrameAccountingView view(nullptr);
                view.resize(1100, 700);
                view.SetDocument(book.doc);
                view.ApplyTexts();
                view.show();
                QVERIFY(QTest::qWaitForWindowExposed(&view));
                view.ShowTransactionsView();
                view.AccountsFrame->Reload();
                view.BtExpense->trigger();
                view.BtUncleared->trigger();
                QVERIFY(view.grab().save(folder.filePath("accounting" + suffix + ".png")));

                const QString editor = folder.filePath("account-editor" + suffix + ".png");
                // Execute blocks while the dialog is open, so the handler has to be in place
                // before it. It takes the picture from inside the modal run and answers Rejected,
                // which leaves the book as it was for the next round.
                kit::setNextModalHandler([editor](QDialog& shown) {
                    shown.grab().save(editor);
                    return int(QDialog::Rejected);
                });
                TFormEditAccount account(&view);
                account.Execute(book.doc, book.cash);
                // QFileInfo gives size 0 for a file that does not exist, so one check covers both
                // a missing picture and an empty one.
                QVERIFY(QFileInfo(editor).size() > 0);

                const QString reconciliation =
                    folder.filePath("reconciliation" + suffix + ".png");
                kit::setNextModalHandler([reconciliation](QDialog& shown) {
                    shown.grab().save(reconciliation);
                    return int(QDialog::Rejected);
                });
                TFormReconciliation dialog(&view);
                dialog.Execute(book.doc, book.cash);
                QVERIFY(QFileInfo(reconciliation).size() > 0);
            }
        }
        // The last round ran dark; the light style is put back.
        AppSettings::ApplyStyle(false);
    }
};

QTEST_MAIN(AccountingScreensTest)
#include "AccountingScreensTest.moc"
