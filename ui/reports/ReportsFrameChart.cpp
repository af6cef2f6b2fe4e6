// The reports page's chart, hint menu, legend panel, cells and exports.

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QSplitter>
#include <QToolButton>
#include <cmath>

#include "kit/Chart.h"
#include "kit/Drawing.h"
#include "kit/DrawnMenu.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/Theme.h"
#include "reports/Reports.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/reports/ReportExport.h"
#include "ui/reports/ReportsFrame.h"

#include <algorithm>

namespace {

// Every setting this page reads or writes here goes under this ini section. Renaming it, or one of
// the keys below, makes stored choices fall back to their defaults.
const QString kSection = QStringLiteral("ReportsView");
const QString kContext = QStringLiteral("Reports");

int ReadInt(const QString& key, int def) {
    return AppSettings::ReadInteger(AppSettings::GetIniFile(), kSection, key, def);
}

QColor Q(TColor color, const QWidget& widget) {
    return kit::toQColor(color, widget.palette());
}

// A row's number cell as drawn, charted and exported: a missing one reads 0. Reading adds no
// cell, so the rows stay as the report built them (and sort as a fresh page's do).
double Cell(const moxel::Node& row, int tag) {
    const double* value = row.numberCells.get(tag);
    return value ? *value : 0.0;
}

}  // namespace

// --- values and cells -------------------------------------------------------------------------

QString TFrameReports::Money(double value) const {
    // Without a document there is no currency or number format to ask for, so the value falls back
    // to plain text with two decimals: 12.5 gives "12.50".
    return document ? document->FormatMoney(value, currencyId, moxel::Currencies::Symbol::kShown)
                    : QString::number(value, 'f', 2);
}

QString TFrameReports::Quantity(double value) const {
    return document ? document->FormatNumber(value, 0, 4) : QString::number(value);
}

// Takes a number already scaled to hundred and adds no sign. Callers multiply a share by 100 first
// and append '%' themselves.
QString TFrameReports::Percent(double value) const {
    return document ? document->FormatNumber(value, 1, 1) : QString::number(value, 'f', 1);
}

// Decides what a cell shows, while DrawCell only paints the result. An empty text means a blank
// cell. BtExportClick makes its own choice of blank fields, so a change to these rules usually has
// to be made there as well.
TFrameReports::CellLook TFrameReports::CellOf(moxel::Node& row, int tag) const {
    CellLook look;
    look.color = Utils::TextColor();
    look.band = row.kind == moxel::ReportRow::kTotal;
    const bool cashFlow = CBReport->currentIndex() == kCashFlow;
    const bool totalOrCashFlowKind = KindIndex() == kTotal || KindIndex() == kCashFlowKind;
    // Prices and shares stay blank in the cash flow report and for the two kinds tested here. The
    // early return leaves a look with colour and band but no text.
    if ((tag == kPrevPrice || tag == kPrice || tag == kShare) && (totalOrCashFlowKind || cashFlow))
        return look;
    switch (tag) {
        case kName:
            // A total row gets its name alone: no colour mark, no chevron, and no "Other" even if
            // its id is 0.
            if (look.band) {
                look.text = QString::fromStdString(moxel::RowCells::DisplayName(row));
                break;
            }
            look.mark = true;
            look.markColor = RowColor(row);
            look.chevron = !row.visibleChildren.empty();
            look.text = row.id != 0 ? QString::fromStdString(moxel::RowCells::DisplayName(row))
                                    : Localization::Translate(kContext, 21006, "Other");
            break;
        case kQuantity:
            look.text = Quantity(Cell(row, kQuantity));
            break;
        case kAmount:
        case kPrice:
            look.text = Money(Cell(row, tag));
            break;
        case kShare:
            // A share is shown only for expense or income rows, never on the total row. Shares are
            // stored as fractions, so 0.256 becomes 25.6 before the sign is added.
            if (look.band || (KindIndex() != kExpenses && KindIndex() != kIncome))
                break;
            look.text = Percent(Cell(row, kShare) * 100) + u'%';
            break;
        case kPrevAmount:
        case kPrevQuantity:
        case kPrevPrice: {
            // Each previous column is compared with its own current column, so the change beside a
            // previous price comes from the two prices and not from the amounts.
            const int currentTag = tag == kPrevAmount     ? kAmount
                                   : tag == kPrevQuantity ? kQuantity
                                                          : kPrice;
            const double previous = Cell(row, tag);
            const double current = Cell(row, currentTag);
            look.text = tag == kPrevQuantity ? Quantity(previous) : Money(previous);
            const auto change = ReportPage::PreviousChange(current, previous,
                                                           [this](double v) { return Percent(v); });
            look.change = change.text;
            // The direction of a change does not settle its colour alone. The report, whether the
            // kind is expenses, and the kind of row are passed along with it.
            look.changeColor = ReportPage::ChangeColor(
                change.direction, {cashFlow, KindIndex() == kExpenses, row.kind});
            break;
        }
        default:
            break;
    }
    return look;
}

