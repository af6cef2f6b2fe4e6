/*
 * Runs the calendar page: a grid of seven columns whose day cells are painted from a cash-flow
 * report built in the background. SetFilter starts a build through Reload, and ShowReport takes
 * the finished report in, works out the shown weeks and lays out the grid. Painting, hints and
 * printing all get their content from DayCellOf, which turns a day number into formatted lines.
 * The shared anchor is FirstShownDay: a cell stands for FirstShownDay + 7 × row + column. A
 * document has to be set before a filter, because Reload does nothing without one.
 */
#include "ui/calendar/CalendarFrame.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "kit/Color.h"
#include "kit/Drawing.h"
#include "kit/DrawnMenu.h"
#include "kit/FreeLater.h"
#include "kit/NotificationCenter.h"
#include "kit/PrintJob.h"
#include "kit/Theme.h"
#include "kit/WaitCursor.h"
#include "reports/Reports.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/Settings.h"
#include "transactions/Transaction.h"
#include "ui/calendar/CalendarGrid.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/register/TransactionsForm.h"
#include "ui/transactions/TransactionEditorCalls.h"
#include "ui/translation/TranslationButton.h"

namespace {

// The export code spells the same context in its own Tr. The two must stay equal, since ApplyTexts
// registers the export's texts under this one.
const QString kContext = QStringLiteral("Calendar");

QString Tr(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

// Monday comes first because the index is the caption's text id minus 207: id 213 gives entry 6,
// "Sun".
constexpr const char* kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// Indexed by DayTime::month counted from 0; the text id is 100 plus the same number.
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

QToolButton* NewButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    button->setFixedSize(25, 25);
    return button;
}

}  // namespace

