// The profit-and-loss page as a user sees it: its columns for months, quarters and years, with
// and without comparison, sorting and widths, percentage cells, the chart and its hints, the
// drill-down, both exports and printing.

#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QTest>
#include <QToolButton>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QStackedBarSeries>

#include "ReportBook.h"
#include "kit/Chart.h"
#include "kit/DrawnMenu.h"
#include "kit/FileDialog.h"
#include "kit/NodeTreeView.h"
#include "kit/PrintJob.h"
#include "kit/Theme.h"
#include "rows/RowCells.h"
#include "store/User.h"
#include "ui/reports/PnLReportFrame.h"
#include "ui/reports/ReportExport.h"
#include "ui/reports/ReportPageCells.h"
#include "ui/reports/ReportTransactions.h"

namespace {

// Formats with QString::number, which ignores the system locale, so 50.0 gives "50.0" with a point
// on any machine. percentCells passes it to PnlPercentCell as the formatter.
QString Percent(double v) {
    return QString::number(v, 'f', 1);
}

}  // namespace

// Each test starts from the book made in init, changes settings with set and then builds the page
// with open. A setting written later needs SetDocument and SetFilter again, or a new page, before
// the page is expected to show it. QObject stands first among the bases because moc requires it.
class PnLReportFrameTest : public QObject, ReportBook {
    Q_OBJECT

    std::unique_ptr<TFramePnLReport> page;
    // Filled by the handler that init installs, in the order of the requests, so back() is the
    // latest drill-down.
    std::vector<ReportTransactionsRequest> opened;

    void set(const char* key, int value) {
        AppSettings::WriteInteger(AppSettings::GetIniFile(), u"PnLReport", QString(key), value);
    }
    // The default -99 stands for a key that was never written, which lets a test prove that an
    // action stored nothing.
    int get(const char* key) {
        return AppSettings::ReadInteger(AppSettings::GetIniFile(), u"PnLReport", QString(key), -99);
    }
    // SetFilter comes last, after the document is in place, as the tests read the columns and rows
    // only after it. When a page already exists, make_unique builds the new one before the
    // assignment destroys the old one, so tests that reopen call page.reset() first.
    void open() {
        page = std::make_unique<TFramePnLReport>(nullptr);
        page->resize(1100, 700);
        page->ApplyTexts();
        page->SetDocument(doc);
        page->SetFilter({}, currency);
    }
    QStringList captions() {
        QStringList list;
        for (int tag : page->ColumnTags()) list << page->ColumnCaption(tag);
        return list;
    }
    // Walks the tree depth first with its own stack, skipping the root, and returns null when no
    // row matches. The last child is visited first, so among several matches it isn't the topmost
    // that wins. Rows with id 0 occur at more than one level, which is why the "Other" rows are
    // sought among one parent's children instead.
    moxel::Node* find(int64_t kind, int64_t id) {
        std::vector<moxel::Node*> pending{page->Root()};
        while (!pending.empty()) {
            moxel::Node* r = pending.back();
            pending.pop_back();
            if (r != page->Root() && r->kind == kind && r->id == id)
                return r;
            for (const auto& c : r->children) pending.push_back(c.get());
        }
        return nullptr;
    }

