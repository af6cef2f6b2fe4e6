// Pictures of the transaction editor (an expense with its side panel open, a transfer between two
// currencies), the schedule editor and the classification editor, light and dark, at the default
// font size and at 11, written under the build folder for people to look at. Nothing compares
// them.

#include <QDir>
#include <QPushButton>
#include <QTest>

#include "BesideProgram.h"
#include "ShellFixture.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"
#include "kit/Worker.h"
#include "transactions/Transactions.h"
#include "ui/categories/EditCategoryForm.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/transactions/FormScheduler.h"

// One test makes all the pictures: two font sizes by two themes give four rounds of four dialogs,
// so 16 files. A modal handler takes each picture while its dialog is up and then rejects the
// dialog, so the document stays the same from round to round.
class TransactionScreenshotTest : public QObject, ShellFixture {
    Q_OBJECT

    std::shared_ptr<TDocument> doc;
    // Set in init() and created there if needed, since saving an image does not create folders.
    QDir folder;

    // Must be called while the window is shown, so from inside a modal handler. It waits for the
    // window to be exposed before grabbing it, and a failed check leaves only this helper, so the
    // handler still closes the dialog.
    void save(QWidget& window, const QString& name) {
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString file = folder.filePath(name + ".png");
        QVERIFY(window.grab().save(file));
        QVERIFY(QFileInfo(file).size() > 0);
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() {
        initHome();
        folder = QDir(
            QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string()));
        QDir().mkpath(folder.path());
        doc = std::make_shared<TDocument>();
        writeFile(path("template.txt"), "no database");
        QVERIFY(doc->New(path("template.txt")) == moxel::DbResult::Ok);
        doc->setCurrentUser(moxel::FixedId::kAdministrator);
    }
    void cleanup() {
        QVERIFY(kit::Worker::waitForIdle(10000));
        // The last round ends in the dark style, which applies to the whole program, so the light
        // one is put back.
        AppSettings::ApplyStyle(false);
        doc.reset();
        cleanupHome();
    }

    void theEditorsInLightAndDark() {
        const auto currencies = doc->currencies->list();
        QVERIFY(currencies.size() >= 1);
        moxel::Account home;
        home.accountName = "Checking";
        home.currencyId = currencies.front()->id();
        moxel::Account abroad;
        abroad.accountName = "Travel card";
        // With a single currency in the document both accounts share it, and the pictures are
        // still made.
        abroad.currencyId = currencies.size() > 1 ? currencies[1]->id() : currencies.front()->id();
        moxel::Transaction transfer;
        transfer.sourceAccountId = doc->accounts->add(home);
        transfer.destinationAccountId = doc->accounts->add(abroad);
        // The two sides carry different amounts, 100 out and 92.5 in, as a transfer between
        // currencies does.
        transfer.sourceAmount = 100;
        transfer.destinationAmount = 92.5;
        transfer.description = std::string("To the travel card");
        const int64_t transferId = doc->transactions->add(transfer);
        moxel::Category food;
        food.categoryName = "Food";
        food.setParentId(moxel::CategoryDirectory::kCategories);
        const int64_t foodId = doc->categories->add(food);

        kit::IniFile& ini = AppSettings::GetIniFile();
        for (const int size : {10, 11})
            for (const bool dark : {false, true}) {
                // Size and style are set before any dialog of the round is built, so each one is
                // created under the look it is pictured in.
                AppSettings::SetFontSize(ini, size);
                AppSettings::ApplyStyle(dark);
                // Names the round in each file, for example "dark-11", so that no picture
                // overwrites another.
                const QString suffix =
                    QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(size);
                // Written before the editor is created. The expense is pictured with 1 here, and
                // the transfer further down with 0.
                AppSettings::WriteInteger(ini, u"TransactionWindow", u"PanelVisible", 1);
                {
                    // Each dialog lives in its own block, so it is destroyed before the next one
                    // is set up.
                    TFormEditTransaction editor(nullptr);
                    editor.PresetCategoryId = foodId;
                    // Has to be set before OpenEditor(), which runs the dialog. The handler
                    // captures by reference, which holds because it runs within this block.
                    kit::setNextModalHandler([&](QDialog& d) {
                        save(d, "transaction-expense-" + suffix);
                        return int(QDialog::Rejected);
                    });
                    editor.OpenEditor(doc, 0, false);
                }
                AppSettings::WriteInteger(ini, u"TransactionWindow", u"PanelVisible", 0);
                {
                    TFormEditTransaction editor(nullptr);
                    kit::setNextModalHandler([&](QDialog& d) {
                        save(d, "transaction-transfer-" + suffix);
                        return int(QDialog::Rejected);
                    });
                    editor.OpenEditor(doc, transferId, false);
                }
                {
                    TFormScheduler scheduler(nullptr);
                    moxel::Schedule weekly;
                    weekly.kind = moxel::kScheduleWeekly;
                    // Bits 0, 2 and 4 (1 + 4 + 16), so the picture shows Monday, Wednesday and
                    // Friday ticked.
                    weekly.weekdays = 21;
                    kit::setNextModalHandler([&](QDialog& d) {
                        save(d, "schedule-" + suffix);
                        return int(QDialog::Rejected);
                    });
                    scheduler.Execute(doc, weekly);
                }
                {
                    TFormEditCategory editor(nullptr);
                    kit::setNextModalHandler([&](QDialog& d) {
                        save(d, "category-" + suffix);
                        return int(QDialog::Rejected);
                    });
                    editor.Execute(doc, 0, foodId);
                }
                // Lets the background work of this round finish before the next one changes the
                // font size and style.
                QVERIFY(kit::Worker::waitForIdle(10000));
            }
    }
};

QTEST_MAIN(TransactionScreenshotTest)
#include "TransactionScreenshotTest.moc"