// Builds the panels top to bottom, every widget owned by its Qt parent. The page starts hidden and
// without rows; the owner shows it, and rows appear with the first report.
TFrameCalendar::TFrameCalendar(QWidget* owner) : QWidget(owner) {
    setObjectName("FrameCalendar");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName("TopPanel");
    TopPanel->setFixedHeight(40);
    auto* header = new QGridLayout(TopPanel);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    for (int i = 0; i < 7; ++i) {
        // The English captions only hold the place until ApplyTexts, at the end of the
        // constructor, sets the translated ones.
        DayLabels[i] = new QLabel(kWeekdays[i], TopPanel);
        DayLabels[i]->setObjectName(QStringLiteral("LbDay%1").arg(i + 1));
        DayLabels[i]->setContentsMargins(8, 12, 0, 0);
        DayLabels[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        header->addWidget(DayLabels[i], 0, i);
        header->setColumnStretch(i, 1);
    }
    layout->addWidget(TopPanel);

    CalendarGrid = new TCalendarGrid(this);
    FormParts::MarkMainList(*CalendarGrid);
    // Passes no line limit, unlike DrawDay, which hands DayCellOf the number of lines that fit.
    CalendarGrid->hintOf = [this](int column, int row) {
        return dayHint(DayCellOf(FirstShownDay + 7 * row + column, column == 0 && row == 0));
    };
    CalendarGrid->drawCell = [this](QPainter& painter, int column, int row, const QRect& rect) {
        DrawDay(painter, FirstShownDay + 7 * row + column, rect, Scale(), column == 0 && row == 0);
        // The only grid lines: the bottom edge (not in the last row) and the right edge (not in
        // the last column), solid in the colour DrawDay left on the pen.
        QPen pen = painter.pen();
        pen.setStyle(Qt::SolidLine);
        painter.setPen(pen);
        // Computed from the width because QRect::right() is one pixel less. For a cell at 0 with
        // width 100, right is 100 and the edge is drawn at 99, its last pixel column.
        const int right = rect.left() + rect.width(), bottom = rect.top() + rect.height();
        if (row < CalendarGrid->rowCount() - 1)
            painter.drawLine(rect.left(), bottom - 1, right, bottom - 1);
        if (column < TCalendarGrid::kColumns - 1)
            painter.drawLine(right - 1, bottom, right - 1, rect.top());
    };
    connect(CalendarGrid, &TCalendarGrid::cellMenuRequested, this,
            &TFrameCalendar::ShowDetailsMenu);
    connect(CalendarGrid, &TCalendarGrid::cellActivated, this,
            &TFrameCalendar::CalendarGridDblClick);
    layout->addWidget(CalendarGrid, 1);

    BottomPanel = new QWidget(this);
    BottomPanel->setObjectName("BottomPanel");
    BottomPanel->setFixedHeight(25);
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    BtAdd = NewButton(BottomPanel, "BtAdd", "add");
    BtExport = NewButton(BottomPanel, "BtExport", "share");
    // Both callbacks read the page when they are called, so the button sees a document set later.
    BtTranslation = TranslationButton::New(
        BottomPanel, kContext, [this] { ApplyTexts(); }, [this] { return document; });
    BtTranslation->setFixedSize(25, 25);
    bottom->addWidget(BtAdd);
    bottom->addStretch();
    bottom->addWidget(BtTranslation);
    bottom->addWidget(BtExport);
    layout->addWidget(BottomPanel);
    connect(BtAdd, &QToolButton::clicked, this, &TFrameCalendar::BtAddClick);
    connect(BtExport, &QToolButton::clicked, this, &TFrameCalendar::BtExportClick);

    DetailsMenu = new kit::DrawnMenu(this);
    DetailsMenu->setObjectName("DetailsMenu");
    DetailsMenu->draw = [this](QPainter& painter, const QAction& item, QRect rect, bool selected) {
        DrawMenuItem(painter, item, rect, selected);
    };
    DetailsMenu->measure = [this](const QAction& item) { return MeasureMenuItem(item); };

    // Has to follow the creation of the labels, buttons and grid, all of which it touches. There
    // is no document yet, so the week starts on Monday here.
    ApplyTexts();
    setVisible(false);
}

TFrameCalendar::~TFrameCalendar() = default;

// Cancels the running build first, because its result belongs to the former document. The old
// report's filler holds that document by shared pointer, so clearing the report also gives up this
// hold. No build is started: the grid stays without rows until SetFilter or Reload, and with a
// null document it stays empty.
void TFrameCalendar::SetDocument(std::shared_ptr<TDocument> doc) {
    build_.cancel();
    CalendarGrid->setRowCount(0);
    report = CalendarReport();
    document = std::move(doc);
    if (!document)
        return;
    DisplayCurrency = document->currencies->defaultCurrency();
    SetWeekdayHeaders(FirstDayOfWeek());
}

void TFrameCalendar::SetFilter(const moxel::FilterList& filter, int64_t currency) {
    // A caller may hand the page its own Filter back to reload it; the copy onto itself is
    // skipped.
    if (&filter != &Filter)
        Filter = filter;
    DisplayCurrency = currency;
    Reload();
}

// Gives 0 for Monday to 6 for Sunday, and 0 without an open document. The remainder is taken twice
// because % keeps the sign in C++: -1 gives -1, then 6 after adding 7, while 9 gives 2, then 9,
// then 2 again.
int TFrameCalendar::FirstDayOfWeek() const {
    if (!document || !document->storage)
        return 0;
    // A value outside 0..6 from a file is read modulo 7: the weeks must end somewhere.
    return ((moxel::Reports::firstDayOfWeekOf(*document->storage) % 7) + 7) % 7;
}

// Starts a build and leaves the shown report in place until ShowReport replaces it. The work gets
// copies of the period, currency and filter, so later changes on the page don't reach a build
// under way, and its shared pointer keeps the document alive meanwhile.
void TFrameCalendar::Reload() {
    if (!document)
        return;
    kit::WaitCursor wait;
    // The report takes the read lock itself and may run on any thread; its rows are indexed by
    // day there too (a busy month's index takes a while to make, and its rows to free).
    build_.start<std::shared_ptr<CalendarReport>>(
        *document,
        [document = document, currency = DisplayCurrency, first = document->interval.startDay(),
         last = document->interval.endDay(), filter = Filter]() -> std::shared_ptr<CalendarReport> {
            // Asks for one column per day and for the transactions as listed rows, the form that
            // CalendarReport takes apart into days.
            auto root = document->reports->cashFlow(currency, first, last, filter,
                                                    moxel::Reports::kDay,
                                                    moxel::Reports::TransactionRows::kListed);
            // ShowReport ignores a null result, so the page keeps what it showed before.
            if (!root)
                return nullptr;
            // Nothing is searched here: the four rows are shown, and the transaction lines are
            // reached by day, so the lists below them need no visible copies.
            root->visibleChildren.assign(root->children.begin(), root->children.end());
            // The amounts of the transaction lines are in their accounts' currencies.
            return std::make_shared<CalendarReport>(
                std::move(root), [document](moxel::Node& lines) {
                    // Runs when a day's rows are first asked for, after the build, so the
                    // collections are taken from the document at that moment.
                    const moxel::RowCells::Collections collections{
                        document->settings, document->currencies, document->accounts,
                        document->categories};
                    // These are the two cells DayCellOf reads: 403 for the amount's text, 406 for
                    // the icon and its colour. A further cell read there has to be listed here
                    // too.
                    moxel::RowCells::Fill(lines, {406, 403}, document->storage, collections, 0);
                });
        },
        [this](std::shared_ptr<CalendarReport>&& built) { ShowReport(std::move(built)); });
}

void TFrameCalendar::ShowReport(std::shared_ptr<CalendarReport> built) {
    if (!document || !built)
        return;
    const moxel::TimeInterval& interval = document->interval;
    // The month's rows before are freed off the window thread: a busy month's take a while.
    kit::freeLater(report.takeRows());
    // The report's plain row pointers aim at nodes owned through its shared root, so they stay
    // valid across the move.
    report = std::move(*built);
    // A 30-day month starting on a Wednesday, with weeks from Monday, begins two days early: 2 +
    // 30 = 32 days need five rows, and the last three of the 35 cells lie after the period.
    const CalendarRange range =
        calendarRange(interval.startDay(), interval.endDay(), FirstDayOfWeek());
    FirstShownDay = range.firstDay;
    LastShownDay = range.lastDay;
    CalendarGrid->setRowCount(range.rows);
    BtAdd->setEnabled(Rights::MayCreate(document.get(), moxel::Permission::kTransactions));
    Rights::EnableExport(document.get(), {BtExport});
    UpdateLayout();
}

void TFrameCalendar::UpdateLayout() {
    const QSize client = CalendarGrid->viewport()->size();
    // At scale 1, five rows in a client 600 high get 120 each; in one 400 high they stay at the
    // minimum of 100 and the grid is taller than its viewport.
    CalendarGrid->setRowHeight(
        calendarRowHeight(client.height(), CalendarGrid->rowCount(), Scale()));
    // The scroll bar may come or go with the new heights: the widths follow the final client.
    CalendarGrid->setColumnWidths(calendarColumnWidths(CalendarGrid->viewport()->width()));
    CalendarGrid->viewport()->update();
}

void TFrameCalendar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateLayout();
}