  private slots:
    void initTestCase() { initProgram(); }
    // Hides the base's init, so that one is called by name and must run first: it makes the
    // document and the category ids used below. The January 2025 interval it sets is then
    // replaced.
    void init() {
        ReportBook::init();
        // The anchor: March 2024.
        doc->interval.setDays(Day(2024, 3, 1), Day(2024, 3, 31));
        // The tests count on these sums. Food with Groceries spends 100 in January and 150 + 40 =
        // 190 in February; March spends 300 + 25 = 325, the 25 having no category; March 2023
        // spends 80.
        put(100, Day(2024, 1, 10), food);
        put(150, Day(2024, 2, 10), food);
        put(40, Day(2024, 2, 12), groceries);
        put(300, Day(2024, 3, 5), rent);
        put(80, Day(2023, 3, 5), rent);
        put(25, Day(2024, 3, 7), 0);
        put(1000, Day(2024, 3, 1), salary, "", true);
        set("HistoryDepth", 3);
        // One test object serves all the test functions, so requests of the previous one would
        // otherwise still be here.
        opened.clear();
        SetReportTransactionsHandler(
            [this](const ReportTransactionsRequest& r) { opened.push_back(r); });
    }
    // The page goes before the document and the home folder it works on. The handler is emptied
    // because it holds this object.
    void cleanup() {
        page.reset();
        SetReportTransactionsHandler({});
        ReportBook::cleanup();
    }