void TFrameReports::DrawBand(QPainter& painter, QRect rect, moxel::Node& row) {
    if (row.kind != moxel::ReportRow::kTotal)
        return;
    // The fill starts at x = 0 instead of the left edge of the rectangle and runs a little past
    // its right edge, so the band also covers the space beside the cell.
    painter.fillRect(QRect(0, rect.top(), rect.right() + 10, rect.height()),
                     Q(Utils::PanelColor(), *this));
}

// Paints from the outside in: the mark takes room at the left, the chevron at the right, the
// change at the left again, and the text gets what remains of the rectangle. Each part must shrink
// the rectangle before the next is drawn, or they would overlap.
void TFrameReports::DrawCell(kit::CellPaint& cell) {
    const CellLook look = CellOf(cell.row, cell.tag);
    QPainter& p = cell.p;
    const QColor text =
        cell.selected ? palette().color(QPalette::HighlightedText) : Q(look.color, *this);
    QRect rect = cell.text;
    if (look.mark) {
        // The mark scales with the row. With a height of 25, d is 5: the mark begins 5 pixels
        // below the top, its right edge lies 15 pixels from the left, and the text starts at 20,
        // which leaves a gap of about one d.
        const int h = cell.cell.height(), d = h / 5;
        p.setPen(Q(look.markColor, *this));
        p.setBrush(Q(look.markColor, *this));
        p.drawRoundedRect(QRect(QPoint(rect.left(), cell.cell.top() + d),
                                QPoint(rect.left() + h - 2 * d, cell.cell.bottom() - d)),
                          d, d);
        // Without this reset, later shapes drawn with the same painter would be filled with the
        // mark's colour.
        p.setBrush(Qt::NoBrush);
        rect.setLeft(rect.left() + h - d);
    }
    if (look.chevron) {
        const int size = 18;
        TFormResources::Image("chevron-right")
            .paint(&p,
                   QRect(rect.right() - size, rect.top() + (rect.height() - size) / 2, size, size));
        // The text loses the width of the chevron, so a long name does not run under it.
        rect.setRight(rect.right() - size);
    }
    const bool right = cell.tag != kName;
    if (!look.change.isEmpty()) {
        // 70 pixels, or what the change takes in a larger font.
        const int room = std::max(70, p.fontMetrics().horizontalAdvance(look.change) + 12);
        // On a selected row the change gives up its own colour for the highlighted text colour, as
        // the main text does.
        p.setPen(cell.selected ? text : Q(look.changeColor, *this));
        Utils::DrawImageText(p, QRect(rect.left(), rect.top(), room, rect.height()), look.change,
                             kit::TextAlignment::kRight, nullptr, QString());
        rect.setLeft(rect.left() + room);
    }
    // The mark and the change have left their own colours in the pen, so the text colour is set
    // only now.
    p.setPen(text);
    Utils::DrawImageText(p, rect, look.text,
                         right ? kit::TextAlignment::kRight : kit::TextAlignment::kLeft, nullptr,
                         QString());
}

// --- chart -----------------------------------------------------------------------------------

double TFrameReports::ChartValue(double amount, double quantity) const {
    // The two buttons choose which figure is charted, with the amount as the fallback. A price is
    // derived and loses its sign: an amount of -30 over a quantity of 4 gives 7.5. A quantity of
    // zero or less gives 0, which also avoids the division by zero.
    if (BtQuantity->isChecked())
        return quantity;
    if (BtPrice->isChecked())
        return quantity > 0 ? std::abs(amount / quantity) : 0;
    return amount;
}

