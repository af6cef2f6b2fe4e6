// Times the dialog side of importing and exporting on a generated book:
//   the CSV import dialog reading a 100,000-row file into its preview grid (with the column
//   widths), its rows mapped to transactions, the import preview of those transactions shown
//   with duplicate marks, their commit as one action, and the exports of 100,000 transactions
//   to CSV and QIF. Milliseconds, beside each target.
//   import_dialogs_bench [rows=100000] [repeats=3]

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "AppSettings.h"
#include "BookGenerator.h"
#include "Document.h"
#include "ImportConversion.h"
#include "QifWriter.h"
#include "Stopwatch.h"
#include "TransactionsFileWriter.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "base/FilterItem.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "store/User.h"
#include "transactions/Import.h"
#include "transactions/Transactions.h"
#include "ui/common/ResourcesForm.h"
#include "ui/import/CSVImportForm.h"
#include "ui/import/CsvPreviewModel.h"
#include "ui/import/ImportPreviewForm.h"

namespace {

// The last figure is time divided by target, so below 1 is within it: 250 ms against a target of
// 500 prints 0.50.
void report(const char* step, double ms, double target) {
    std::printf("  %-56s %8.1f ms   %.2f of the %g ms target\n", step, ms, ms / target, target);
}

// Takes the fastest run rather than an average, so a run slowed by other load on the machine
// doesn't count. The huge starting value gives way to the first run; with no runs it would be
// returned as it is, which is why main keeps repeats at 1 or more.
double best(int repeats, const std::function<void()>& f) {
    double fastest = 1e300;
    for (int i = 0; i < repeats; ++i) fastest = std::min(fastest, moxel::milliseconds(f));
    return fastest;
}

// Draws the whole widget into memory at its current size, so callers resize first. It makes the
// cost of painting part of a measured step.
void paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is built, because Qt picks its platform plugin there. With
    // it the bench runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    // Home, settings and cache paths all point into the temporary directory, so a run doesn't
    // depend on the user's own files. The directory is removed when main ends.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    AppSettings::ReleaseIniFile();
    TFormResources resources;
    kit::setTestMode(true);
    // Text that isn't a number reads as 0 and is raised to 1, so neither count can be zero or
    // negative.
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    auto doc = std::make_shared<TDocument>();
    QFile templ(home.filePath("template.txt"));
    if (!templ.open(QIODevice::WriteOnly) || templ.write("not a database") < 0)
        return 1;
    // Closing flushes the text to disk before New reads the file by name.
    templ.close();
    if (doc->New(templ.fileName()) != moxel::DbResult::Ok) {
        std::fprintf(stderr, "no new book\n");
        return 1;
    }
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    moxel::BookSpec shape;
    shape.transactions = rows;
    moxel::generateBook(*doc, shape);
    const int64_t account = doc->accounts->defaultAccountId();
    std::printf("a book of %d transactions; a CSV file of %d rows\n", rows, rows);

    // The file: date, description, amount, category.
    QByteArray bytes;
    bytes.reserve(rows * 40);
    // Each field cycles at its own length: i = 41 gives "14/6/24;shop number 41;-42.41;Food:Kind
    // 11". Days stop at 28, so each date exists in its month.
    for (int i = 0; i < rows; ++i)
        bytes += QByteArray::number(1 + i % 28) + "/" + QByteArray::number(1 + i % 12) +
                 "/24;shop number " + QByteArray::number(i % 997) + ";-" +
                 QByteArray::number(1 + i % 500) + "." + QByteArray::number(i % 100) +
                 ";Food:Kind " + QByteArray::number(i % 30) + "\n";
    const QString path = home.filePath("big.csv");
    QFile file(path);
    // A short write counts as a failure too, since the figures would then describe a smaller file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    file.close();

