// The reports page as a user drives it: selections restored and switched, rows opened and found
// again, check marks, sorting and widths, cell texts and colours, the charts and the exports.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QMap>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QStackedBarSeries>

#include "ReportBook.h"
#include "kit/Chart.h"
#include "kit/DrawnMenu.h"
#include "kit/FileDialog.h"
#include "kit/NodeTreeView.h"
#include "kit/PrintJob.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "rows/RowCells.h"
#include "services/IntervalCaption.h"
#include "store/User.h"
#include "ui/common/PageBuild.h"
#include "ui/register/TransactionsForm.h"
#include "ui/reports/ReportExport.h"
#include "ui/reports/ReportPageCells.h"
#include "ui/reports/ReportTransactions.h"
#include "ui/reports/ReportsFrame.h"

namespace {

// Gives the name from the row itself; names() below reads the text of the drawn cell instead.
QString NameOf(const moxel::Node& row) {
    return QString::fromStdString(moxel::RowCells::DisplayName(row));
}

QString Percent(double v) {
    return QString::number(v, 'f', 1);
}

// Setting the index from code doesn't emit activated, which Qt reserves for the user's choice.
// Emitting it by hand makes the page react as to a real selection.
void Select(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

}  // namespace

// Counts the deliveries of a notification it subscribed to.
struct NotificationProbe : QObject {
    int heard = 0;
    // Counts instead of setting a flag, so a second delivery of the same event would be noticed.
    void Heard() { ++heard; }
};

// Each test gets the book of January 2025, then open writes the selections to the settings and
// builds the page from them. Rows are asked for anew after each rebuild, through row() or
// DisplayedRows(), since a rebuild replaces them. What the page would show in a transactions
// window is caught in opened.
class ReportsFrameTest : public QObject, ReportBook {
    Q_OBJECT

    std::unique_ptr<TFrameReports> page;
    std::vector<ReportTransactionsRequest> opened;