// With Sunday first (6), column 0 gets id 213 and column 1 wraps round to 207, Monday.
void TFrameCalendar::SetWeekdayHeaders(int firstDayOfWeek) {
    for (int i = 0; i < 7; ++i) {
        const int id = weekdayTextId(firstDayOfWeek, i);
        DayLabels[i]->setText(Tr(id, kWeekdays[id - 207]));
    }
}

// Sets every text anew, so it can run again after a translation changes. The accessible names are
// copied from the tooltips and have to be set after them.
void TFrameCalendar::ApplyTexts() {
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
    BtAdd->setToolTip(Tr(23032, "Add transaction"));
    BtExport->setToolTip(Tr(1062, "Export"));
    BtAdd->setAccessibleName(BtAdd->toolTip());
    BtExport->setAccessibleName(BtExport->toolTip());
    // Texts shown only later, so that the translation editor lists them from the start.
    for (uint32_t id : {400u, 1038u, 1039u, 21029u, 5002u, 18022u, 1093u})
        Localization::Translate(kContext, id, QString());
    SetWeekdayHeaders(FirstDayOfWeek());
    FormParts::ApplyFontSize(*this);
    CalendarGrid->setAccessibleName(Localization::TranslateId(1013, "Calendar"));
}

QString TFrameCalendar::Money(double amount) const {
    return document
               ? document->FormatMoney(amount, DisplayCurrency, moxel::Currencies::Symbol::kShown)
               : QString();
}

