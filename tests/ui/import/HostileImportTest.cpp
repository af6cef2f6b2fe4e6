// Files that would stop the window: a FIFO typed as the file to import, a QIF whose split runs
// over many lines, an OFX of many records that never close. The window refuses what is no file
// before it opens it, turns records into transactions on a worker while it waits for them,
// previews a long split as one row, and lists only the first of many problems with how many
// more there are.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <vector>

#include "ImportBook.h"
#include "accounts/Accounts.h"
#include "format/Status.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "services/fileio/OfxReader.h"
#include "ui/common/BookWork.h"
#include "ui/common/ResourcesForm.h"
#include "ui/import/ImportPreviewForm.h"
#include "ui/import/OFXImportForm.h"
#include "ui/import/QIFImportForm.h"
#include "ui/main/MainForm.h"
#include "ui/pickers/AccountSearchController.h"

class HostileImportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ImportBook> book;
    // What the main window was told while the dialog waited: true busy, false idle again.
    std::vector<bool> busy;

    QString home(const char* name) const {
        return QDir(qEnvironmentVariable("HOME")).filePath(name);
    }

    // The import dialog `Form` on `file`, into the book's cash account, duplicates not looked
    // for, OK pressed (`boxAnswers`: the answers of the message boxes it shows): the preview seen
    // through `look` and closed with `answer`. Returns what the main window was told between OK
    // and the preview.
    template <class Form>
    std::vector<bool> previewOf(const QString& file,
                                const std::function<void(TFormImportPreview&)>& look,
                                const std::vector<kit::Button>& boxAnswers = {},
                                int answer = QDialog::Rejected) {
        Form dialog(nullptr);
        std::vector<bool> busyBeforePreview;
        kit::setNextModalHandler([&](QDialog&) {
            dialog.AccountPicker->Account = book->doc->accounts->GetAccount(book->cash);
            dialog.CBDuplicates->setChecked(false);
            busy.clear();
            kit::setNextModalHandler([&](QDialog& preview) {
                busyBeforePreview = busy;
                look(static_cast<TFormImportPreview&>(preview));
                return answer;
            });
            for (const kit::Button answer : boxAnswers) kit::MessageBox::setNextAnswer(answer);
            dialog.BtOKClick();
            return int(QDialog::Rejected);
        });
        dialog.Execute(book->doc, file);
        return busyBeforePreview;
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        book = ImportBook::forNextTest();
        QVERIFY(book->doc);
        busy.clear();
        BookWork::SetWindowBusy = [this](bool on) { busy.push_back(on); };
    }
    void cleanup() {
        BookWork::SetWindowBusy = nullptr;
        book.reset();
    }

    // A FIFO that a writer holds open and that starts like a QIF file: reading it would wait for
    // its writer for ever. The import says what it is and opens no dialog.
    void aFifoTypedAsTheFileToImportIsRefusedBeforeItIsRead() {
        const QString fifo = home("statement");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Read and write ends of our own: opening it for reading never waits, and it holds a
        // file's start, so that the old way read it and chose the QIF dialog.
        const int ends = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(ends >= 0);
        const char start[] = "!Type:Bank\nD01/02/24\nT-3.00\n^\n";
        QCOMPARE(::write(ends, start, sizeof start - 1), ssize_t(sizeof start - 1));
        TFormMain form(nullptr);
        form.Document = book->doc;
        kit::FileDialog::setNextFileName(fifo, 4);
        QString opened;
        kit::setNextModalHandler([&](QDialog& dialog) {
            opened = dialog.windowTitle();
            return int(QDialog::Rejected);
        });
        kit::MessageBox::setNextAnswer(kit::Ok);
        form.BtImportClick();
        ::close(ends);
        QCOMPARE(opened, QString());
        QVERIFY(!kit::MessageBox::shown().empty());
        QCOMPARE(kit::MessageBox::shown().back().text,
                 "Can't open file\n" + fifo + "\nIt is no regular file.");
        form.Document.reset();
        // Not left for the next dialog.
        kit::detail::resetModalHandlers();
    }

    // One split of many lines: its records become transactions on a worker, the main window busy
    // meanwhile as for any long work on the books. The preview shows the split as one row, its
    // total on the account, not a row for each line; once confirmed, every line is stored as a
    // transaction of one split, its category made.
    void aLargeSplitIsPreviewedAsOneRowAndStoredLineByLine() {
        constexpr int kLines = 20000;
        QByteArray qif = "!Type:Bank\nD01/02/24\nT-20000.00\nPStore\nMWeekly\n";
        for (int i = 0; i < kLines; ++i)
            qif +=
                i % 2 == 0 ? QByteArray("SFood\n$-1.00\n") : QByteArray("SFuel\nEpump 7\n$-1.00\n");
        qif += "^\n";
        const QString file = book->write("split.qif", qif);
        int rows = -1;
        QString description, withdrawn;
        const std::vector<bool> busyBeforePreview = previewOf<TFormQIFImport>(
            file,
            [&](TFormImportPreview& preview) {
                rows = preview.Model->rowCount();
                description = preview.Model->index(0, 0).data().toString();
                withdrawn = preview.Model->index(0, 4).data().toString();
            },
            {kit::Ok}, QDialog::Accepted);
        QCOMPARE(rows, 1);
        QCOMPARE(description, QString("%1 split lines").arg(kLines));
        QVERIFY2(withdrawn.contains("20") && withdrawn.contains("000"), qPrintable(withdrawn));
        // The conversion is a work of its own on a worker, before the preview's.
        QCOMPARE(std::count(busyBeforePreview.begin(), busyBeforePreview.end(), true), 2);
        QCOMPARE(busyBeforePreview.back(), false);

        const std::vector<moxel::Transaction> stored = book->stored();
        QCOMPARE(stored.size(), size_t(kLines));
        QCOMPARE(book->actions(), size_t(1));
        const int64_t split = stored.front().splitId();
        const int64_t account = stored.front().sourceAccountId;
        QVERIFY(split != 0);
        QVERIFY(account != 0);
        int fuel = 0;
        for (const moxel::Transaction& t : stored) {
            QCOMPARE(t.splitId(), split);
            QCOMPARE(t.sourceAccountId, account);
            QCOMPARE(t.sourceAmount, 1.0);
            QCOMPARE(t.comment(), std::string("Weekly"));
            const bool isFuel = t.categoryId != book->food;
            fuel += isFuel ? 1 : 0;
            QCOMPARE(t.description.str(), std::string(isFuel ? "pump 7" : ""));
        }
        QCOMPARE(fuel, kLines / 2);
    }

    // Every record opened and never closed is a problem of its own: the preview lists the first
    // hundred and one line for the rest, read on a worker.
    void manyUnclosedRecordsListTheFirstProblemsAndCountTheRest() {
        constexpr int kRecords = 5000;
        QByteArray ofx = "OFXHEADER:100\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n";
        for (int i = 0; i < kRecords; ++i) ofx += "<STMTTRN>\n";
        const QString file = book->write("open.ofx", ofx);
        QStringList listed;
        const auto listProblems = [&](TFormImportPreview& preview) {
            for (int i = 0; i < preview.LbProblems->count(); ++i)
                listed << preview.LbProblems->item(i)->text();
        };
        const std::vector<bool> busyBeforePreview =
            previewOf<TFormOFXImport>(file, listProblems, {kit::Ok});
        // What the reader finds: a problem for every record.
        std::vector<moxel::ImportRecord> records;
        moxel::ImportProblems problems;
        QVERIFY(moxel::ParseOfxFile(file.toStdString(), '.', 0, records, problems).ok());
        QVERIFY(problems.size() >= size_t(kRecords - 1));
        QCOMPARE(listed.size(), 101);
        QVERIFY2(listed.first().startsWith("Row 3"), qPrintable(listed.first()));
        QCOMPARE(listed.last(),
                 QString::fromStdString("and " + moxel::format::byteCount(problems.size() - 100) +
                                        " more"));
        // The reading and the conversion each a work on a worker, before the preview's.
        QCOMPARE(std::count(busyBeforePreview.begin(), busyBeforePreview.end(), true), 3);
        QCOMPARE(busyBeforePreview.back(), false);
    }
};

QTEST_MAIN(HostileImportTest)
#include "HostileImportTest.moc"
