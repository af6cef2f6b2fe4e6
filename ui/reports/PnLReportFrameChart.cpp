// The profit-and-loss page's chart, hint menu and exports.

#include <QFontMetrics>
#include <QPainter>
#include <QToolButton>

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
#include "ui/common/Rights.h"
#include "ui/reports/PnLReportFrame.h"
#include "ui/reports/ReportExport.h"
#include "ui/reports/ReportPageCells.h"

namespace {

const QString kSection = QStringLiteral("PnLReport");
const QString kContext = QStringLiteral("PnLReport");

// Bars and the comparison line, 0xBBGGRR, by the amount button that is down.
constexpr TColor kBlue = 0xC78D05, kGreen = 0x32B450, kRed = 0x1B56ED;

}  // namespace

// Stores which amount button is down, as 1 for income, 2 for expense and 0 otherwise, before the
// chart is drawn from the same buttons.
void TFramePnLReport::BtUpdateChartClick() {
    AppSettings::WriteInteger(AppSettings::GetIniFile(), kSection, u"ReportAmountType",
                              BtIncome->isChecked()    ? 1
                              : BtExpense->isChecked() ? 2
                                                       : 0);
    UpdateChart();
}

// Rebuilds the chart from one row of the report, the group or Total row that the amount button
// stands for. The chart and barHints are emptied first, so when no such row is visible the early
// return leaves a blank chart and Chart1ClickSeries finds no hints of the previous one.
void TFramePnLReport::UpdateChart() {
    const QPalette& pal = palette();
    Chart1->reset(kit::toQColor(Utils::WindowColor(), pal), kit::toQColor(Utils::TextColor(), pal));
    barHints.clear();
    const int64_t wanted = BtTotal->isChecked()    ? moxel::ReportRow::kTotal
                           : BtIncome->isChecked() ? moxel::RowKind::kIncomeGroup
                                                   : moxel::RowKind::kExpensesGroup;
    moxel::Node* chosen = nullptr;
    for (const auto& row : rootRow->visibleChildren)
        if (row->kind == wanted)
            chosen = row.get();
    if (!chosen)
        return;
    const TColor barColor = BtTotal->isChecked() ? kBlue : BtIncome->isChecked() ? kGreen : kRed;
    const TColor lineColor = BtTotal->isChecked() ? kRed : kBlue;
    // Expenses are drawn with their sign turned: a value of -120 gives a bar up to 120, while its
    // label and its hint still show -120.
    const bool negate = BtExpense->isChecked();
    const bool compare = BtCompare->isChecked() && !BtYear->isChecked();
    const int kind = PeriodKind();
    std::vector<kit::ChartPoint> bars, line;
    for (size_t i = 0; i < periodColumns.size(); ++i) {
        std::vector<ChartHint> hints;
        const double x = static_cast<double>(bars.size());
        // When comparing, columns are taken in twos: the first goes to the line, the second to the
        // bar at the same x. Four columns give x 0 from columns 0 and 1, and x 1 from columns 2
        // and 3; a fifth would get a bar at x 2 and no line point.
        if (compare && i + 1 < periodColumns.size()) {
            const int key = periodColumns[i].key;
            const double value = chosen->pairCells[key].first;
            hints.push_back({ReportPage::PnlPeriodCaption(kind, key), value, lineColor});
            line.push_back({x, negate ? -value : value, QString(), QString(), {}});
            // Steps on to the second column of the pair, which the code below reads; the loop's
            // own increment then leaves both behind.
            ++i;
        }
        const int key = periodColumns[i].key;
        const double value = chosen->pairCells[key].first;
        const QString caption = ReportPage::PnlPeriodCaption(kind, key);
        // The bar's hint goes in front, so the menu lists the bar before the line point.
        hints.insert(hints.begin(), {caption, value, barColor});
        bars.push_back(
            {x, negate ? -value : value, caption, Money(value), kit::toQColor(barColor, pal)});
        // Pushed in the same turn as the bar, which is what lets Chart1ClickSeries use the clicked
        // index for barHints.
        barHints.push_back(std::move(hints));
    }
    Chart1->addBars(bars);
    if (BtCompare->isChecked())
        Chart1->addLine(QString(), line, kit::toQColor(lineColor, pal), 3, {true, true});
}

// Shows the amounts of the clicked bar in a menu at the mouse pointer. An action carries the
// position of its hint; value and colour are looked up in barHints when the entry is measured or
// drawn.
void TFramePnLReport::Chart1ClickSeries(int index) {
    HintMenu->clear();
    if (index < 0 || index >= static_cast<int>(barHints.size()))
        return;
    const auto& hints = barHints[static_cast<size_t>(index)];
    for (size_t i = 0; i < hints.size(); ++i)
        HintMenu->addAction(hints[i].caption)->setData(static_cast<int>(i));
    // The callbacks keep the index and not the hints, so barHints must hold this entry for as long
    // as the menu may be measured or drawn.
    HintMenu->measure = [this, index](const QAction& action) {
        const auto& hint =
            barHints[static_cast<size_t>(index)][static_cast<size_t>(action.data().toInt())];
        const QFontMetrics m(font());
        // The 36 pixels cover what the drawing puts beside the two texts: 26 for the colour mark's
        // square, as wide as the row is high, and 6 between caption and amount, with 4 to spare.
        return QSize(
            36 + m.horizontalAdvance(hint.caption) + m.horizontalAdvance(Money(hint.value)), 26);
    };
    HintMenu->draw = [this, index](QPainter& p, const QAction& action, QRect r, bool) {
        const auto& hint =
            barHints[static_cast<size_t>(index)][static_cast<size_t>(action.data().toInt())];
        const int m = 6, h = r.height();
        p.fillRect(r, kit::toQColor(Utils::PanelColor(), palette()));
        const QColor color = kit::toQColor(hint.color, palette());
        p.setPen(color);
        p.setBrush(color);
        p.drawRoundedRect(
            QRect(QPoint(r.left() + m, r.top() + m), QPoint(r.left() + h - m, r.bottom() - m)), m,
            m);
        p.setBrush(Qt::NoBrush);
        p.setFont(font());
        p.setPen(kit::toQColor(Utils::TextColor(), palette()));
        const QString money = Money(hint.value);
        QRect text(QPoint(r.left() + h, r.top()), r.bottomRight());
        Utils::DrawImageText(p, text, money, kit::TextAlignment::kRight, nullptr, QString());
        text.setRight(r.right() - QFontMetrics(font()).horizontalAdvance(money) - m);
        Utils::DrawImageText(p, text, hint.caption, kit::TextAlignment::kLeft, nullptr, QString());
    };
    HintMenu->popupAt(QCursor::pos());
}