QString TFrameCalendar::ShortMoney(double amount) const {
    return document ? document->FormatMoney(amount, DisplayCurrency,
                                            moxel::Currencies::Symbol::kLeftOut)
                    : QString();
}

// Formats the figures afresh from the transaction, each in its account's currency; the full amount
// text only decides which form a transfer takes. An account id of 0 means that side is absent:
// income shows the destination amount, an expense of 25 shows as -25. The document must be set, as
// it is used unchecked here; DayCellOf returns earlier without one.
QString TFrameCalendar::ShortAmount(const moxel::Transaction& t, const QString& amount) const {
    using moxel::Currencies;
    const auto figure = [this](double value, int64_t account) {
        return document->FormatAccountMoney(value, account, Currencies::Symbol::kLeftOut);
    };
    if (t.sourceAccountId == 0)
        return figure(t.destinationAmount, t.destinationAccountId);
    if (t.destinationAccountId == 0)
        return figure(-t.sourceAmount, t.sourceAccountId);
    // A transfer: its one amount after the sign that marks it, or both sides.
    const QString one = QStringLiteral("\u21c4 ");
    if (amount.startsWith(one))
        return one + figure(t.sourceAmount, t.sourceAccountId);
    return figure(t.sourceAmount, t.sourceAccountId) + QStringLiteral(" \u2192 ") +
           figure(t.destinationAmount, t.destinationAccountId);
}

// Row 2, column 3 is FirstShownDay + 17.
int32_t TFrameCalendar::SelectedDay() const {
    return FirstShownDay + 7 * CalendarGrid->selectedRow() + CalendarGrid->selectedColumn();
}

