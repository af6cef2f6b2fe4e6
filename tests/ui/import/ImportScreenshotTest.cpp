// Pictures of the import and export dialogs: the CSV import with a typed preview and with a file
// its reader refuses, the import preview with duplicates unchecked, the OFX import, the QIF
// import before and while it reads its file, and the CSV and QIF exports, light and dark, at the
// default font size and at 11, written under the build folder for people to look at; nothing
// compares them.

#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "BesideProgram.h"
#include "ImportBook.h"
#include "accounts/Accounts.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/Theme.h"
#include "services/AppSettings.h"
#include "ui/common/ResourcesForm.h"
#include "ui/import/CSVExportForm.h"
#include "ui/import/CSVImportForm.h"
#include "ui/import/ImportPreviewForm.h"
#include "ui/import/OFXImportForm.h"
#include "ui/import/QIFExportForm.h"
#include "ui/import/QIFImportForm.h"
#include "ui/pickers/AccountSearchController.h"

// Each dialog is opened through its own Execute while a handler queued with setNextModalHandler
// stands in for the person: it fills the dialog, saves a picture and answers Rejected. The next
// modal dialog takes the handler, so it has to be queued before Execute is called. pictures()
// writes its input files once, then goes through two font sizes and two themes, so 8 dialog states
// give 32 pictures. init() makes the book anew, while font size and theme belong to the program
// and are put back by cleanup().
class ImportScreenshotTest : public QObject {
    Q_OBJECT

    QDir folder{
        QString::fromStdString(moxel::test::besideProgram(MOXEL_SCREENSHOT_FOLDER).string())};
    std::unique_ptr<ImportBook> book;

    // Shows the dialog at its own size (at least what its layout needs), saves its picture and
    // answers `result`. `before` fills it first.
    void grab(QDialog& dialog, const QString& name, const std::function<void()>& before = {}) {
        if (before)
            before();
        // Measured after `before` has run, since what it filled in may need more room than the
        // dialog had when it was made.
        dialog.resize(dialog.size().expandedTo(dialog.minimumSizeHint()));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(dialog.grab().save(folder.filePath(name)), qPrintable(name));
    }
    // Waits until the CSV dialog shows what it read.
    static bool previewRead(TFormCSVImport& dialog) {
        // Polls while events are processed, so a reading that reports back through the event loop
        // can finish. False after 20 seconds.
        return QTest::qWaitFor([&] { return !dialog.IsReading(); }, 20000);
    }
    template <class Dialog>
    void grabNext(Dialog& dialog, const QString& name, std::function<void()> before = {}) {
        // Name and `before` are copied into the handler but the dialog is held by reference, so
        // Execute has to run while the dialog is alive; the blocks in pictures() see to that.
        kit::setNextModalHandler([this, &dialog, name, before](QDialog&) {
            grab(dialog, name, before);
            return int(QDialog::Rejected);
        });
    }

    // Transactions as a bank file would bring them: the first three already in the books.
    std::vector<moxel::Transaction> statement() {
        const char* names[] = {"Bakery",  "Milk and eggs", "Salary March", "Rent",
                               "Coffee",  "Train ticket",  "Bookshop",     "Pharmacy"};
        std::vector<moxel::Transaction> list;
        for (int i = 0; i < 8; ++i) {
            moxel::Transaction t;
            t.description = names[i];
            t.date = moxel::DayTime{moxel::DayTime::today() - i, 0};
            // The one income of the list: money arrives in cash, with no source account and no
            // category. The other rows spend from cash: row 0 is 4.50, row 1 is 15.75, row 7 is
            // 83.25.
            if (i == 2) {
                t.destinationAccountId = book->cash;
                t.destinationAmount = 2400;
            } else {
                t.sourceAccountId = book->cash;
                t.sourceAmount = 4.5 + i * 11.25;
                t.categoryId = book->food;
            }
            t.state.status = i % 3 == 0 ? moxel::kStatusUncleared : moxel::kStatusCleared;
            list.push_back(t);
        }
        for (int i = 0; i < 3; ++i) book->doc->transactions->add(list[i]);
        return list;
    }