    void monthsDescendingAndAscending() {
        open();
        // Stays attached until the end of the test, so the rebuild caused by the ascending button
        // is checked for model consistency as well.
        QAbstractItemModelTester tester(&page->TreeView->nodes(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(captions(),
                 QStringList({"Name", "March 2024", "%", "February 2024", "%", "January 2024"}));
        // The first "%" compares February with March.
        QCOMPARE(page->PercentColumns().at(2024 * 12 + 1), 2024 * 12 + 2);
        page->BtAscending->trigger();
        QCOMPARE(get("HistoryAscending"), 1);
        QCOMPARE(captions(),
                 QStringList({"Name", "January 2024", "%", "February 2024", "%", "March 2024"}));
        // Oldest first after every rebuild, either way.
        QCOMPARE(page->PeriodColumns().front().key, 2024 * 12);
    }

    void comparisonGivesTriples() {
        set("PnlReportCompare", 1);
        open();
        // With comparison on, a percentage stands between a month and the same month a year
        // earlier, and no longer between neighbouring months.
        QCOMPARE(captions(),
                 QStringList({"Name", "March 2024", "%", "March 2023", "February 2024", "%",
                              "February 2023", "January 2024", "%", "January 2023"}));
    }

    void yearsWithoutComparisonColumns() {
        set("PnlReportCompare", 1);
        set("ReportInterval", 2);
        open();
        // The comparison setting is still 1 here, yet the years come without a second column each:
        // a year's neighbour already is the year before.
        QCOMPARE(captions(), QStringList({"Name", "2024", "%", "2023", "%", "2022"}));
        set("PnlShowPercentage", 0);
        page.reset();
        open();
        QCOMPARE(captions(), QStringList({"Name", "2024", "2023", "2022"}));
        QVERIFY(page->PercentColumns().empty());
        set("ReportInterval", 1);
        // This time the page is kept: setting the document and the filter again is enough to pick
        // up the changed interval. The anchor, March 2024, falls in the first quarter.
        page->SetDocument(doc);
        page->SetFilter({}, currency);
        QCOMPARE(captions().mid(1, 1), QStringList({"Q1 2024"}));
    }

    void percentHeadersDoNotSortAndShareOneWidth() {
        open();
        QHeaderView* header = page->TreeView->header();
        // The tags come in display order: name, March, its percentage, February, its percentage,
        // January. Hence tags[2] and tags[4] are the percentage columns and tags[1] and tags[3]
        // are months.
        const auto tags = page->ColumnTags();
        const int percent = tags[2];
        QCOMPARE(page->ColumnCaption(percent), QString("%"));
        // The header speaks of logical sections while the page speaks of tags, so logicalOf
        // translates. The signal is emitted directly in place of a mouse click.
        emit header->sectionClicked(page->TreeView->columns().logicalOf(percent));
        QCOMPARE(get("SortColumn"), -99);
        QCOMPARE(page->TreeView->sortTag(), 9);  // "SortColumn" 403 matches no column
        emit header->sectionClicked(page->TreeView->columns().logicalOf(tags[1]));
        QCOMPARE(get("SortColumn"), tags[1]);

        const int nameWidth = header->sectionSize(0);
        // Resizing one percentage column must carry the other one along and leave the name column
        // alone.
        header->resizeSection(page->TreeView->columns().logicalOf(percent), 90);
        QCOMPARE(get("PercentColumnWidth"), 90);
        QCOMPARE(header->sectionSize(page->TreeView->columns().logicalOf(tags[4])), 90);
        QCOMPARE(header->sectionSize(0), nameWidth);
        header->resizeSection(page->TreeView->columns().logicalOf(tags[1]), 130);
        // The key has no tag after the underscore: the month columns share one stored width, since
        // the set of months changes with the interval.
        QCOMPARE(get("ColumnWidth_"), 130);
        QCOMPARE(header->sectionSize(page->TreeView->columns().logicalOf(tags[3])), 130);
        page.reset();
        open();
        QCOMPARE(page->TreeView->header()->sectionSize(
                     page->TreeView->columns().logicalOf(page->ColumnTags()[2])),
                 90);
    }

    void percentCells_data() {
        QTest::addColumn<double>("older");
        QTest::addColumn<double>("newer");
        QTest::addColumn<qint64>("kind");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("exported");
        QTest::addColumn<uint>("colour");
        // The streamed type must be exactly the column's type, or QTest stops the run; hence the
        // explicit qint64 and uint. From zero there is no finite percentage, so a rise shows the
        // infinity sign.
        QTest::newRow("from zero") << 0.0 << 250.0 << qint64{406} << "▲ ∞%"
                                   << "+∞%" << uint{Utils::PositiveColor()};
        QTest::newRow("zero") << 0.0 << 0.0 << qint64{406} << "0.0%"
                              << "+0.0%" << uint{Utils::DimTextColor()};
        // For an ordinary entry the signed change counts: from -100 to -150 is -50, divided by
        // 100, so 50% down.
        QTest::newRow("entry deeper") << -100.0 << -150.0 << qint64{406} << "▼ 50.0%"
                                      << "-50.0%" << uint{Utils::NegativeColor()};
        // For the expense group the arrow follows the size of the spending, 100 to 150, and points
        // up, while the colour still marks it as bad. The total below has the same numbers but
        // keeps the signed direction.
        QTest::newRow("expense group") << -100.0 << -150.0 << qint64{-3} << "▲ 50.0%"
                                       << "+50.0%" << uint{Utils::NegativeColor()};
        QTest::newRow("total") << -100.0 << -150.0 << qint64{-6} << "▼ 50.0%"
                               << "-50.0%" << uint{Utils::NegativeColor()};
        QTest::newRow("rise") << 100.0 << 150.0 << qint64{406} << "▲ 50.0%"
                              << "+50.0%" << uint{Utils::PositiveColor()};
    }
    void percentCells() {
        QFETCH(double, older);
        QFETCH(double, newer);
        QFETCH(qint64, kind);
        QFETCH(QString, shown);
        QFETCH(QString, exported);
        QFETCH(uint, colour);
        const auto cell = ReportPage::PnlPercentCell(older, newer, kind, Percent);
        // The shown text gives the direction by its arrow and the exported text by a plus or
        // minus, so the two must be compared separately.
        QCOMPARE(cell.Shown(), shown);
        QCOMPARE(cell.Exported(), exported);
        QCOMPARE(cell.color, colour);
    }

    void rowsAndCells() {
        open();
        moxel::Node* expenses = find(-3, 0);
        QVERIFY(expenses);
        QCOMPARE(page->CellOf(*expenses, 9).text, QString("Expenses"));
        QVERIFY(page->CellOf(*expenses, 9).band);
        const int march = 2024 * 12 + 2;
        moxel::Node* rentRow = find(406, rent);
        QVERIFY(page->CellOf(*rentRow, march).text.contains("300"));
        QCOMPARE(page->CellOf(*rentRow, march).color, Utils::TextColor());  // an expense
        // Only the income row is coloured; the rent row above keeps the plain text colour although
        // its amount is negative for the result.
        QCOMPARE(page->CellOf(*find(406, salary), march).color, Utils::PositiveColor());
        // Group rows stay open.
        QVERIFY(!page->TreeView->hooks().canCollapse(*expenses));
        QVERIFY(page->TreeView->isExpanded(page->TreeView->nodes().indexOf(*expenses)));
        // Expanding a category is remembered for the user.
        moxel::Node* foodRow = find(406, food);
        page->TreeView->expand(page->TreeView->nodes().indexOf(*foodRow));
        auto user = std::dynamic_pointer_cast<moxel::User>(doc->storage->currentUser());
        // The expansion is stored with the user under kind -7 and the category's id, not in the
        // tree, so it outlives the rebuild below.
        QVERIFY(user->isNodeExpanded(-7, food));
        page->SetFilter({}, currency);
        // The row is looked up again because SetFilter rebuilds the rows and the earlier node
        // pointer can't be relied on.
        QVERIFY(page->TreeView->isExpanded(page->TreeView->nodes().indexOf(*find(406, food))));
        // Renders into an image so that the painting code runs without a window on the screen; the
        // picture itself isn't compared.
        QImage image(page->size(), QImage::Format_ARGB32);
        page->render(&image);
    }

    void chartBarsAndHints() {
        open();
        page->BtExpense->click();
        QCOMPARE(get("ReportAmountType"), 2);
        auto* bars = qobject_cast<QStackedBarSeries*>(page->Chart1->chart()->series().value(0));
        QVERIFY(bars);
        QCOMPARE(bars->count(), 3);
        // Expenses stand upwards; the hints keep their sign.
        QCOMPARE(bars->barSets()[2]->at(2), 325.0);
        QCOMPARE(page->BarHints()[2].front().value, -325.0);
        QCOMPARE(page->BarHints()[2].size(), size_t{1});

        set("PnlReportCompare", 1);
        page->SetDocument(doc);
        page->SetFilter({}, currency);
        QCOMPARE(page->BarHints().size(), size_t{3});
        const auto& march = page->BarHints()[2];
        QCOMPARE(march.size(), size_t{2});
        QCOMPARE(march[0].caption, QString("March 2024"));
        QCOMPARE(march[1].caption, QString("March 2023"));
        QCOMPARE(march[1].value, -80.0);
        auto* line = qobject_cast<QLineSeries*>(page->Chart1->chart()->series().value(1));
        QVERIFY(line);
        // The year before is drawn as a line over the bars. Its point at x = 2 is March 2023 with
        // the 80 of rent, turned positive like the bars.
        QCOMPARE(line->at(2), QPointF(2, 80));
        page->Chart1ClickSeries(2);
        // The menu may open only after control returns to the event loop, so the check is repeated
        // for a while. It has one action for each of the two hints.
        QTRY_VERIFY(page->HintMenu->isVisible());
        QCOMPARE(page->HintMenu->actions().size(), 2);
        page->HintMenu->close();

        // Without the split there is no expense row to chart.
        page->BtIncomeExpenses->trigger();
        QVERIFY(page->BarHints().empty());
    }

    void drillDownFromOtherRows() {
        open();
        // Makes the row current before sending the double click, as a user's click would do, and
        // sends the signal with that same index.
        const auto openRow = [this](moxel::Node* r) {
            page->TreeView->setCurrentIndex(page->TreeView->nodes().indexOf(*r));
            emit page->TreeView->doubleClicked(page->TreeView->currentIndex());
        };
        openRow(find(406, rent));
        QCOMPARE(opened.back().filters.back(),
                 moxel::FilterItem(rent, moxel::FilterKind::kCategory));
        QCOMPARE(opened.back().section, QString("PNLTransactionsWindow"));
        // The "Other" row of Food: Food itself, without its sub-categories.
        moxel::Node* foodOther = nullptr;
        for (const auto& c : find(406, food)->children)
            if (c->id == 0)
                foodOther = c.get();
        QVERIFY(foodOther);
        // Food starts collapsed, so it is opened first to bring its "Other" row into view.
        page->TreeView->expand(page->TreeView->nodes().indexOf(*find(406, food)));
        openRow(foodOther);
        QCOMPARE(opened.back().filters.back(),
                 moxel::FilterItem(food, moxel::FilterKind::kCategory, 0x0100));
        // Directly under the group: the transactions without a category.
        moxel::Node* groupOther = nullptr;
        for (const auto& c : find(-3, 0)->children)
            if (c->id == 0)
                groupOther = c.get();
        QVERIFY(groupOther);
        openRow(groupOther);
        QCOMPARE(opened.back().filters.back(),
                 moxel::FilterItem(0, moxel::FilterKind::kCategory, 1));
        const size_t count = opened.size();
        page->TreeView->setCurrentIndex(page->TreeView->nodes().indexOf(*find(-6, 0)));
        page->TreeViewChange();
        QVERIFY(!page->BtShowTransactions->isVisible());
        // Called directly, past the button, to show that the total row is refused by the method
        // itself and no request is added.
        page->BtShowTransactionsClick();
        QCOMPARE(opened.size(), count);
    }

    void exportsAndPrint() {
        // A category name that begins with an equals sign, which a spreadsheet would read as a
        // formula. The export is expected to put an apostrophe before it.
        put(5, Day(2024, 3, 9), category("=cmd"));
        open();
        // The answers are laid down before the click because the dialogs are asked for during it.
        // The name has a foreign extension, so ".csv" is appended to it; the No is the answer to
        // the offer to open the folder.
        kit::FileDialog::setNextFileName(home->path("pnl.txt"));
        kit::MessageBox::setNextAnswer(kit::No);
        page->BtExportClick();
        QFile f(home->path("pnl.txt.csv"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Skips the three bytes of the UTF-8 byte order mark, which would otherwise stick to the
        // first header.
        const QString text = QString::fromUtf8(f.readAll().mid(3));
        const QStringList lines = text.split("\r\n");
        QCOMPARE(lines[0], QString("Name;March 2024;%;February 2024;%;January 2024"));
        // Rows below a category carry their parent's name and a colon. The line feed in front
        // ensures that the match is at the start of a line.
        QVERIFY(text.contains("\nFood:Other;"));
        QVERIFY(text.contains("\nFood:Groceries;"));
        QVERIFY(text.contains("\nOther;"));
        QVERIFY(text.contains("\n'=cmd;"));
        // Food's spending went from 100 in January to 190 in February.
        const QString foodLine = *std::find_if(
            lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("Food;"); });
        // Field 4 is the second percentage, February against January: from -100 to -190 is -90 on
        // a base of 100. The search for "Food;" can't hit "Food:Other;".
        QCOMPARE(foodLine.split(';')[4], QString("-90.0%"));
        QVERIFY(ReportExport::OpenedFolders().isEmpty() ||
                ReportExport::OpenedFolders().back() != home->path(""));

        kit::FileDialog::setNextFileName(home->path("pnl-chart.Bmp"));
        kit::MessageBox::setNextAnswer(kit::Yes);
        page->show();
        page->BtExportChartClick();
        // The extension is recognised whatever its letter case, so the chosen name is used as it
        // is and nothing is appended.
        QVERIFY(QFileInfo(home->path("pnl-chart.Bmp")).size() > 0);

        const QString pdf = home->path("pnl.pdf");
        kit::PrintJob::setNextOutputFile(pdf);
        page->Print();
        QVERIFY(QFileInfo(pdf).size() > 0);
    }
};

// The class with Q_OBJECT stands in a source file, so its moc output has to be included below,
// after the class.
QTEST_MAIN(PnLReportFrameTest)
#include "PnLReportFrameTest.moc"