// Fills the cell in two stages. The date, weekend mark and month name are set for any day, so days
// around the period still show their number; lines and totals follow only for a day with data.
// Callers have to check hasData before relying on the rest.
DayCell TFrameCalendar::DayCellOf(int32_t day, bool topLeft, size_t mostLines) const {
    DayCell cell;
    cell.day = day;
    const moxel::DayTime date{day, 0};
    cell.dayOfMonth = moxel::DayTime::day(date);
    cell.today = day == moxel::DayTime::today();
    cell.weekend = moxel::DayTime::weekday(date) >= 5;
    // The top left cell names its month too, so a first week starting on the 29th can be placed.
    if (cell.dayOfMonth == 1 || topLeft) {
        const int month = moxel::DayTime::month(date);
        cell.monthName = Tr(100 + month, kMonths[month]);
    }
    if (!document || report.empty())
        return cell;
    const auto balance = report.balance(day);
    // The grid reaches past the period to whole weeks, hence the interval test. A day inside it
    // without a balance cell counts as having no data.
    cell.hasData = document->interval.startDay() <= day && day <= document->interval.endDay() &&
                   balance.has_value();
    if (!cell.hasData)
        return cell;
    const size_t count = report.transactionCount(day);
    const auto& rows = report.leadingTransactions(day, mostLines);
    // The returned rows may outnumber the request, because rows made earlier stay, so the loop is
    // bounded by this count and not by their size. With 5000 transactions and room for 6, six
    // lines are made and moreLines is 4994.
    const size_t made = std::min(count, mostLines);
    cell.moreLines = count - made;
    cell.lines.reserve(made);
    for (size_t i = 0; i < made; ++i) {
        const auto& row = rows[i];
        DayLine line;
        line.description = QString::fromStdString(moxel::RowCells::DisplayName(*row));
        if (const auto amount = row->textCells.find(403); amount != row->textCells.end())
            line.amount = QString::fromUtf8((*amount).second.text.view());
        // Null when the row's entry is no transaction; the line then gets no short amounts and
        // isn't marked as income.
        const auto* transaction = dynamic_cast<const moxel::Transaction*>(row->entry.get());
        if (transaction && !line.amount.isEmpty()) {
            line.shortAmount = ShortAmount(*transaction, line.amount);
            // A transfer shown as "100 → 90" is cut to "100 →". Income, expenses and transfers
            // with a single amount lack this arrow and get no least amount.
            if (const int arrow = line.shortAmount.indexOf(u'\u2192'); arrow > 0)
                line.leastAmount = line.shortAmount.left(arrow + 1);
        }
        if (const auto category = row->textCells.find(406); category != row->textCells.end()) {
            line.hasIcon = true;
            line.icon = (*category).second.icon();
            line.colorKey = (*category).second.entryId();
        }
        line.faint = row->unchecked != 0;
        line.income = transaction && transaction->sourceAccountId == 0;
        cell.lines.push_back(std::move(line));
    }
    cell.cashFlow = report.cashFlow(day);
    if (cell.cashFlow) {
        cell.cashFlowText = Money(*cell.cashFlow);
        cell.shortCashFlowText = ShortMoney(*cell.cashFlow);
    }
    // Dereferencing is allowed here because hasData is true only when the balance has a value.
    cell.balanceText = Money(*balance);
    cell.shortBalanceText = ShortMoney(*balance);
    return cell;
}

// Serves both the screen and the printout; only rectangle and scale differ. The room is found by
// laying out the largest possible number of transactions and counting the lines that fit, which is
// at least one since the first is always drawn.
void TFrameCalendar::DrawDay(QPainter& painter, int32_t day, const QRect& rect, double scale,
                             bool topLeft) {
    // Nothing computed yet: the cells show only their edges.
    if (report.empty()) {
        // The pen has to be set even for an empty cell, because the grid's drawCell takes its edge
        // colour from it.
        painter.setPen(kit::toQColor(Utils::GridLineColor(), QGuiApplication::palette()));
        return;
    }
    // A cell has room for a few lines: a busy day's thousands are only counted.
    const size_t room = layoutDay(rect, scale, std::numeric_limits<int>::max()).lineTops.size();
    DrawCalendarDay(painter, rect, scale, DayCellOf(day, topLeft, room), CalendarGrid->font(),
                    TFormResources::Image("drop-down"));
}