QString TFrameReports::ChartValueText(double value) const {
    // Prices and amounts are both money, so only the quantity needs a format of its own.
    return BtQuantity->isChecked() ? Quantity(value) : Money(value);
}

QString TFrameReports::PeriodLabel(int periodKind, int32_t day) const {
    const int firstDay = document ? moxel::Reports::firstDayOfWeekOf(*document->storage) : 0;
    return ReportPage::PeriodLabel(periodKind, day, firstDay);
}

void TFrameReports::UpdateChartClick() {
    // The kind of figure is stored once for all reports, while the chart type below has one key
    // for each report, its index being part of the key. The numbers are what lies in the settings
    // file, so giving them another order would change the meaning of stored choices.
    AppSettings::WriteInteger(AppSettings::GetIniFile(), kSection, u"ReportAmountType",
                              BtQuantity->isChecked() ? 1
                              : BtPrice->isChecked()  ? 2
                                                      : 0);
    AppSettings::WriteInteger(AppSettings::GetIniFile(), kSection,
                              QStringLiteral("ChartType%1").arg(ReportIndex()),
                              BtPieLine->isChecked() ? 0
                              : BtBars->isChecked()  ? 1
                                                     : 2);
    UpdateChart();
}

// Rebuilds the chart from nothing. The three lists are cleared together with it because the click
// handlers look up their entries by the chart's point numbers; one left over from the previous
// chart would answer with the wrong row or period. chartRows holds plain pointers to the rows, so
// the chart has to be rebuilt whenever those rows are replaced.
void TFrameReports::UpdateChart() {
    Chart1->reset(Q(Utils::WindowColor(), *this), Q(Utils::TextColor(), *this));
    lineSeries.clear();
    pointLabels.clear();
    chartRows.clear();
    if (ReportIndex() == kOverview)
        UpdateOverviewChart();
    else
        UpdatePeriodChart();
    Chart1->show();
}

void TFrameReports::UpdateOverviewChart() {
    std::vector<kit::ChartPoint> points;
    double sum = 0;
    // A pie of thousands of slices draws for seconds and shows nothing more than the first few
    // hundred: the chart takes the first rows of the list's order.
    constexpr size_t kMostSlices = 250;
    // points and chartRows grow in step, so the number of a bar or slice is also the index of its
    // row. OverviewBarsDblClick relies on this; a row skipped here must be skipped in both.
    for (moxel::Node* row : DrawnRows()) {
        if (points.size() == kMostSlices)
            break;
        const double v = ChartValue(Cell(*row, kAmount), Cell(*row, kQuantity));
        const QString label = row->id == 0
                                  ? Localization::TranslateId(21006, "Other")
                                  : QString::fromStdString(moxel::RowCells::DisplayName(*row));
        points.push_back({0, v, label, QString(), Q(RowColor(*row), *this)});
        chartRows.push_back(row);
        sum += std::abs(v);
    }
    // Bars keep the sign of the value and carry the formatted figure as their mark.
    if (BtBars->isChecked()) {
        for (auto& point : points) point.mark = ChartValueText(point.y);
        Chart1->addBars(points);
    } else {
        // Marks show the label and the share of the whole.
        for (auto& point : points) {
            // A slice cannot be negative, so its size is the absolute value, measured against a
            // sum of absolute values. With 60, -38 and 2 the sum is 100: the second slice is
            // marked with its name and 38 %, the third is below the 3 % limit and stays unmarked.
            // The test of the sum prevents a division by zero when all values are 0.
            point.y = std::abs(point.y);
            if (sum > 0 && point.y / sum >= 0.03)
                point.mark = point.label + u' ' + Percent(point.y / sum * 100) + u'%';
        }
        Chart1->addPie(points);
    }
}