    // Declared outside the handler because it outlives the dialog: the mapping step fills it, then
    // the preview and the commit use it.
    std::vector<moxel::Transaction> transactions;
    TFormCSVImport dialog(nullptr);
    // Set before Execute, because the measurements are made inside the handler while the dialog is
    // open on the file.
    kit::setNextModalHandler([&](QDialog&) {
        dialog.resize(1100, 700);
        dialog.show();
        report("CSV file read and shown in the preview grid",
               best(repeats,
                    [&] {
                        // Read on a worker: the time until the preview is there.
                        dialog.ReloadPreview();
                        // Events must keep running here for the worker's result to reach the
                        // dialog. WaitForMoreEvents sleeps between them instead of spinning, and
                        // painting starts only once reading is over.
                        while (dialog.IsReading())
                            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                        paint(dialog);
                    }),
               500);
        // One type per column, in the order the rows were written above: date, description,
        // amount, category.
        const std::vector<moxel::CsvColumnType> types = {
            moxel::CsvColumn::kDate, moxel::CsvColumn::kName, moxel::CsvColumn::kAmount,
            moxel::CsvColumn::kCategory};
        // Records and problems are new in each run, so nothing piles up between repeats.
        // Transactions is overwritten, and the last run's result is kept.
        report("its rows mapped to transactions", best(repeats, [&] {
                   std::vector<moxel::ImportRecord> records;
                   moxel::ImportProblems problems;
                   // The date pattern and the decimal point have to match the text generated
                   // above, such as 14/6/24 and -42.41.
                   moxel::CsvRowsToImportRecords(dialog.Rows, types, 1, "dd/MM/yy", "HH:mm", '.',
                                                 records, problems);
                   transactions = moxel::CsvRecordsToTransactions(
                       std::move(records), account, *doc->importer, *doc->accounts);
               }),
               1000);
        // Ends the dialog as cancelled; the transactions needed later have already been taken out
        // by the handler.
        return int(QDialog::Rejected);
    });
    dialog.Execute(doc, path, 0);

    double shown = 0;
    // Timed by hand instead of with best(), because each repeat needs a new form and a new copy of
    // the list, both made before the clock starts.
    for (int i = 0; i < repeats; ++i) {
        TFormImportPreview preview(nullptr);
        std::vector<moxel::Transaction> copy = transactions;
        // Started before Execute, so the form's own preparation counts as well as showing and
        // painting it.
        const auto start = std::chrono::steady_clock::now();
        kit::setNextModalHandler([&](QDialog&) {
            preview.resize(1100, 700);
            preview.show();
            paint(preview);
            const double ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
            // The first time is taken as it is; a minimum against the initial 0 would stay 0.
            shown = i == 0 ? ms : std::min(shown, ms);
            return int(QDialog::Rejected);
        });
        preview.Execute(doc, copy, true);
    }
    report("import preview shown with duplicate marks", shown, 500);

    // Run once, unlike the other steps: the commit changes the book, so a second run would meet
    // the transactions already imported.
    report("commit of the transactions as one action", moxel::milliseconds([&] {
               doc->storage->beginAction(moxel::kActionImport);
               doc->importer->commitWhole(transactions, account,
                                          moxel::Import::SplitTexts::kFromLastLine);
           }),
           2000);

    const int64_t currency = doc->accounts->currencyOf(account);
    // Queried after the commit and on the account imported into, so the list can hold generated
    // transactions beside the imported ones. The next line therefore prints the real count.
    const auto all = doc->transactions->query(currency, -100000, 100000,
                                              moxel::FilterList{moxel::FilterItem(account, 0)},
                                              moxel::Transactions::Placement::kByDate);
    std::printf("exporting %zu transactions\n", all.size());
    moxel::TransactionsFileFormat format;
    // Captions are just the id as text, which keeps any lookup of names out of the measured
    // export.
    format.caption = [](int32_t id) { return std::to_string(id); };
    report("CSV export written", best(repeats, [&] {
               moxel::WriteTransactionsFile(home.filePath("out.csv").toStdString(),
                                            moxel::TextEncoding::kUtf8, all,
                                            {9, 400, 403, 406, 419}, format, *doc);
           }),
           1000);
    moxel::QifExport qif;
    // The same account the list was filtered by, so the export and its transactions agree.
    qif.accountId = account;
    report("QIF export written", best(repeats, [&] {
               moxel::WriteQifFile(home.filePath("out.qif").toStdString(),
                                   moxel::TextEncoding::kUtf8, all, qif, *doc);
           }),
           1000);
    return 0;
}