  private slots:
    void initTestCase() {
        static TFormResources resources;
        // Makes the folder itself with its parents; saving a picture creates no folders.
        folder.mkpath(".");
    }
    void init() {
        book = ImportBook::forNextTest();
        QVERIFY(book->doc);
    }
    void cleanup() {
        AppSettings::ApplyStyle(false);
        AppSettings::SetFontSize(AppSettings::GetIniFile(), 10);
        book.reset();
        // Checked last because a failing QVERIFY returns at once, and the settings and the book
        // have to be put back either way.
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void pictures() {
        auto& ini = AppSettings::GetIniFile();
        // Called once, before the rounds: each call adds its first three transactions to the book
        // again.
        const std::vector<moxel::Transaction> fromBank = statement();
        book->doc->interval.setDays(moxel::DayTime::today() - 30, moxel::DayTime::today());
        const QString csv = book->write(
            "bank.csv",
            "Date;Description;Amount;Category\n"
            "01/02/24;Bakery on the corner;-3.50;Food\n"
            "02/02/24;Milk and eggs;-12.20;Food:Dairy\n"
            "03/02/24;Salary for March with a long text that does not fit;2400.00;Salary\n"
            "04/02/24;Rent;-850.00;Housing\n");
        const QString ofx = book->write("bank.ofx", "<OFX></OFX>");
        const QString qif = book->write("bank.qif", "!Type:Bank\n");
        // A file the CSV reader refuses, and one the QIF import takes a while to read.
        const QString binary = book->write("photo.csv", QByteArray("\x89PNG\r\n\x1A\n\0\0", 10));
        // The two splits of a record, -10 and -20, add up to its total of -30. A record takes 60
        // bytes, so 300000 of them make about 18 MB, enough to catch the dialog while it reads.
        QByteArray splits = "!Type:Bank\n";
        for (int i = 0; i < 300000; ++i)
            splits += "D01/05/2023\nT-30\nPShop\nSFood\nEapples\n$-10\nSCar\nEfuel\n$-20\n^\n";
        const QString large = book->write("large.qif", splits);
        const QString out = QDir(qEnvironmentVariable("HOME")).filePath("out");
        for (const int size : {10, 11})
            for (const bool dark : {false, true}) {
                AppSettings::SetFontSize(ini, size);
                AppSettings::ApplyStyle(dark);
                const QString suffix =
                    QStringLiteral("%1-%2.png").arg(dark ? "dark" : "light").arg(size);
                {
                    TFormCSVImport dialog(nullptr);
                    grabNext(dialog, "csv-import-" + suffix, [&] {
                        const moxel::CsvColumnType types[] = {
                            moxel::CsvColumn::kDate, moxel::CsvColumn::kName,
                            moxel::CsvColumn::kAmount, moxel::CsvColumn::kCategory};
                        // A failed check here leaves only this lambda; grab() still goes on to
                        // save the picture.
                        QVERIFY(previewRead(dialog));
                        dialog.EdSkipRows->setValue(2);
                        // Changing the rows to skip can start another reading, so the columns are
                        // given their types only once that is over.
                        QVERIFY(previewRead(dialog));
                        for (int c = 0; c < 4; ++c) {
                            // The click on the column's header comes first, then the type for it,
                            // in the order of the file's columns: date, name, amount, category.
                            dialog.PreviewGridFixedCellClick(c);
                            dialog.BtTypeMenuClick(types[c]);
                        }
                    });
                    dialog.Execute(book->doc, csv, 0);
                }
                {
                    TFormCSVImport dialog(nullptr);
                    kit::MessageBox::setNextAnswer(kit::Ok);  // the reader's refusal
                    grabNext(dialog, "csv-import-refused-" + suffix,
                             [&] { QVERIFY(previewRead(dialog)); });
                    dialog.Execute(book->doc, binary, 0);
                }
                {
                    TFormQIFImport dialog(nullptr);
                    kit::setNextModalHandler([&](QDialog&) {
                        dialog.AccountPicker->Account =
                            book->doc->accounts->GetAccount(book->cash);
                        // Queued before BtOKClick() because the picture has to be taken inside
                        // that call: the timer fires from the events processed while the file is
                        // read. Queued after it, the reading would be over.
                        QTimer::singleShot(0, &dialog, [&] {
                            grab(dialog, "qif-import-reading-" + suffix);
                            // Ends the reading early, so BtOKClick() can return and the handler
                            // can answer.
                            dialog.BtCancel->click();
                        });
                        dialog.BtOKClick();
                        return int(QDialog::Rejected);
                    });
                    dialog.Execute(book->doc, large);
                }
                {
                    TFormImportPreview preview(nullptr);
                    // A copy for each round, so the preview starts from the same eight
                    // transactions all four times.
                    std::vector<moxel::Transaction> list = fromBank;
                    grabNext(preview, "import-preview-" + suffix);
                    preview.Execute(book->doc, list, true);
                }
                {
                    TFormOFXImport dialog(nullptr);
                    grabNext(dialog, "ofx-import-" + suffix);
                    dialog.Execute(book->doc, ofx);
                }
                {
                    TFormQIFImport dialog(nullptr);
                    grabNext(dialog, "qif-import-" + suffix);
                    dialog.Execute(book->doc, qif);
                }
                {
                    TFormCSVExport dialog(nullptr);
                    grabNext(dialog, "csv-export-" + suffix);
                    dialog.Execute(book->doc, out + ".csv", 0);
                }
                {
                    TFormQIFExport dialog(nullptr);
                    grabNext(dialog, "qif-export-" + suffix);
                    dialog.Execute(book->doc, out + ".qif");
                }
            }
    }
};

QTEST_MAIN(ImportScreenshotTest)
#include "ImportScreenshotTest.moc"
