// The windows against hostile files, each case in a child process of its own, so that the peak
// memory printed is that case's alone:
//   open  File > Open of a file that starts with a real book's 32-byte header and goes on with
//         megabytes of what is no body, through the main window, until its message shows;
//         beside reading the file whole into memory and copying it, the way the open once went.
//   import  Tools > Import of the same file as another book, its password prompt answered, until
//         the window says what it is.
//   qif   Tools > Import of a QIF whose one split runs over many lines, from OK until the preview
//         shows; beside converting the same records on the window thread. Then the same from OK
//         until the preview's OK has stored every line.
//   ofx   An OFX of many records that never close, from OK until the preview shows; beside
//         laying out one list line for each of its problems on the window thread.
//   fifo  Tools > Import of a FIFO without an extension that nobody writes to, typed as the file,
//         until the window says what it is; beside a small QIF typed the same way, until its
//         dialog shows.
// Each line: the wall time, the longest time the window thread did not answer (a timer on it
// ticks every 2 ms), and the peak resident memory.
//   hostile_files_bench [megabytes=600] [qifLines=1000000] [ofxRecords=500000]

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "FileStream.h"
#include "ImportConversion.h"
#include "MainWindowFixture.h"
#include "OfxReader.h"
#include "QifReader.h"
#include "WindowHome.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "store/Storage.h"
#include "transactions/Import.h"
#include "ui/import/ImportPreviewForm.h"
#include "ui/import/OFXImportForm.h"
#include "ui/import/QIFImportForm.h"
#include "ui/pickers/AccountSearchController.h"