// --- exports ---------------------------------------------------------------------------------

std::string TFramePnLReport::CsvName(const moxel::Node& row) const {
    // Rows of other kinds export their name cell as it is; a row without one gets an empty field.
    if (row.kind != 406) {
        auto it = row.textCells.find(kName);
        return ReportExport::TextField(
            it == row.textCells.end() ? QString() : QString::fromUtf8(it->second.text.view()));
    }
    if (row.id != 0)
        return ReportExport::TextField(document->GetCategoryPath(row.id, ":"));
    const QString other = T(21006, "Other");
    // Under a category the row is written as that category's path plus the word, such as
    // Food:Other, so that several such rows can be told apart in the file. At the top the word
    // stands alone.
    const moxel::Node* parent = ParentOf(row);
    if (parent && parent->id > 0)
        return ReportExport::TextField(document->GetCategoryPath(parent->id, ":") + ":" + other);
    return ReportExport::TextField(other);
}

// Appends the row's line and then, depth first, those of its children, so a parent stands above
// its own rows. Fields follow columnOrder, as the header in BtExportClick does.
void TFramePnLReport::ExportRowToCsv(const moxel::Node& row,
                                     std::vector<std::string>& lines) const {
    auto& cells = const_cast<moxel::Node&>(row);
    std::string line;
    for (size_t i = 0; i < columnOrder.size(); ++i) {
        if (i > 0)
            line += ';';
        const int tag = columnOrder[i];
        if (tag == kName) {
            line += CsvName(row);
        } else if (IsPercentTag(tag)) {
            const int key = tag - kPercentTag;
            // percentColumns leads from a column's key to the key of the newer period it is
            // compared with. Without an entry the field stays empty, and its separator, already
            // written, keeps the later fields under their captions.
            auto compare = percentColumns.find(key);
            if (compare == percentColumns.end())
                continue;
            const auto cell = ReportPage::PnlPercentCell(
                cells.pairCells[key].first, cells.pairCells[compare->second].first, row.kind,
                [this](double v) { return Percent(v); });
            line += ReportExport::NumberField(cell.Exported());
        } else {
            line += ReportExport::NumberField(Money(cells.pairCells[tag].first));
        }
    }
    lines.push_back(std::move(line));
    for (moxel::Node* child : RowsOf(row)) ExportRowToCsv(*child, lines);
}

void TFramePnLReport::BtExportClick() {
    // The document is tested first because the rights check is handed its address.
    if (!document || !Rights::CheckExport(this, document.get()))
        return;
    QString path = kit::FileDialog::run(
        this, {kit::FileRequest::Save, T(1062, "Export"), AppSettings::GetDataFolder(), QString(),
               QStringLiteral("Comma separated values (*.csv)")});
    if (path.isEmpty())
        return;
    path = ReportExport::WithSuffix(path, ".csv");
    std::string header;
    for (size_t i = 0; i < columnOrder.size(); ++i) {
        if (i > 0)
            header += ';';
        header += ReportExport::TextField(ColumnCaption(columnOrder[i]));
    }
    std::vector<std::string> lines{header};
    // The root just holds the rows together and gets no line of its own.
    for (moxel::Node* row : RowsOf(*rootRow)) ExportRowToCsv(*row, lines);
    if (!ReportExport::WriteLines(path, lines)) {
        kit::MessageBox::show(this,
                              {kit::Icon::Error, QString(),
                               QStringLiteral("Cannot write the file %1.").arg(path), QString()});
        return;
    }
    ReportExport::AskShowFileLocation(this, kContext, path);
}

// Saves the chart as it was last drawn, so the amount button and the comparison decide what the
// picture holds; nothing is recalculated here.
void TFramePnLReport::BtExportChartClick() {
    if (!document || !Rights::CheckExport(this, document.get()))
        return;
    QString path = kit::FileDialog::run(
        this, {kit::FileRequest::Save, T(1062, "Export"), AppSettings::GetDataFolder(), QString(),
               QStringLiteral("Bitmap (*.bmp)")});
    if (path.isEmpty())
        return;
    path = ReportExport::WithSuffix(path, ".bmp");
    if (!Chart1->saveBitmap(path)) {
        kit::MessageBox::show(this,
                              {kit::Icon::Error, QString(),
                               QStringLiteral("Cannot write the file %1.").arg(path), QString()});
        return;
    }
    ReportExport::AskShowFileLocation(this, kContext, path);
}
