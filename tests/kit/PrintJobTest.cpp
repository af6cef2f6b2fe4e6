// Print jobs print what the printer dialog chose, read back from the PDF file they wrote.

#include <QHeaderView>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

#include "PdfText.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/PrintJob.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Theme.h"

using namespace kit;
using moxel::test::PdfText;

namespace {

// A job of `pages` pages, each saying which it is in a 10 pt font.
void printPages(std::unique_ptr<PrintJob> job, int pages) {
    // QVERIFY returns from this helper only; the calling test goes on to read its file. The job is
    // taken by value, so it ends with this call and the PDF is written before the caller reads it.
    QVERIFY(job);
    QFont font = job->painter().font();
    font.setPointSize(10);
    job->painter().setFont(font);
    for (int page = 1; page <= pages; ++page) {
        // A job begins with a page already open, so three pages need two calls of newPage().
        if (page > 1)
            job->newPage();
        job->painter().drawText(QPoint(40, 60), QStringLiteral("page%1").arg(page));
    }
}

}  // namespace

// The tests share one temporary directory, removed with this object, so each printout needs a file
// name of its own. The usual order is to set the output file or answer the printer dialog, create
// the job, paint, let the job end, and only then read the PDF.
class PrintJobTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

  private slots:
    void initTestCase() {
        // A failure in initTestCase makes Qt Test skip all the test functions, so missing tools
        // are reported once and not by every test.
        if (!PdfText::toolsInstalled())
            QFAIL("pdfinfo and pdftotext (poppler-utils) are needed to read the printouts");
    }
    void init() { setTestMode(true); }
    // Runs after each test, so a dialog that came up without a prepared answer fails the test that
    // caused it.
    void cleanup() { QVERIFY(takeUnansweredDialogs().isEmpty()); }

    void everyPageIsPrintedInItsFontSize() {
        const QString pdf = dir.filePath("pages.pdf");
        // Applies to the next job created, so it has to come before toDefaultPrinter().
        PrintJob::setNextOutputFile(pdf);
        printPages(PrintJob::toDefaultPrinter(nullptr), 3);
        const PdfText read = PdfText::of(pdf);
        QVERIFY(read.read);
        QCOMPARE(read.pages, 3);
        QCOMPARE(read.pageTexts, (QStringList{"page1", "page2", "page3"}));
        // A 10 pt font prints about 10 pt high, not blown up by the printer's resolution.
        const double height = PdfText::wordHeight(pdf, "page2");
        QVERIFY2(height > 6 && height < 16, qPrintable(QString::number(height)));
    }

    // The job always paints three pages and the rows differ only in what the dialog chose. A from
    // of 0 stands for printing every page.
    void theDialogsChoiceIsPrinted_data() {
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("collate");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QStringList>("printed");
        QTest::newRow("every page") << 1 << true << 0 << 0 << false
                                    << QStringList{"page1", "page2", "page3"};
        QTest::newRow("pages 2 to 3, landscape")
            << 1 << true << 2 << 3 << true << QStringList{"page2", "page3"};
        // Collated copies repeat the whole range: 2, 3, then 2, 3 again.
        QTest::newRow("two copies collated")
            << 2 << true << 2 << 3 << false << QStringList{"page2", "page3", "page2", "page3"};
        // Uncollated copies repeat each page before the next one: 1, 1, then 2, 2.
        QTest::newRow("two copies of each page")
            << 2 << false << 1 << 2 << false << QStringList{"page1", "page1", "page2", "page2"};
        // The range 3 to 9 on a three-page job is cut to what exists, leaving page3 alone.
        QTest::newRow("a range past the end") << 1 << true << 3 << 9 << false
                                              << QStringList{"page3"};
    }
    void theDialogsChoiceIsPrinted() {
        QFETCH(int, copies);
        QFETCH(bool, collate);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, landscape);
        QFETCH(QStringList, printed);
        // The row's tag becomes the file name, so tags must be unique and usable as file names;
        // otherwise one row could read another's printout.
        const QString pdf = dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        // What a person sets in the dialog: "Print to File (PDF)" and its file, and the rest.
        setNextModalHandler([&](QDialog& dialog) {
            QPrinter* printer = static_cast<QPrintDialog&>(dialog).printer();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            printer->setCopyCount(copies);
            printer->setCollateCopies(collate);
            printer->setPrintRange(from ? QPrinter::PageRange : QPrinter::AllPages);
            printer->setFromTo(from, to);
            printer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
            return int(QDialog::Accepted);
        });
        // The choice made here has to be remembered: the job below is created without being given
        // the printer or a file name.
        QVERIFY(PrintJob::choosePrinter(nullptr));
        printPages(PrintJob::toDefaultPrinter(nullptr), 3);
        const PdfText read = PdfText::of(pdf);
        QVERIFY(read.read);
        QCOMPARE(read.pageTexts, printed);
        // One comparison serves both orientations: wider than high must be true for landscape and
        // false for portrait.
        QCOMPARE(read.pageSize.width() > read.pageSize.height(), landscape);
    }

    void aCancelledDialogPrintsNothing() {
        setNextModalHandler([](QDialog&) { return int(QDialog::Rejected); });
        QVERIFY(!PrintJob::choosePrinter(nullptr));
    }

    // A list wider than the page is printed smaller, every column on the page.
    void aListWiderThanThePageIsPrintedWhole() {
        NodeTreeView view;
        // The number in each column is also the key of its text in textCells; the paint hook looks
        // cells up by that tag, so the two must agree.
        view.columns().add({9, "Name"});
        view.columns().add({403, "Amount", Qt::AlignRight | Qt::AlignVCenter});
        view.columns().add({404, "Lastcolumn", Qt::AlignRight | Qt::AlignVCenter});
        auto root = std::make_shared<moxel::Node>(0, 0);
        auto row = std::make_shared<moxel::Node>(1, 1);
        row->textCells[9].text = "Groceries";
        row->textCells[403].text = "172.20";
        row->textCells[404].text = "lastcell";
        root->visibleChildren.push_back(row);
        view.setRoot(root);
        view.hooks().paintCell = [](CellPaint& c) {
            c.p.drawText(c.text, int(c.align),
                         QString::fromUtf8(c.row.textCells[c.tag].text.view()));
        };
        // Three columns of 700 make the list 2100 wide, more than the page can take at full size.
        for (int column = 0; column < 3; ++column) view.header()->resizeSection(column, 700);
        const QString pdf = dir.filePath("wide.pdf");
        PrintJob::setNextOutputFile(pdf);
        {
            // The inner block ends the job before the file is read; while the job is alive the PDF
            // may be incomplete.
            auto job = PrintJob::toDefaultPrinter(nullptr);
            QVERIFY(job);
            printTree(view, *job);
        }
        const PdfText read = PdfText::of(pdf);
        QVERIFY(read.read);
        // A single page shows that the list was scaled down and not continued on further sheets.
        QCOMPARE(read.pages, 1);
        // Header and cell of the last column are enough to check: it is the rightmost, so if it
        // ends within the page the others do too.
        for (const char* word : {"Lastcolumn", "lastcell"}) {
            const QRectF box = PdfText::wordBox(pdf, QLatin1String(word));
            QVERIFY2(!box.isNull(), word);
            QVERIFY2(box.right() <= read.pageSize.width(),
                     qPrintable(QStringLiteral("%1 ends at %2 of %3")
                                    .arg(word)
                                    .arg(box.right())
                                    .arg(read.pageSize.width())));
        }
    }

    // Paper is white: a list printed while the windows are dark is drawn in dark ink, its
    // header and its cells, which take the appearance's text colour as the frames' cells do;
    // the windows are dark again afterwards.
    void theDarkAppearancePrintsInDarkInk() {
        QWidget window;  // a list within a window, as every list is
        NodeTreeView& view = *new NodeTreeView(&window);
        view.columns().add({9, "Heading"});
        auto root = std::make_shared<moxel::Node>(0, 0);
        auto row = std::make_shared<moxel::Node>(1, 1);
        row->textCells[9].text = "Groceries";
        root->visibleChildren.push_back(row);
        view.setRoot(root);
        view.hooks().paintCell = [&view](CellPaint& c) {
            // The colour is asked for at each paint, not stored, so the cell shows whichever
            // appearance is in force while the list is being printed.
            c.p.setPen(toQColor(Utils::TextColor(), view.palette()));
            c.p.drawText(c.text, int(c.align),
                         QString::fromUtf8(c.row.textCells[c.tag].text.view()));
        };
        view.header()->resizeSection(0, 300);
        AppSettings::ApplyStyle(true);
        const QString pdf = dir.filePath("dark.pdf");
        PrintJob::setNextOutputFile(pdf);
        {
            auto job = PrintJob::toDefaultPrinter(nullptr);
            QVERIFY(job);
            printTree(view, *job);
        }
        // Checked before the test switches back to light itself: printing must have restored the
        // dark appearance, both the setting and the application palette, whose text colour is
        // light in dark mode.
        QVERIFY(AppSettings::IsDarkMode());
        QVERIFY(QGuiApplication::palette().color(QPalette::Text).lightness() > 128);
        AppSettings::ApplyStyle(false);
        const QImage page = PdfText::firstPage(pdf);
        QVERIFY(!page.isNull());
        for (const char* word : {"Heading", "Groceries"}) {
            // The word's box is used directly as pixel coordinates, so the page image must have
            // the same scale as the box. Rounding outward keeps the edges of the letters, and the
            // intersection keeps every pixel() call inside the image.
            const QRect box =
                PdfText::wordBox(pdf, QLatin1String(word)).toAlignedRect().intersected(page.rect());
            QVERIFY2(!box.isNull(), word);
            // Starts at white and keeps the darkest grey found. Smoothed letter edges are pale
            // even in black ink, so an average would say little; one pixel below 100 proves dark
            // ink.
            int darkest = 255;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    darkest = std::min(darkest, qGray(page.pixel(x, y)));
            QVERIFY2(
                darkest < 100,
                qPrintable(
                    QStringLiteral("%1 printed at grey %2 at darkest").arg(word).arg(darkest)));
        }
    }

    // The folder does not exist, yet the job is still created and can be painted on; the failure
    // is reported only when the job finishes.
    void aFileThatCannotBeWrittenIsNamed() {
        const QString pdf = dir.filePath("no folder/out.pdf");
        PrintJob::setNextOutputFile(pdf);
        auto job = PrintJob::toDefaultPrinter(nullptr);
        QVERIFY(job);
        job->painter().drawText(QPoint(40, 60), QStringLiteral("lost"));
        // Must be set before finish(), which shows the error box; unanswered, the box would be
        // caught by cleanup().
        MessageBox::setNextAnswer(Ok);
        // Called explicitly because its result is what tells the caller that nothing was written.
        QVERIFY(!job->finish());
        QCOMPARE(MessageBox::shown().back().icon, Icon::Error);
        QVERIFY(MessageBox::shown().back().text.contains(pdf));
        QVERIFY(!QFileInfo::exists(pdf));
    }
};

QTEST_MAIN(PrintJobTest)
#include "PrintJobTest.moc"