void TFrameReports::UpdatePeriodChart() {
    // Without a document the chart stays empty, and so do the lists, which makes Chart1ClickSeries
    // return early.
    if (!document)
        return;
    const int kind = PeriodKind();
    const int firstDay = moxel::Reports::firstDayOfWeekOf(*document->storage);
    // The periods the interval touches, each at its first day inside the interval.
    const auto periods = ReportPage::PeriodPoints(document->interval.startDay(),
                                                  document->interval.endDay(), kind, firstDay);
    for (const auto& period : periods)
        pointLabels.push_back(ReportPage::PeriodLabel(kind, period.day, firstDay));
    Chart1->setDateAxis(true);
    std::vector<kit::Chart::BarRow> bars;
    QStringList categories;
    for (const QString& label : pointLabels) categories << label;
    // Markers only where they can be told apart.
    const kit::Chart::LineStyle style{false, periods.size() < 90};
    // The object lives until the end of the function, so all series and the bar groups are added
    // while it exists. It needs its name: a temporary would be destroyed at the end of this line.
    const kit::Chart::RangeBatch batch(*Chart1);
    for (moxel::Node* row : DrawnRows()) {
        SeriesValues series{
            QString::fromStdString(moxel::RowCells::DisplayName(*row)), RowColor(*row), {}};
        if (row->id == 0)
            series.title = Localization::Translate(kContext, 21006, "Other");
        series.values.reserve(periods.size());
        std::vector<kit::ChartPoint> points;
        points.reserve(periods.size());
        // Walks the cells and the periods side by side in one pass, and the iterator never goes
        // back. With periods 1, 2, 3 and cells for 1 and 3, the middle period finds the cell of 3,
        // which is not its own, and gets 0. Cells out of order would be passed over and charted as
        // 0.
        auto cell = row->pairCells.begin();
        for (const auto& period : periods) {
            // The period cells are in key order, as the periods are.
            while (cell != row->pairCells.end() && cell->first < period.key) ++cell;
            double value = 0;
            if (cell != row->pairCells.end() && cell->first == period.key)
                value = ChartValue(cell->second.first, cell->second.second);
            // A value is added for every period, also when it is 0. This keeps each series as long
            // as pointLabels, so a clicked point can index any of them without another check.
            series.values.push_back(value);
            points.push_back({static_cast<double>(period.day), value, QString(), QString(), {}});
        }
        const QColor color = Q(series.color, *this);
        // Areas and lines are added row by row, but bars of one period stand together in a group,
        // so they are collected and added after the loop.
        if (BtBars->isChecked())
            bars.push_back({series.title, color, series.values});
        else if (BtArea->isChecked())
            Chart1->addStackedArea(series.title, points, color, 30);
        else
            Chart1->addLine(series.title, points, color, 2, style);
        chartRows.push_back(row);
        // The series is moved from here, so anything that needs its title, colour or values has to
        // come before this line.
        lineSeries.push_back(std::move(series));
    }
    if (BtBars->isChecked() && !bars.empty())
        Chart1->addBarGroups(categories, bars);
}

