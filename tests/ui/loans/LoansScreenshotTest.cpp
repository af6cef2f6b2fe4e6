// Pictures of the loans page with its repayments panel and of the loan editor, light and dark, at
// the default font and at font size 11, written under the build folder for people to look at.
// Nothing compares them.

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "../calendar/SampleBook.h"
#include "BesideProgram.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"
#include "plans/Loans.h"
#include "transactions/Transactions.h"
#include "ui/common/ResourcesForm.h"
#include "ui/loans/EditLoanForm.h"
#include "ui/loans/LoansFrame.h"

// Fills one sample book with loans and repayments, then goes through two font sizes and two
// styles, saving a picture of the page and one of the loan editor for each pair, eight in all.
// Font and style are set before each page is built, so that the new widgets take them up. The
// checks only make sure that the windows reached the wanted state and that the files were written.
class LoansScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { static TFormResources resources; }

    void pageAndEditor() {
        kit::setTestMode(true);
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        // Saving a picture does not create folders, so the folder has to exist first; mkpath()
        // also succeeds when it is already there.
        QDir().mkpath(folder.path());
        SampleBook book;
        QVERIFY(book.make());
        const int32_t today = moxel::DayTime::today();
        // Unlike the amount, the amount to pay is calculated, from the amount and the rate, so the
        // loans with interest show realistic figures.
        const auto add = [&book](const char* title, double amount, bool borrowed, bool paid,
                                 float rate, int64_t account) {
            moxel::Loan loan;
            loan.title = title;
            loan.amount = amount;
            loan.isBorrowed = borrowed ? 1 : 0;
            loan.isPaid = paid ? 1 : 0;
            loan.interestRate = rate;
            loan.isOnceInterest = 0;
            loan.accountId = account;
            loan.currencyId = book.currency;
            loan.amountToPay = moxel::Loans::totalPayment(amount, rate, 0, 1, 12);
            return book.doc->loans->add(loan);
        };
        const int64_t car = add("Car", 12000, true, false, 7.5f, book.bank);
        add("Mortgage", 180000, true, false, 4.2f, book.bank);
        add("To Ann", 500, false, false, 0, book.cash);
        add("Old phone", 400, true, true, 0, 0);
        // Four repayments of 1040, dated 30, 60, 90 and 120 days before today, give the panel 4160
        // in rows to show.
        for (int month = 1; month <= 4; ++month) {
            moxel::Transaction t;
            t.sourceAccountId = book.bank;
            t.sourceAmount = 1040;
            t.date = moxel::DayTime{today - 30 * month, 0};
            t.description = "Car repayment";
            t.setLoanId(car);
            book.doc->transactions->add(t);
        }
        for (const int font : {10, 11}) {
            AppSettings::SetFontSize(AppSettings::GetIniFile(), font);
            for (const bool dark : {false, true}) {
                AppSettings::ApplyStyle(dark);
                // Gives for example "-light" at size 10 and "-font11-dark" at size 11, so no
                // picture overwrites another of the same run.
                const QString suffix =
                    QString("%1%2").arg(font == 11 ? "-font11" : "", dark ? "-dark" : "-light");
                TFrameLoans frame(nullptr);
                frame.resize(1100, 700);
                frame.ApplyTexts();
                frame.SetDocument(book.doc);
                frame.show();
                QVERIFY(QTest::qWaitForWindowExposed(&frame));
                TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
                QTRY_VERIFY(frame.TreeView->nodes().indexOfId(car).isValid());
                frame.TreeView->setCurrentIndex(frame.TreeView->nodes().indexOfId(car));
                // The panel follows the focused loan with a delay; a picture taken before this
                // wait could show it empty.
                QTRY_COMPARE(frame.RepaymentsLoanId(), car);
                QVERIFY(frame.grab().save(folder.filePath("loans" + suffix + ".png")));

                const QString picture = folder.filePath("loan-editor" + suffix + ".png");
                // The dialog can be pictured only while it is open, so the handler does it, after
                // BtAnnualClick() has changed the form. It is installed before Execute(), which
                // runs it, and Rejected leaves the loan as it was for the next round.
                kit::setNextModalHandler([picture](QDialog& shown) {
                    if (auto* form = qobject_cast<TFormEditLoan*>(&shown))
                        form->BtAnnualClick();
                    shown.grab().save(picture);
                    return int(QDialog::Rejected);
                });
                TFormEditLoan editor(&frame);
                editor.Execute(book.doc, car);
                // The handler does not report whether saving worked, so the file is checked here:
                // QFileInfo gives size 0 for a missing one.
                QVERIFY(QFileInfo(picture).size() > 0);
            }
        }
        // The style applies to the whole application and not to one frame, so the light one is
        // restored at the end.
        AppSettings::ApplyStyle(false);
    }
};

QTEST_MAIN(LoansScreenshotTest)
#include "LoansScreenshotTest.moc"