// Prints the weeks now in the grid on one page, a caption band above equal cells, with the same
// DrawDay as the screen. Without a usable print job nothing happens.
void TFrameCalendar::Print() {
    if (!document)
        return;
    auto job = kit::PrintJob::toDefaultPrinter(this);
    if (!job || !job->ok())
        return;
    // A named object, so it lasts until the last cell is drawn; the colours below are all asked
    // for during its life.
    const AppSettings::PaperColours paper;
    QPainter& painter = job->painter();
    const QFont font = CalendarGrid->font();
    painter.setFont(font);
    // The printer's painter works in screen pixels already: the ratio of the two fonts is 1
    // unless the printer measures text otherwise.
    const int screenW = std::max(1, QFontMetrics(font).height());
    const int printW = std::max(1, QFontMetrics(font, painter.device()).height());
    // With a page scale of 1, font heights of 16 on screen and 32 on the printer give 2, and the
    // caption band becomes 60 high.
    const double r = Scale() * printW / screenW;
    const double scale = r > 0 ? r : 1.0;
    const QRect page = job->page();
    const int rows = CalendarGrid->rowCount();
    const int H = static_cast<int>(30 * scale);
    // Whole pixels only: a page 1000 wide gives columns of 142 and leaves 6 pixels free at the
    // right, where the screen grid would add them to column 0.
    const int C = page.width() / 7;
    // The row count is 0 before a report is shown, so the divisor is held at 1 or more.
    const int R = (page.height() - H) / std::max(1, rows);
    painter.setPen(kit::toQColor(Utils::TextColor(), QGuiApplication::palette()));
    for (int i = 0; i < 7; ++i) {
        const int id = weekdayTextId(FirstDayOfWeek(), i);
        // An offset from the page's left edge, with a scaled indent of 10. For columns of 142 at
        // scale 1, the second caption starts at 152 and is 132 wide, ending at its column's edge.
        const int left = static_cast<int>(i * C + 10 * scale);
        Utils::DrawImageText(painter, QRect(page.left() + left, page.top(), (i + 1) * C - left, H),
                             Tr(id, kWeekdays[id - 207]), kit::TextAlignment::kLeft, nullptr,
                             QString());
    }
    // Counts days row by row: k = 9 is column 2 of row 1.
    for (int k = 0; k < 7 * rows; ++k) {
        const int c = k % 7, q = k / 7;
        const QRect cell(page.left() + c * C, page.top() + H + q * R, C, R);
        // The clip keeps long texts inside their cell, and restoring drops it together with the
        // pen and font DrawDay leaves behind.
        painter.save();
        painter.setClipRect(cell);
        DrawDay(painter, FirstShownDay + k, cell, scale, k == 0);
        painter.restore();
        // The frame is drawn after the clip is gone, because drawRect puts its right and bottom
        // lines one pixel outside the rectangle. There they fall on the next cell's left and top
        // lines.
        QPen pen(kit::toQColor(Utils::GridLineColor(), QGuiApplication::palette()));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell);
    }
}

// Takes the first account the filter includes, passing over excluded ones; 0 means the new
// transaction starts without a preset account.
int64_t TFrameCalendar::PresetAccount() const {
    for (const moxel::FilterItem& item : Filter)
        if (item.kind == moxel::FilterKind::kAccount && item.exclude == 0)
            return item.value;
    return 0;
}

void TFrameCalendar::BtAddClick() {
    if (!document)
        return;
    TransactionEditorCalls::Add(this, document,
                                {moxel::DayTime{SelectedDay(), 0}, PresetAccount()});
}

// Answers code 1 only. Unlike the add button, it passes no date, so the selected cell plays no
// part.
void TFrameCalendar::OnEditAction(int code) {
    if (code != 1 || !Rights::MayCreate(document.get(), moxel::Permission::kTransactions))
        return;
    TransactionEditorCalls::Add(this, document, {std::nullopt, PresetAccount()});
}

bool TFrameCalendar::event(QEvent* e) {
    if (e->type() == kit::EditActionEvent::type()) {
        // The cast relies on the type test just above; returning true tells Qt that the event was
        // handled.
        OnEditAction(static_cast<kit::EditActionEvent*>(e)->code);
        return true;
    }
    return QWidget::event(e);
}

// Lists one day by giving it as both start and end, with the page's own currency and filter, so
// the window covers the same selection as the cell.
void TFrameCalendar::CalendarGridDblClick() {
    if (!document)
        return;
    const moxel::DayTime day{SelectedDay(), 0};
    TFormTransactions window(this);
    window.Execute(document, QStringLiteral("CalendarTransactionsWindow"), {23012}, day, day,
                   DisplayCurrency, Filter, false);
}