// Shows the figures of one period as a menu. hintLines holds the content: the period at index 0,
// then one line for each series, then the total in the trend report. Each menu action carries only
// the index of its line, which the measure and draw functions look up.
void TFrameReports::Chart1ClickSeries(int, int point) {
    HintMenu->clear();
    hintLines.clear();
    // The overview has no periods, and a click outside the points gives no valid index. The menu
    // and its lines are already cleared by then, so nothing old remains.
    if (ReportIndex() == kOverview || point < 0 || point >= static_cast<int>(pointLabels.size()))
        return;
    HintMenu->setProperty("point", point);
    hintLines.push_back({pointLabels[static_cast<size_t>(point)], QString(), 0});
    double total = 0;
    for (const auto& series : lineSeries) {
        const double value = series.values[static_cast<size_t>(point)];
        hintLines.push_back({series.title, ChartValueText(value), series.color});
        total += value;
    }
    if (ReportIndex() == kTrend)
        hintLines.push_back(
            {Localization::Translate(kContext, 23007, "Total"), ChartValueText(total), 0});
    const auto add = [this](size_t line) {
        QAction* action = HintMenu->addAction(hintLines[line].caption);
        action->setData(static_cast<int>(line));
    };
    add(0);
    HintMenu->addSeparator();
    // Series lines begin at 1 because the title has index 0. With three series in the trend report
    // the indices are 0 for the title, 1 to 3 for the series and 4 for the total.
    for (size_t i = 1; i <= lineSeries.size(); ++i) add(i);
    if (ReportIndex() == kTrend) {
        HintMenu->addSeparator();
        add(hintLines.size() - 1);
    }
    // Both functions read hintLines when the menu asks for them, not when they are assigned. The
    // list must therefore keep its lines for as long as the menu's actions refer to them.
    HintMenu->measure = [this](const QAction& action) {
        const auto& line = hintLines[static_cast<size_t>(action.data().toInt())];
        const QFontMetrics m(font());
        // The 36 pixels cover what is drawn besides the two texts: at a row height of 26 the
        // caption starts at 26, and 6 more separate it from the value, leaving 4 to spare.
        return QSize(36 + m.horizontalAdvance(line.caption) + m.horizontalAdvance(line.value), 26);
    };
    HintMenu->draw = [this](QPainter& p, const QAction& action, QRect r, bool) {
        const size_t index = static_cast<size_t>(action.data().toInt());
        const auto& line = hintLines[index];
        const int m = 6, h = r.height();
        p.fillRect(r, Q(Utils::PanelColor(), *this));
        p.setFont(font());
        const QFontMetrics metrics(font());
        const bool title = index == 0;
        // The total is recognised by its place at the end of the list, and only in the trend
        // report. Elsewhere the last line is an ordinary series and keeps its colour mark.
        const bool total = ReportIndex() == kTrend && index == hintLines.size() - 1;
        p.setPen(Q(Utils::TextColor(), *this));
        if (title) {
            Utils::DrawImageText(p, r.adjusted(m, 0, 0, 0), line.caption, kit::TextAlignment::kLeft,
                                 nullptr, QString());
            return;
        }
        QRect text = r;
        if (total) {
            text.setLeft(r.left() + m);
        } else {
            p.setBrush(Q(line.color, *this));
            p.setPen(Q(line.color, *this));
            p.drawRoundedRect(
                QRect(QPoint(r.left() + m, r.top() + m), QPoint(r.left() + h - m, r.bottom() - m)),
                m, m);
            p.setBrush(Qt::NoBrush);
            p.setPen(Q(Utils::TextColor(), *this));
            text.setLeft(r.left() + h);
        }
        Utils::DrawImageText(p, text, line.value, kit::TextAlignment::kRight, nullptr, QString());
        // The caption's rectangle ends before the value, so a long caption cannot be drawn over
        // the figure.
        text.setRight(r.right() - (metrics.horizontalAdvance(line.value) + m));
        Utils::DrawImageText(p, text, line.caption, kit::TextAlignment::kLeft, nullptr, QString());
    };
    HintMenu->popupAt(QCursor::pos());
}

void TFrameReports::OverviewBarsDblClick(int point) {
    // The point is an index into chartRows as UpdateOverviewChart fills it. In a period chart the
    // same list is ordered by series, so a point number would not fit it.
    if (point >= 0 && point < static_cast<int>(chartRows.size()))
        ShowRowChildren(chartRows[static_cast<size_t>(point)]);
}

// --- legend panel ----------------------------------------------------------------------------

bool TFrameReports::LegendAtRight() const {
    // The splitter's orientation is the only record of the legend's place, so there is no separate
    // flag to keep in step.
    return LegendSplitter->orientation() == Qt::Horizontal;
}

void TFrameReports::PlaceLegend(bool right) {
    LegendSplitter->setOrientation(right ? Qt::Horizontal : Qt::Vertical);
    // The icon shows where a click would move the panel, not where it is now.
    BtSwitchLegendPanel->setIcon(TFormResources::Image(right ? "bottom-panel" : "right-panel"));
    // The minimum applies along the direction of the split. The other one is set to 0 to remove
    // what the previous position left behind.
    LegendPanel->setMinimumSize(right ? 150 : 0, right ? 0 : 150);
    const int size =
        std::clamp(ReadInt(right ? "PanelWidth" : "PanelHeight", right ? 400 : 200), 150, 100000);
    // Leaves at least 150 for the chart even if the splitter is small or not laid out yet. With a
    // width of 0 and a panel of 400 the whole counts as 550 and the sizes are 150 and 400;
    // QSplitter then scales them to the real space.
    const int whole = right ? std::max(LegendSplitter->width(), size + 150)
                            : std::max(LegendSplitter->height(), size + 150);
    LegendSplitter->setSizes({whole - size, size});
}

void TFrameReports::BtSwitchLegendPanelClick() {
    // LegendAtRight gives the new position after this call, and that is what gets stored.
    // PlaceLegend reads the size kept for that side, so each position has its own.
    PlaceLegend(!LegendAtRight());
    AppSettings::WriteInteger(AppSettings::GetIniFile(), kSection, u"PanelPosition",
                              LegendAtRight() ? 1 : 0);
}