    // The page over the book, categories of expenses by default.
    void open(int group = 2, int report = 0, int kind = 0) {
        // The settings must be written before the page is constructed, because that is where it
        // takes its selections from. Here report 0 is the overview, 1 the trend and 2 the cash
        // flow; kind 0 is expenses and 2 is the total.
        auto& ini = AppSettings::GetIniFile();
        AppSettings::WriteInteger(ini, u"ReportsView", u"GroupBy", group);
        AppSettings::WriteInteger(ini, u"ReportsView", u"ReportType", report);
        AppSettings::WriteInteger(ini, u"ReportsView", u"ReportExpenses", kind);
        page = std::make_unique<TFrameReports>(nullptr);
        page->resize(1100, 700);
        page->SetDocument(doc);
        page->ApplyTexts();
        // Setting the document alone leaves the list empty; the filter makes the report.
        page->SetFilter({}, currency);
    }
    // Returns the first displayed row with that name, or null. "Other" is also found by its id 0,
    // and there the total, kind -6, is left out so that it can't be taken for it.
    moxel::Node* row(const QString& name) {
        for (moxel::Node* r : page->DisplayedRows())
            if (NameOf(*r) == name || (name == "Other" && r->id == 0 && r->kind != -6))
                return r;
        return nullptr;
    }
    // Reads the name column as it is drawn, so the order and the texts are those the user sees.
    QStringList names() {
        QStringList list;
        for (moxel::Node* r : page->DisplayedRows())
            list << page->CellOf(*r, TFrameReports::kName).text;
        return list;
    }
    // The click methods act on the current row, so tests call this first. The row must belong to
    // the list now displayed.
    void focus(moxel::Node* r) {
        page->TreeView->setCurrentIndex(page->TreeView->nodes().indexOf(*r));
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() {
        ReportBook::init();
        fillJanuary();
        opened.clear();
        SetReportTransactionsHandler(
            [this](const ReportTransactionsRequest& r) { opened.push_back(r); });
    }
    void cleanup() {
        // A worker may still be making a report for the page, so it has to finish before the page
        // is destroyed. The threshold is put back because one test lowers it for the whole
        // program.
        QVERIFY(kit::Worker::waitForIdle(10000));
        PageBuild::WorkerThreshold = 100'000;
        page.reset();
        SetReportTransactionsHandler({});
        ReportBook::cleanup();
    }

    void storedSelectionsAreClamped() {
        auto& ini = AppSettings::GetIniFile();
        // Each pair is the stored value and the index expected in the kind box: 7 is cut to 3 and
        // -1 raised to 0. The grouping stores one more and is held to 0 through 5, so 7 gives 8
        // and then 5.
        for (const auto& [stored, shown] : {std::pair{7, 3}, {-1, 0}, {3, 3}}) {
            AppSettings::WriteInteger(ini, u"ReportsView", u"ReportExpenses", stored);
            AppSettings::WriteInteger(ini, u"ReportsView", u"GroupBy", stored + 1);
            TFrameReports frame(nullptr);
            frame.SetDocument(doc);
            QCOMPARE(frame.CBType->currentIndex(), shown);
            // Moves the box without activating it. ApplyTexts must then put back the page's own
            // selection and not keep what the box happens to show.
            frame.CBType->setCurrentIndex(1);
            frame.ApplyTexts();
            QCOMPARE(frame.CBType->currentIndex(), shown);
            QCOMPARE(frame.CBGroup->currentIndex(), std::clamp(stored + 1, 0, 5));
        }
    }

    void switchingToCashFlowHidesAndMovesButtons() {
        open(2, 1);
        // isVisible is true only when the window itself is shown, so the page has to be on the
        // screen for the checks below.
        page->show();
        QVERIFY(page->BtArea->isEnabled());
        page->BtArea->click();
        page->BtPrice->click();
        QVERIFY(page->BtArea->isChecked() && page->BtPrice->isChecked());
        // Cash flow has neither areas nor prices. Both buttons are checked at this point, so the
        // page must also move the choice back to lines and amounts, or a disabled option would
        // stay in force.
        Select(page->CBReport, 2);
        QVERIFY(!page->CBType->isVisible());
        QVERIFY(!page->CBGroup->isVisible());
        QVERIFY(!page->BtArea->isEnabled());
        QVERIFY(!page->BtPrice->isEnabled());
        QVERIFY(page->BtPieLine->isChecked());
        QVERIFY(page->BtAmount->isChecked());
        QVERIFY(page->TBInterval->isVisible());
        Select(page->CBReport, 0);
        QVERIFY(!page->TBInterval->isVisible());
    }

    void previousColumnsNameThePreviousInterval() {
        open();
        const auto& columns = page->TreeView->columns();
        // Tags 2 and 3 are the amount and quantity of the previous interval, 403 the current
        // amount. The book stands at January 2025, so the one before is December 2024.
        QCOMPARE(columns.at(columns.logicalOf(2)).caption, QString("Amount (December 2024)"));
        QCOMPARE(columns.at(columns.logicalOf(3)).caption, QString("Quantity (December 2024)"));
        QCOMPARE(columns.at(columns.logicalOf(403)).caption, QString("Amount"));
    }

    void aCategoryOpensAndIsFoundAgain() {
        open();
        // Lives through all the reloads of this test and checks the model's signals at each of
        // them.
        QAbstractItemModelTester tester(&page->TreeView->nodes(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The local variable hides the member of the same name, so the category's id is written
        // this->food below.
        moxel::Node* food = row("Food");
        QVERIFY(food);
        QVERIFY(page->CellOf(*food, TFrameReports::kName).chevron);
        focus(food);
        page->TreeViewDblClick();
        QCOMPARE(page->CurrentRow()->id, this->food);
        QVERIFY(page->BtUp->isVisibleTo(page.get()));
        QCOMPARE(page->BtUp->text(), QString("Food"));
        QCOMPARE(names().size(), 2);  // groceries and what Food holds itself
        QVERIFY(names().contains("Groceries") && names().contains("Other"));

        // Other conditions from the host: the same category is shown again.
        page->SetFilter({moxel::FilterItem(wallet, moxel::FilterKind::kAccount)}, currency);
        QCOMPARE(page->CurrentRow()->id, this->food);
        // Conditions that leave it nothing below: the root.
        page->SetFilter({moxel::FilterItem(rent, moxel::FilterKind::kCategory)}, currency);
        // A filter on Rent leaves Food without rows, and staying there would show an empty list
        // with no hint why.
        QVERIFY(page->CurrentRow()->id == 0 && !page->BtUp->isVisibleTo(page.get()));

        page->SetFilter({}, currency);
        focus(row("Food"));
        page->TreeViewDblClick();
        page->BtUpClick();
        QCOMPARE(page->CurrentRow()->kind, 0);
        QVERIFY(!page->BtUp->isVisibleTo(page.get()));
        page->BtUpClick();  // at the root: nothing
        QCOMPARE(page->CurrentRow()->kind, 0);

        // A change of the grouping returns to the root.
        focus(row("Food"));
        page->TreeViewDblClick();
        // The index is the one already selected, as open uses 2. The activation alone sends the
        // page back to the root.
        Select(page->CBGroup, 2);
        QCOMPARE(page->CurrentRow()->kind, 0);
    }

    void replacingTheBookEmptiesTheListAtOnce() {
        open();
        QVERIFY(page->TreeView->nodes().rowCount() > 0);
        // Even the same document counts as a replacement: the rows are dropped at once and don't
        // wait for the next filter.
        page->SetDocument(doc);
        QCOMPARE(page->TreeView->nodes().rowCount(), 0);
        QVERIFY(page->DisplayedRows().empty());
        page->SetFilter({}, currency);
        QVERIFY(page->TreeView->nodes().rowCount() > 0);
    }

    // On a large book the report is made on a worker: the page is busy meanwhile and then shows
    // the rows a reload on the window's thread shows; a book replaced meanwhile drops it.
    void aLargeBookMakesTheReportOnAWorker() {
        open();
        // Taken from a report made on the window's thread, as the measure for the one made by the
        // worker.
        const QStringList expected = names();
        QVERIFY(!expected.isEmpty());
        // With a threshold of 0 even this small book counts as large.
        PageBuild::WorkerThreshold = 0;
        page->SetDocument(doc);
        page->SetFilter({}, currency);
        QCOMPARE(page->cursor().shape(), Qt::BusyCursor);
        // The rows can't arrive before the event loop runs again, so the list is still empty here
        // whatever the worker's speed.
        QVERIFY(page->DisplayedRows().empty());  // not yet
        // Runs the event loop until the result has been taken over and the cursor is back to
        // normal.
        QTRY_VERIFY(page->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(names(), expected);

        page->SetFilter({}, currency);
        // Replaces the document while the report is under way. The page must stop being busy and
        // stay empty, so the late result is not shown.
        page->SetDocument(doc);
        QTRY_VERIFY(page->cursor().shape() != Qt::BusyCursor);
        QVERIFY(page->DisplayedRows().empty());
    }

    void checkStatesSurviveRebuilds() {
        open();
        moxel::Node* rentRow = row("Rent");
        auto& model = page->TreeView->nodes();
        // Goes through the model's check state role, the way a click on the check box does.
        QVERIFY(model.setData(model.indexOf(*rentRow), Qt::Unchecked, Qt::CheckStateRole));
        page->SetFilter({}, currency);
        rentRow = row("Rent");
        QCOMPARE(model.data(model.indexOf(*rentRow), Qt::CheckStateRole).toInt(),
                 static_cast<int>(Qt::Unchecked));
        const auto drawn = page->DrawnRows();
        // An unchecked row stays in the list but is left out of the rows given to the chart.
        QVERIFY(std::find(drawn.begin(), drawn.end(), rentRow) == drawn.end());
        // Checks the row again and reloads, since a state that can only be remembered as unchecked
        // would pass the first half.
        QVERIFY(model.setData(model.indexOf(*rentRow), Qt::Checked, Qt::CheckStateRole));
        page->SetFilter({}, currency);
        QCOMPARE(model.data(model.indexOf(*row("Rent")), Qt::CheckStateRole).toInt(),
                 static_cast<int>(Qt::Checked));
    }

    void checkAllWithAndWithoutASelection() {
        open();
        const auto rows = page->DisplayedRows();  // food, rent, other, total
        QVERIFY(rows.size() >= 4);
        auto* selection = page->TreeView->selectionModel();
        auto& model = page->TreeView->nodes();
        // Selects two rows, so the button must act on these alone and leave "Other" checked.
        selection->select(model.indexOf(*row("Food")),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(model.indexOf(*row("Rent")),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        page->BtUncheckAll->click();
        QVERIFY(row("Food")->unchecked && row("Rent")->unchecked);
        QVERIFY(!row("Other")->unchecked);
        selection->clearSelection();
        page->BtUncheckAll->click();
        // Without a selection the button reaches each displayed row, the total included. QCOMPARE
        // wants equal types, hence the uint8_t.
        for (moxel::Node* r : page->DisplayedRows()) QCOMPARE(r->unchecked, uint8_t{1});
        QVERIFY(page->DrawnRows().empty());
        page->BtCheckAll->click();
        // The total is checked too but isn't drawn, as it would repeat the sum of the others.
        QCOMPARE(page->DrawnRows().size(), rows.size() - 1);  // all but the total
    }

    void sortAndWidthsAreStored() {
        open();
        auto& ini = AppSettings::GetIniFile();
        QHeaderView* header = page->TreeView->header();
        // By amount, descending at first: rent, food, other; the total keeps its place.
        QCOMPARE(names().mid(0, 3), QStringList({"Rent", "Food", "Other"}));
        QCOMPARE(names().back(), QString("Total"));
        // The first click on the name column also sorts descending, so Rent still leads by its
        // letter. The total stays last under either column.
        emit header->sectionClicked(page->TreeView->columns().logicalOf(9));
        QCOMPARE(AppSettings::ReadInteger(ini, u"ReportsView", u"SortColumn", 0), 9);
        QCOMPARE(AppSettings::ReadInteger(ini, u"ReportsView", u"SortAscending", 1), 0);
        QCOMPARE(names().front(), QString("Rent"));
        QCOMPARE(names().back(), QString("Total"));
        // The colours follow the new order.
        QCOMPARE(page->RowColor(*row("Rent")), TColor{0xC78D05});
        // Here the width is stored under the column's own tag, 403.
        header->resizeSection(page->TreeView->columns().logicalOf(403), 181);
        QCOMPARE(AppSettings::ReadInteger(ini, u"ReportsView", u"ColumnWidth_403", 0), 181);
        page.reset();
        open();
        QCOMPARE(page->TreeView->sortTag(), 9);
        // The header known so far went with the destroyed page. The assignment inside the
        // comparison gives the pointer its new value before the next line uses it.
        QCOMPARE(header = page->TreeView->header(), page->TreeView->header());
        QCOMPARE(header->sectionSize(page->TreeView->columns().logicalOf(403)), 181);
    }

    void colourMarks_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("position");
        QTest::addColumn<uint>("colour");
        // Positions count from 0: the first twelve, 0 to 11, take a fixed colour. From position 12
        // on the id decides, and id 0 is grey at whatever position.
        QTest::newRow("first") << qint64{77} << 0 << uint{0xC78D05};
        QTest::newRow("twelfth") << qint64{77} << 11 << uint{0xB0F8FE};
        QTest::newRow("other") << qint64{0} << 1 << uint{0x888888};
        QTest::newRow("thirteenth") << qint64{77} << 12 << uint{Utils::ChartColor(77)};
    }
    void colourMarks() {
        QFETCH(qint64, id);
        QFETCH(int, position);
        QFETCH(uint, colour);
        QCOMPARE(ReportPage::RowColor(id, position), colour);
    }

    void aThirteenthRowTakesItsIdsColour() {
        // Fourteen descriptions of their own, beside those of the January book, make more rows
        // than there are fixed colours.
        for (int i = 0; i < 14; ++i) put(10 + i, Day(2025, 1, 3), 0, "Shop " + std::to_string(i));
        open(0);
        const auto rows = page->DisplayedRows();
        QVERIFY(rows.size() > 13);
        QCOMPARE(page->RowColor(*rows[0]), TColor{0xC78D05});
        // Index 12 is the thirteenth row, the first one past the fixed colours.
        QCOMPARE(page->RowColor(*rows[12]), Utils::ChartColor(rows[12]->id));
        QVERIFY(page->CellOf(*rows[12], 9).mark);
    }

    void changeCells_data() {
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("previous");
        QTest::addColumn<bool>("expenses");
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("colour");
        // The same rise from 100 to 150 is bad for expenses and good for income, so the colour
        // needs to know the kind while the text doesn't.
        QTest::newRow("expenses up")
            << 150.0 << 100.0 << true << "▲ 50.0%" << uint{Utils::NegativeColor()};
        QTest::newRow("income up")
            << 150.0 << 100.0 << false << "▲ 50.0%" << uint{Utils::PositiveColor()};
        // A previous value of 0 allows no percentage; the infinity sign replaces the number and
        // the arrow follows the sign of the current value.
        QTest::newRow("from zero")
            << 20.0 << 0.0 << false << "▲ ∞%" << uint{Utils::PositiveColor()};
        QTest::newRow("to below zero")
            << -20.0 << 0.0 << false << "▼ ∞%" << uint{Utils::NegativeColor()};
        QTest::newRow("none") << 0.0 << 0.0 << true << "0.0%" << uint{Utils::DimTextColor()};
        // The change is divided by the size of the previous value: from -100 to -50 is +50 on 100,
        // a rise. Dividing by -100 itself would turn the arrow round.
        QTest::newRow("negative previous")
            << -50.0 << -100.0 << false << "▲ 50.0%" << uint{Utils::PositiveColor()};
    }
    void changeCells() {
        QFETCH(double, current);
        QFETCH(double, previous);
        QFETCH(bool, expenses);
        QFETCH(QString, text);
        QFETCH(uint, colour);
        const auto change = ReportPage::PreviousChange(current, previous, Percent);
        QCOMPARE(change.text, text);
        // The colour is derived from the direction that PreviousChange returns, so text and colour
        // can't disagree on it.
        QCOMPARE(ReportPage::ChangeColor(change.direction, {false, expenses, 406}), colour);
    }

    void cellsOfTheList() {
        open();
        moxel::Node* rentRow = row("Rent");
        const auto previous = page->CellOf(*rentRow, 2);
        QVERIFY(previous.text.contains("200"));
        // Rent went from 200 in December to 300 in January, which is 100 on 200. More spending
        // takes the negative colour.
        QCOMPARE(previous.change, QString("▲ 50.0%"));
        QCOMPARE(previous.changeColor, Utils::NegativeColor());
        QCOMPARE(page->CellOf(*rentRow, 410).text, QString("63.8%"));  // 300 of 470
        moxel::Node* total = row("Total");
        const auto name = page->CellOf(*total, 9);
        QVERIFY(name.band && !name.mark);
        // The total has no share, as it would be 100% each time.
        QVERIFY(page->CellOf(*total, 410).text.isEmpty());
        QCOMPARE(page->CellOf(*row("Other"), 9).markColor, TColor{0x888888});
        // Kind Total: no share and no price.
        Select(page->CBType, 2);
        QVERIFY(page->CellOf(*page->DisplayedRows().front(), 410).text.isEmpty());
        QVERIFY(page->CellOf(*page->DisplayedRows().front(), 404).text.isEmpty());
        // The list paints without asking the books.
        QImage image(page->size(), QImage::Format_ARGB32);
        // Runs the painting of the list and its cells into an image; nothing checks the picture.
        page->render(&image);
    }

    // Descriptions equal but for letter case are one row, plain ASCII and accented alike.
    void descriptionsDifferingInCaseAreOneRow() {
        put(5, Day(2025, 1, 3), 0, "Coffee");
        put(7, Day(2025, 1, 4), 0, "COFFEE");
        put(11, Day(2025, 1, 5), 0, "\xC3\x89t\xC3\xA9");  // Été
        put(13, Day(2025, 1, 6), 0, "\xC3\xA9t\xC3\xA9");  // été
        put(17, Day(2025, 1, 7), 0, "Coffee beans");
        open(0);
        // Keyed by the folded name, because either spelling may be the one the merged row shows.
        QMap<QString, double> amounts;
        for (moxel::Node* r : page->DisplayedRows()) {
            // The total would add the whole sum under a name of its own, so it is left out.
            if (r->kind != -6)
                amounts[NameOf(*r).toCaseFolded()] += r->numberCells[403];
        }
        // 5 and 7 make 12, and the accented pair 11 and 13 make 24. Two separate rows would add up
        // to the same here, which is why the rows are counted at the end.
        QCOMPARE(amounts.value("coffee"), 12.0);
        QCOMPARE(amounts.value(QString::fromUtf8("\xC3\xA9t\xC3\xA9")), 24.0);
        QCOMPARE(amounts.value("coffee beans"), 17.0);
        QStringList shown = names();
        // If the two spellings had stayed apart, the filter would find three rows.
        QCOMPARE(shown.filter("coffee", Qt::CaseInsensitive).size(), 2);  // coffee, coffee beans
    }

    // The page's fold is Qt's case fold, whatever the text: every ASCII byte, texts across the
    // eight-byte steps of the quick path, other letters anywhere in them, broken UTF-8.
    void foldedTextIsTheCaseFold() {
        // The lengths sit around the step of eight: exactly 8 bytes, 9, and 30. After seven or
        // fifteen plain letters the two-byte letter lies across the edge of a step. Some literals
        // are split in two because a following E or e would be read as one more hex digit of the
        // escape.
        std::vector<std::string> texts = {"",
                                          "A",
                                          "Coffee",
                                          "COFFEE BEANS",
                                          "Rent 2025 @[`{~ AZaz",
                                          "ABCDEFGH",
                                          "ABCDEFGHI",
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
                                          "\xC3\x89t\xC3\xA9",
                                          "Stra\xC3\x9F" "e",
                                          "ABCDEFG\xC3\x89",
                                          "ABCDEFGH\xC3\x89TAGE",
                                          "ABCDEFGHIJKLMNO\xC3\x89",
                                          "\xE2\x84\xAA" "ELVIN",  // the Kelvin sign folds to k
                                          "\xC4\xB0stanbul",
                                          "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91",
                                          "ABCDEFGHIJ\xFF",
                                          "\xFF\xFE"};
        std::string every;
        // Starts at 1 and so leaves out the zero byte; the other 127 ASCII characters go through
        // in one text.
        for (int c = 1; c < 0x80; ++c) every += static_cast<char>(c);
        texts.push_back(every);
        for (const std::string& text : texts) {
            // The expected value comes from Qt itself. The length is passed along, and fromUtf8
            // turns broken bytes into replacement characters, so FoldedText has to do the same.
            const std::string folded =
                QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                    .toCaseFolded()
                    .toStdString();
            QCOMPARE(TFrameReports::FoldedText(text), folded);
        }
    }

    void overviewChartsShowCheckedRowsOnly() {
        open();
        auto& model = page->TreeView->nodes();
        model.setData(model.indexOf(*row("Rent")), Qt::Unchecked, Qt::CheckStateRole);
        auto* pie = qobject_cast<QPieSeries*>(page->Chart1->chart()->series().value(0));
        QVERIFY(pie);
        // Three rows can be drawn, rent, food and the one without a category; without rent two
        // slices remain.
        QCOMPARE(pie->count(), 2);  // food and other
        page->BtBars->click();
        auto* bars = qobject_cast<QStackedBarSeries*>(page->Chart1->chart()->series().value(0));
        QVERIFY(bars);
        QCOMPARE(bars->count(), 2);
        // The first bar is the first checked row: food, which opens.
        QCOMPARE(page->DrawnRows().front()->id, food);
        // The position counts the drawn rows, not the displayed ones. Position 0 is therefore
        // Food, although the unchecked Rent stands first in the list.
        emit page->Chart1->pointDoubleClicked(0, 0);
        QCOMPARE(page->CurrentRow()->id, food);
    }

    void periodPointsAndLabels() {
        // By weeks, the first point is the start of the interval, Wednesday 1 January, and the
        // others are the Mondays 6, 13, 20 and 27.
        const auto points = ReportPage::PeriodPoints(Day(2025, 1, 1), Day(2025, 1, 31), 1, 0);
        QCOMPARE(points.size(), size_t{5});
        const int days[] = {1, 6, 13, 20, 27};
        for (size_t i = 0; i < 5; ++i) QCOMPARE(points[i].day, Day(2025, 1, days[i]));
        // The label names the whole week around the day, from Monday 30 December to Sunday 5
        // January, even though the point itself starts at 1 January.
        QCOMPARE(ReportPage::PeriodLabel(1, points[0].day, 0),
                 Utils::FormatInterval(moxel::DayTime(Day(2024, 12, 30), 0),
                                       moxel::DayTime(Day(2025, 1, 5), 0)));
        QCOMPARE(ReportPage::PeriodLabel(3, Day(2025, 5, 3), 0), QString("Q2 2025"));
        QCOMPARE(ReportPage::PeriodLabel(4, Day(2025, 5, 3), 0), QString("2025"));
        QCOMPARE(ReportPage::PeriodLabel(2, Day(2025, 5, 3), 0), QString("May 2025"));
    }

    void trendMarkersOnlyBelowNinetyPoints() {
        // One interval lies above ninety days and one below it. On longer lines the markers would
        // run into each other.
        for (const auto& [days, markers] : {std::pair{120, false}, {60, true}}) {
            // The last day belongs to the interval, hence the - 1: 120 days give 120 points.
            doc->interval.setDays(Day(2025, 1, 1), Day(2025, 1, 1) + days - 1);
            open(2, 1);
            page->BtDay->click();
            const auto series = page->Chart1->chart()->series();
            QVERIFY(!series.isEmpty());
            for (auto* s : series) {
                auto* line = qobject_cast<QLineSeries*>(s);
                QVERIFY(line);
                QCOMPARE(line->count(), days);
                QCOMPARE(line->pointsVisible(), markers);
            }
            // The page is dropped before the next round changes the interval and opens a new one.
            page.reset();
        }
    }

    void stackedAreas() {
        open(2, 1);
        page->BtArea->click();
        const auto series = page->Chart1->chart()->series();
        // There is one area for each checked row, without the total.
        QCOMPARE(series.size(), static_cast<qsizetype>(page->DrawnRows().size()));
        for (auto* s : series) QVERIFY(qobject_cast<QAreaSeries*>(s));
        // Each upper edge lies on the one before.
        auto* first = qobject_cast<QAreaSeries*>(series[0]);
        auto* second = qobject_cast<QAreaSeries*>(series[1]);
        // Compares the edges at the second point: the lower edge of the second area must be the
        // upper edge of the first, or the areas would overlap or leave gaps.
        QCOMPARE(second->lowerSeries()->at(1).y(), first->upperSeries()->at(1).y());
    }

    void hintMenuWithAndWithoutTotal() {
        open(2, 1);
        page->BtDay->click();
        // The arguments are the series and the point; point 1 by days is the second day of
        // January. The food expense of 100 is the only one on it, so the total is 100 too.
        page->Chart1ClickSeries(0, 1);  // 2 January: food 100
        auto lines = page->HintLines();
        QCOMPARE(lines.front().caption, page->PeriodLabel(0, Day(2025, 1, 2)));
        QCOMPARE(lines.back().caption, QString("Total"));
        QVERIFY(lines.back().value.contains("100"));
        // The hint lines are ready at once, but the menu may need the event loop before it is
        // visible, so this check is repeated.
        QTRY_VERIFY(page->HintMenu->isVisible());
        page->HintMenu->close();
        Select(page->CBReport, 2);
        page->Chart1ClickSeries(0, 0);
        lines = page->HintLines();
        QVERIFY(!lines.empty());
        // In the cash flow the lines aren't followed by a sum.
        QVERIFY(lines.back().caption != "Total");
        page->HintMenu->close();
        // Overview: no menu.
        Select(page->CBReport, 0);
        page->Chart1ClickSeries(0, 0);
        // The lines of the previous click must be gone as well, or an old hint would be left over.
        QVERIFY(page->HintLines().empty());
    }

    void csvWithHiddenNameAndKindTotal() {
        open(2, 0, 2);
        // The export follows the visible columns: without the name, the header begins with the
        // share column.
        page->TreeView->setColumnVisible(9, false);
        const QString file = home->path("report.txt");
        kit::FileDialog::setNextFileName(file);
        // Yes lets the page open the folder of the file. The test reads the folder's path from
        // OpenedFolders at the end.
        kit::MessageBox::setNextAnswer(kit::Yes);
        page->BtExportClick();
        QFile f(file + ".csv");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // The three bytes skipped are the byte order mark checked above. Splitting at the line
        // feed leaves the carriage return at the end of each line, which the check on the header
        // line uses.
        const QList<QByteArray> lines = bytes.mid(3).split('\n');
        QVERIFY(lines[0].startsWith("%;Amount;"));
        QVERIFY(lines[0].endsWith("\r"));
        // The share is empty for the kind Total, so each row starts with the separator. The loop
        // stops before the last piece, the empty rest after the final line end.
        for (int i = 1; i < lines.size() - 1; ++i) QVERIFY(lines[i].startsWith(";"));  // no share
        QCOMPARE(ReportExport::OpenedFolders().back(), QFileInfo(file).absolutePath());
    }

    void csvKeepsFormulasFromRunning() {
        put(5, Day(2025, 1, 4), 0, "=HYPERLINK(\"x\")");
        open(0);
        // The extension in capitals is accepted, so no second one is appended and the file is read
        // back under this name.
        const QString file = home->path("report.CSV");
        kit::FileDialog::setNextFileName(file);
        kit::MessageBox::setNextAnswer(kit::No);
        page->BtExportClick();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The apostrophe makes a spreadsheet take the cell as text. As the text holds quotation
        // marks, the field is put in quotes and each inner mark is doubled.
        QVERIFY(bytes.contains("\"'=HYPERLINK(\"\"x\"\")\""));
        QVERIFY(!bytes.contains("\n=HYPERLINK"));
    }

    void transactionsBehindRows() {
        open();
        focus(row("Food"));
        page->TreeViewDblClick();
        focus(row("Other"));
        // This "Other" lies inside Food and asks for Food without its sub-categories; the one at
        // the root, opened below, asks for transactions without any category.
        page->BtShowTransactionsClick();
        QCOMPARE(opened.size(), size_t{1});
        QCOMPARE(opened[0].filters.back(),
                 moxel::FilterItem(food, moxel::FilterKind::kCategory, 0x0100));
        QCOMPARE(opened[0].section, QString("ReportsTransactionsWindow"));
        page->BtUpClick();
        focus(row("Other"));
        page->TreeViewDblClick();  // no rows below: the transactions
        QCOMPARE(opened.back().filters.back(),
                 moxel::FilterItem(0, moxel::FilterKind::kCategory, 1));
        // Totals have no transactions of their own.
        focus(row("Total"));
        page->TreeViewChange();
        QVERIFY(!page->BtShowTransactions->isVisible());
        // Called directly to show that the method itself refuses the total: the number of requests
        // stays at 2.
        page->BtShowTransactionsClick();
        QCOMPARE(opened.size(), size_t{2});

        // Accounts: the host's account conditions give way to the row's account.
        page.reset();
        open(1);
        page->SetFilter({moxel::FilterItem(wallet, moxel::FilterKind::kAccount),
                         moxel::FilterItem(rent, moxel::FilterKind::kCategory)},
                        currency);
        focus(row("Wallet"));
        page->BtShowTransactionsClick();
        // The wallet is first among the host's conditions but last here: account conditions are
        // taken out and the row's own is appended, while the one on Rent is kept.
        QCOMPARE(opened.back().filters,
                 moxel::FilterList({moxel::FilterItem(rent, moxel::FilterKind::kCategory),
                                    moxel::FilterItem(wallet, moxel::FilterKind::kAccount)}));
    }

    void theTransactionsWindowOpensOverTheRow() {
        // Without a handler the page opens its real transactions window, which the modal handler
        // below then meets.
        SetReportTransactionsHandler({});
        open();
        focus(row("Food"));
        QString caption;
        // Starts at -1, so the last check fails as well if the window never came up.
        int listed = -1;
        // Must be set before the click, because the click returns only after the window has
        // closed. The locals are captured by reference and are filled by then.
        kit::setNextModalHandler([&](QDialog& dialog) {
            auto* window = qobject_cast<TFormTransactions*>(&dialog);
            if (!window) return 0;
            caption = window->windowTitle();
            listed = static_cast<int>(window->Rows()->children.size());
            return 0;
        });
        page->BtShowTransactionsClick();
        QCOMPARE(caption, QString("Food"));
        QVERIFY(listed > 0);
    }

    void legendPanelSides() {
        open();
        auto& ini = AppSettings::GetIniFile();
        page->BtSwitchLegendPanel->click();
        QCOMPARE(page->LegendSplitter->orientation(), Qt::Horizontal);
        QCOMPARE(AppSettings::ReadInteger(ini, u"ReportsView", u"PanelPosition", 0), 1);
        page.reset();
        // The new page has to take the side from the settings, as nothing else is left of the
        // first one.
        open();
        QCOMPARE(page->LegendSplitter->orientation(), Qt::Horizontal);
    }

    void printsToPdf() {
        open();
        const QString pdf = home->path("report.pdf");
        // Sends the next print job to a file and so needs no printer; the test asks only that
        // something was written.
        kit::PrintJob::setNextOutputFile(pdf);
        page->Print();
        QVERIFY(QFileInfo(pdf).size() > 0);
    }

    void chartExportAppendsBmp() {
        open();
        page->show();
        // A name without an extension: ".bmp" must be added, and the file is looked for under that
        // name.
        kit::FileDialog::setNextFileName(home->path("chart"));
        kit::MessageBox::setNextAnswer(kit::No);
        page->BtExportChartClick();
        QVERIFY(QFileInfo(home->path("chart.bmp")).size() > 0);
    }

    // A switch of the appearance after the page ended reaches the subscriber listed after it,
    // and no part of the page is left to hear it (a call into the gone page is what the
    // sanitizers' run of this test sees).
    void noNotificationAfterTheEnd() {
        open();
        NotificationProbe probe;
        // Subscribed after the page was made, so the probe comes later in the list than the page's
        // own entries and is reached only if the delivery gets past them.
        TNotificationCenter::Instance().Subscribe(NotificationId::AppearanceChanged, &probe,
                                                  &NotificationProbe::Heard);
        page.reset();
        TNotificationCenter::Instance().SendEvent(NotificationId::AppearanceChanged);
        // The delivery may wait for the event loop, so the count is polled. It must come to
        // exactly one.
        QTRY_COMPARE(probe.heard, 1);
        // Looks through the widgets still alive in the program, so a page kept by something other
        // than the test would be found too.
        for (QWidget* widget : QApplication::allWidgets())
            QVERIFY(!qobject_cast<TFrameReports*>(widget));
    }
};

QTEST_MAIN(ReportsFrameTest)
#include "ReportsFrameTest.moc"
