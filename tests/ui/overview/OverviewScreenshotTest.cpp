// Pictures of the overview page over a small book, light and dark, at the default size and at
// font size 11, written under the build folder for people to look at. Nothing compares them.

#include <QDir>
#include <QFileInfo>

#include "BesideProgram.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "base/DayTime.h"
#include "kit/Theme.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/currencies/CurrencyFixture.h"
#include "ui/overview/OverviewFrame.h"

class OverviewScreenshotTest : public QObject {
    Q_OBJECT
    CurrencyBook book;

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() { book.open(); }
    void cleanup() {
        // The last pictures are drawn in the dark style, so the light one is put back before the
        // book closes.
        AppSettings::ApplyStyle(false);
        book.close();
    }

    void overviewInLightAndDark() {
        const QDir folder(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        QDir().mkpath(folder.path());
        const int32_t today = moxel::DayTime::today();
        moxel::Account a;
        a.accountName = "Wallet";
        a.currencyId = book.euro;
        const int64_t wallet = book.doc->accounts->add(a);
        // The index i % 6 picks both the name and the direction: i = 0, 6, 12 and 18 are "salary"
        // and bring 400 in, the other twenty take out 10 + i, up to 33 for the last "train".
        const char* names[] = {"salary", "bread", "rent", "coffee", "books", "train"};
        for (int i = 0; i < 24; ++i) {
            moxel::Transaction t;
            const bool income = i % 6 == 0;
            t.sourceAccountId = income ? 0 : wallet;
            t.destinationAccountId = income ? wallet : 0;
            t.sourceAmount = income ? 0 : 10 + i;
            t.destinationAmount = income ? 400 : 0;
            // Days run from today - 28 to today - 5, so every transaction falls inside the period
            // set below.
            t.date = moxel::DayTime{today - 28 + i, 0};
            t.description = names[i % 6];
            QVERIFY(book.doc->transactions->add(t));
        }
        book.doc->storage->beginAction(moxel::kActionEdit);
        QVERIFY(book.doc->currencies->mergeJson(sampleQuotes(), today));
        book.doc->interval.setDates(moxel::DayTime{today - 30, 0}, moxel::DayTime{today, 0});
        for (const int font : {10, 11}) {
            AppSettings::SetFontSize(AppSettings::GetIniFile(), font);
            for (const bool dark : {false, true}) {
                AppSettings::ApplyStyle(dark);
                // A new page for each picture, made after the font size and style are set, and
                // gone before cleanup closes the book.
                TFrameOverview page(nullptr);
                page.resize(1100, 640);
                page.show();
                page.ApplyTexts();
                page.SetDocument(book.doc);
                QVERIFY(QTest::qWaitForWindowExposed(&page));
                // Handles what is still queued after the window appears, so that the grab shows a
                // finished page.
                QCoreApplication::processEvents();
                // Gives four names, from "overview-light.png" to "overview-font11-dark.png"; a
                // later run overwrites them.
                const QString file = folder.filePath(
                    QString("overview%1%2.png")
                        .arg(font == 11 ? "-font11" : "", dark ? "-dark" : "-light"));
                // Only the writing is checked: the picture was saved and its file is not empty.
                QVERIFY(page.grab().save(file));
                QVERIFY(QFileInfo(file).size() > 0);
            }
        }
    }
};

QTEST_MAIN(OverviewScreenshotTest)
#include "OverviewScreenshotTest.moc"