void TFrameReports::LegendSplitterMoved() {
    if (LegendAtRight())
        AppSettings::WriteInteger(AppSettings::GetIniFile(), kSection, u"PanelWidth",
                                  LegendPanel->width());
    else
        AppSettings::WriteInteger(AppSettings::GetIniFile(), kSection, u"PanelHeight",
                                  LegendPanel->height());
}

// --- exports ---------------------------------------------------------------------------------

void TFrameReports::BtExportClick() {
    if (!document || !Rights::CheckExport(this, document.get()))
        return;
    kit::FileRequest request{
        kit::FileRequest::Save, Localization::Translate(kContext, 1062, "Export"),
        AppSettings::GetDataFolder(), QString(), QStringLiteral("Comma separated values (*.csv)")};
    QString path = kit::FileDialog::run(this, request);
    if (path.isEmpty())
        return;
    path = ReportExport::WithSuffix(path, ".csv");
    const auto& columns = TreeView->columns();
    std::vector<int> tags;
    std::string header;
    // Columns are written in logical order, whatever order the header shows them in. The tags
    // collected here fix the fields of every line below.
    for (int logical = 0; logical < columns.count(); ++logical) {
        if (TreeView->header()->isSectionHidden(logical))
            continue;
        tags.push_back(columns.tagOf(logical));
        // The count of tags matters when the first caption gives an empty field: the header is
        // still empty at the second column, yet needs its separator.
        if (!header.empty() || tags.size() > 1)
            header += ';';
        header += ReportExport::TextField(columns.at(logical).caption);
    }
    std::vector<std::string> lines{header};
    const bool cashFlow = ReportIndex() == kCashFlow;
    const bool sums = KindIndex() == kExpenses || KindIndex() == kIncome;
    for (moxel::Node* row : DisplayedRows()) {
        std::string line;
        for (size_t i = 0; i < tags.size(); ++i) {
            // The separator is written before the field is chosen, so a case that adds nothing
            // still leaves an empty field and the later columns stay in place.
            if (i > 0)
                line += ';';
            const int tag = tags[i];
            switch (tag) {
                case kName:
                    line += ReportExport::TextField(
                        row->id == 0 && row->kind != moxel::ReportRow::kTotal
                            ? Localization::Translate(kContext, 21006, "Other")
                            : QString::fromStdString(moxel::RowCells::DisplayName(*row)));
                    break;
                case kShare:
                    if (!cashFlow && sums && row->kind != moxel::ReportRow::kTotal)
                        line += ReportExport::NumberField(Percent(Cell(*row, kShare) * 100) + u'%');
                    break;
                case kPrice:
                case kPrevPrice:
                    if (!cashFlow && sums)
                        line += ReportExport::NumberField(Money(Cell(*row, tag)));
                    break;
                case kQuantity:
                case kPrevQuantity:
                    line += ReportExport::NumberField(Quantity(Cell(*row, tag)));
                    break;
                // Any other column is taken to be an amount. A new column that is not money needs
                // a case of its own.
                default:
                    line += ReportExport::NumberField(Money(Cell(*row, tag)));
            }
        }
        lines.push_back(std::move(line));
    }
    if (!ReportExport::WriteLines(path, lines)) {
        kit::MessageBox::show(this,
                              {kit::Icon::Error, QString(),
                               QStringLiteral("Cannot write the file %1.").arg(path), QString()});
        return;
    }
    ReportExport::AskShowFileLocation(this, kContext, path);
}

void TFrameReports::BtExportChartClick() {
    if (!document || !Rights::CheckExport(this, document.get()))
        return;
    kit::FileRequest request{
        kit::FileRequest::Save, Localization::Translate(kContext, 1062, "Export"),
        AppSettings::GetDataFolder(), QString(), QStringLiteral("Bitmap (*.bmp)")};
    QString path = kit::FileDialog::run(this, request);
    if (path.isEmpty())
        return;
    path = ReportExport::WithSuffix(path, ".bmp");
    // The chart itself writes the picture, so the file follows what is currently charted and not
    // the columns of the list.
    if (!Chart1->saveBitmap(path)) {
        kit::MessageBox::show(this,
                              {kit::Icon::Error, QString(),
                               QStringLiteral("Cannot write the file %1.").arg(path), QString()});
        return;
    }
    ReportExport::AskShowFileLocation(this, kContext, path);
}