namespace {

void report(double ms, double stallMs, const QString& what) {
    std::printf("%.2f %.2f %s\n", ms / 1000, stallMs / 1000, qPrintable(what.section('\n', 0, 0)));
}

// A book of one account, Cash, in the folder.
std::shared_ptr<TDocument> smallBook(const QString& folder, int64_t& cash) {
    auto doc = moxel::newBook(folder + "/book.mfd");
    if (!doc)
        std::exit(2);
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    moxel::Account account;
    account.accountName = "Cash";
    account.currencyId = doc->currencies->defaultCurrency();
    cash = doc->accounts->add(account);
    return doc;
}

int openCase(const QString& file) {
    TFormMain window;
    window.Activated = true;
    window.show();
    kit::MessageBox::setNextAnswer(kit::Ok);
    moxel::StallMeter meter;
    meter.start();
    QElapsedTimer took;
    took.start();
    window.OpenDocument(file);
    while (kit::MessageBox::shown().empty() && !window.Document)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double ms = static_cast<double>(took.elapsed());
    report(ms, meter.stop(),
           kit::MessageBox::shown().empty() ? QString("opened")
                                            : kit::MessageBox::shown().back().text);
    return 0;
}

// The open as it once went: the whole file into memory, copied, then read.
int wholeReadCase(const QString& file) {
    moxel::StallMeter meter;
    meter.start();
    QElapsedTimer took;
    took.start();
    moxel::DbResult why;
    std::stringstream bytes = ReadFileToStream(file, why);
    std::istringstream in(bytes.str());
    bytes = std::stringstream();
    TDocument doc;
    const moxel::DbResult result = doc.load(in);
    report(static_cast<double>(took.elapsed()), meter.stop(),
           QString::fromStdString(moxel::toString(result)));
    return 0;
}

// An import dialog from OK until its preview has been looked at: `ok` stands for the dialog's
// OK button, `look` looks at the preview and says what it shows. The time and the longest stall
// are those until `look` returns.
template <class Form>
int importCase(
    const QString& folder, const QString& file,
    const std::function<void(Form&, const std::shared_ptr<TDocument>&, int64_t cash)>& ok,
    const std::function<QString(TFormImportPreview&)>& look) {
    int64_t cash = 0;
    auto doc = smallBook(folder, cash);
    Form dialog(nullptr);
    QElapsedTimer took;
    double ms = 0, stall = 0;
    QString shown;
    kit::setNextModalHandler([&](QDialog&) {
        dialog.AccountPicker->Account = doc->accounts->GetAccount(cash);
        dialog.CBDuplicates->setChecked(false);
        moxel::StallMeter meter;
        meter.start();
        kit::setNextModalHandler([&](QDialog& preview) {
            shown = look(static_cast<TFormImportPreview&>(preview));
            ms = static_cast<double>(took.elapsed());
            stall = meter.stop();
            return int(QDialog::Rejected);
        });
        took.start();
        ok(dialog, doc, cash);
        return int(QDialog::Rejected);
    });
    dialog.Execute(doc, file);
    report(ms, stall, shown);
    return 0;
}

// The QIF dialog from OK until its preview shows; `old` converts on the window thread first and
// hands the preview the transactions, as the dialog once did.
int qifCase(const QString& folder, const QString& file, bool old) {
    return importCase<TFormQIFImport>(
        folder, file,
        [&](TFormQIFImport& dialog, const std::shared_ptr<TDocument>& doc, int64_t cash) {
            if (!old) {
                dialog.BtOKClick();
                return;
            }
            moxel::QifFileContent content;
            moxel::ReadQifFile(file.toStdString(), "dd/MM/yy", '.', 0, content);
            moxel::MakeQifCategories(*doc->importer, content.categoryNames);
            moxel::QifImportOptions options;
            options.accountId = cash;
            auto transactions = moxel::QifRecordsToTransactions(content.records, options,
                                                                *doc->importer, *doc->accounts);
            TFormImportPreview preview(&dialog);
            preview.Execute(doc, transactions, false, content.problems);
        },
        [](TFormImportPreview& preview) {
            return QString::number(preview.Model->rowCount()) + " rows";
        });
}

// The QIF dialog from OK, through the preview's OK, until the lines are stored.
int qifStoreCase(const QString& folder, const QString& file) {
    int64_t cash = 0;
    auto doc = smallBook(folder, cash);
    TFormQIFImport dialog(nullptr);
    QElapsedTimer took;
    moxel::StallMeter meter;
    double ms = 0, stall = 0;
    kit::setNextModalHandler([&](QDialog&) {
        dialog.AccountPicker->Account = doc->accounts->GetAccount(cash);
        dialog.CBDuplicates->setChecked(false);
        kit::setNextModalHandler([](QDialog&) { return int(QDialog::Accepted); });
        kit::MessageBox::setNextAnswer(kit::Ok);
        meter.start();
        took.start();
        dialog.BtOKClick();
        ms = static_cast<double>(took.elapsed());
        stall = meter.stop();
        return int(QDialog::Rejected);
    });
    dialog.Execute(doc, file);
    const size_t stored = doc->storage->listAllEntries(moxel::EntryType::kTransaction).size();
    report(ms, stall, QString::number(stored) + " transactions stored");
    return 0;
}

// The OFX dialog from OK until its preview shows and its problems are laid out; `old` lays out a
// line for every problem, as the preview once did.
int ofxCase(const QString& folder, const QString& file, bool old) {
    return importCase<TFormOFXImport>(
        folder, file,
        [](TFormOFXImport& dialog, const std::shared_ptr<TDocument>&, int64_t) {
            dialog.BtOKClick();
        },
        [&](TFormImportPreview& preview) {
            if (old) {
                std::vector<moxel::ImportRecord> records;
                moxel::ImportProblems problems;
                moxel::ParseOfxFile(file.toStdString(), '.', 0, records, problems);
                preview.LbProblems->clear();
                for (const moxel::ImportProblem& problem : problems)
                    preview.LbProblems->addItem(
                        QString::fromStdString(moxel::describeImportProblem(problem)));
            }
            QApplication::processEvents();
            preview.grab();
            return QString::number(preview.LbProblems->count()) + " problem lines";
        });
}

// Tools > Import of a typed path, from the click until the window answers with a dialog or a
// message.
int importPathCase(const QString& folder, const QString& file) {
    int64_t cash = 0;
    TFormMain window;
    window.Activated = true;
    window.Document = smallBook(folder, cash);
    window.show();
    kit::FileDialog::setNextFileName(file, 0);
    QString shown;
    kit::setNextModalHandler([&](QDialog& dialog) {
        shown = dialog.windowTitle() + " dialog";
        return int(QDialog::Rejected);
    });
    kit::MessageBox::setNextAnswer(kit::Ok);
    moxel::StallMeter meter;
    meter.start();
    QElapsedTimer took;
    took.start();
    window.BtImportClick();
    const double ms = static_cast<double>(took.elapsed());
    if (shown.isEmpty() && !kit::MessageBox::shown().empty())
        shown = kit::MessageBox::shown().back().text.section('\n', 2, 2);
    report(ms, meter.stop(), shown);
    window.Document.reset();
    return 0;
}

// Tools > Import of `file` as another book into a small one, the password prompt answered with
// the empty password, until the window says what it is.
int importBookCase(const QString& folder, const QString& file) {
    int64_t cash = 0;
    TFormMain window;
    window.Activated = true;
    window.Document = smallBook(folder, cash);
    window.show();
    kit::FileDialog::setNextFileName(file, 0);
    kit::setNextModalHandler([](QDialog&) { return int(QDialog::Accepted); });
    kit::MessageBox::setNextAnswer(kit::Ok);
    moxel::StallMeter meter;
    meter.start();
    QElapsedTimer took;
    took.start();
    window.BtImportClick();
    const double ms = static_cast<double>(took.elapsed());
    const QString shown =
        kit::MessageBox::shown().empty() ? QString() : kit::MessageBox::shown().back().text;
    report(ms, meter.stop(), shown.section('\n', 2, 2));
    window.Document.reset();
    return 0;
}

// Runs one case in a child process; its wall time and stall as it printed them, its peak memory.
void runCase(const char* self, const char* name, const QString& file, const char* what) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(self, self, "--case", name, qPrintable(file), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    std::printf("    %-58s peak %7.0f MB%s\n", what, static_cast<double>(usage.ru_maxrss) / 1024,
                WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (failed)");
}

void write(const QString& path, const QByteArray& start, const QByteArray& line, qint64 count,
           const QByteArray& end = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::exit(2);
    file.write(start);
    QByteArray block;
    for (int i = 0; i < 4096; ++i) block += line;
    for (qint64 i = 0; i < count / 4096; ++i) file.write(block);
    for (qint64 i = 0; i < count % 4096; ++i) file.write(line);
    file.write(end);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    moxel::prepareWindowHome(home);
    if (argc == 4 && std::string(argv[1]) == "--case") {
        QApplication app(argc, argv);
        moxel::useProgramFolder(home);
        moxel::prepareMainWindow();
        const std::string name = argv[2];
        const QString file = QString::fromLocal8Bit(argv[3]);
        if (name == "open")
            return openCase(file);
        if (name == "whole")
            return wholeReadCase(file);
        if (name == "qif" || name == "qif-old")
            return qifCase(home.path(), file, name == "qif-old");
        if (name == "qif-store")
            return qifStoreCase(home.path(), file);
        if (name == "ofx" || name == "ofx-old")
            return ofxCase(home.path(), file, name == "ofx-old");
        if (name == "path")
            return importPathCase(home.path(), file);
        if (name == "import")
            return importBookCase(home.path(), file);
        return 2;
    }
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 600;
    const qint64 qifLines = argc > 2 ? std::atoll(argv[2]) : 1'000'000;
    const qint64 ofxRecords = argc > 3 ? std::atoll(argv[3]) : 500'000;
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("seconds, longest window stall in seconds, what the window showed\n");

    QByteArray header;
    {
        QApplication app(argc, argv);
        moxel::useProgramFolder(home);
        int64_t cash = 0;
        smallBook(home.path(), cash);
        QFile real(home.filePath("book.mfd"));
        if (!real.open(QIODevice::ReadOnly))
            return 2;
        header = real.read(32);
    }
    const QString hostile = home.filePath("hostile.mfd");
    write(hostile, header, QByteArray(1024, 'Z'), megabytes * 1024);
    std::printf("a %lld MB file with a book's header and no body:\n", megabytes);
    runCase(argv[0], "open", hostile, "File > Open in the main window");
    runCase(argv[0], "import", hostile, "Tools > Import of it as another book");
    runCase(argv[0], "whole", hostile, "reference: read whole into memory and copied");
    QFile::remove(hostile);

    const QString qif = home.filePath("split.qif");
    write(qif, "!Type:Bank\nD01/02/24\nT-1.00\nPStore\n", "SFood\n$-1.00\n", qifLines, "^\n");
    std::printf("a QIF of one split of %lld lines:\n", qifLines);
    runCase(argv[0], "qif", qif, "OK to the preview");
    runCase(argv[0], "qif-old", qif, "reference: converted on the window thread");
    runCase(argv[0], "qif-store", qif, "OK, the preview's OK, until every line is stored");

    const QString ofx = home.filePath("open.ofx");
    write(ofx, "OFXHEADER:100\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n",
          "<STMTTRN>\n", ofxRecords);
    std::printf("an OFX of %lld records never closed:\n", ofxRecords);
    runCase(argv[0], "ofx", ofx, "OK to the preview laid out");
    runCase(argv[0], "ofx-old", ofx, "reference: a line laid out for every problem");

    const QString fifo = home.filePath("statement");
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        return 2;
    const QString small = home.filePath("small.qif");
    write(small, "!Type:Bank\nD01/02/24\nT-3.00\nPStore\n", "^\n", 1);
    std::printf("a FIFO that nobody writes to, typed as the file to import:\n");
    runCase(argv[0], "path", fifo, "Tools > Import until the window answers");
    runCase(argv[0], "path", small, "reference: a small QIF until its dialog shows");
    return 0;
}
