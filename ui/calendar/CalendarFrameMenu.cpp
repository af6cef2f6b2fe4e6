// The calendar page's day details: the date, the day's transactions, its income and expenses,
// and "Add transaction". The items carry copies of the rows they draw and the transactions' ids:
// the report may be rebuilt while the menu is open (a queued notification runs inside its loop),
// so a click looks its transaction up afresh.

#include <QAction>
#include <QGuiApplication>
#include <QPainter>

#include "kit/Drawing.h"
#include "kit/DrawnMenu.h"
#include "kit/Theme.h"
#include "rows/RowCells.h"
#include "services/Document.h"
#include "services/IntervalCaption.h"
#include "services/Localization.h"
#include "transactions/Transaction.h"
#include "ui/calendar/CalendarFrame.h"
#include "ui/calendar/CalendarGrid.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/transactions/TransactionEditorCalls.h"

namespace {

// Kinds of the menu's rows that stand for no transaction.
constexpr int64_t kDateItem = -1001;
// The negative kinds are what DrawMenuItem and MeasureMenuItem branch on. Each must differ from
// the others and from moxel::EntryType::kTransaction, or a caption row would be measured and drawn
// as a transaction.
constexpr int64_t kIncomeItem = -1002;
constexpr int64_t kExpensesItem = -1003;
constexpr int64_t kAddItem = -1004;

QColor color(TColor c) {
    return kit::toQColor(c, QGuiApplication::palette());
}

// Cuts toward zero, so 1.4 * 18 = 25.2 becomes 25. Measuring and drawing both round this way,
// which keeps their pixel sums in step.
int truncated(double value) {
    return static_cast<int>(value);
}

// Wraps a caption in a row, so that the menu holds captions and transactions in the same form and
// the row's kind alone tells them apart.
std::shared_ptr<moxel::Node> itemRow(int64_t kind, const QString& caption) {
    auto row = std::make_shared<moxel::Node>(kind, 0);
    row->name = caption.toStdString();
    return row;
}

}  // namespace

void TFrameCalendar::ShowDetailsMenu(const QPoint& global) {
    if (!document || report.empty())
        return;
    const int32_t day = SelectedDay();
    // The grid shows whole weeks, so its first and last rows can hold days outside the period. The
    // report gives no balance for such a day, and no menu opens.
    if (!report.balance(day))
        return;
    BuildDetailsMenu(day);
    DetailsMenu->popupAt(global);
}

void TFrameCalendar::BuildDetailsMenu(int32_t day) {
    DetailsMenu->clearRows();
    // Set before the menu pops up: measuring and drawing look up the day's sums by it, and "Add
    // transaction" reads it when clicked.
    menuDay_ = day;
    const moxel::DayTime date{day, 0};
    // The same date at both ends makes the interval's caption that of a single day.
    QAction* title = DetailsMenu->addRow(itemRow(kDateItem, Utils::FormatInterval(date, date)), 0);
    title->setEnabled(false);
    DetailsMenu->addSeparator();
    for (const auto& row : report.transactions(day)) {
        // A copy: painting never reads the report, which a reload may replace meanwhile.
        auto copy = std::make_shared<moxel::Node>(*row);
        // The menu shows the transaction as one flat line, so the copy lets go of the child rows
        // instead of keeping them alive while the menu is open.
        copy->children.clear();
        copy->visibleChildren.clear();
        const int64_t id = row->id;
        QAction* item = DetailsMenu->addRow(std::move(copy), 1);
        item->setData(QVariant::fromValue<qlonglong>(id));
        // The handler captures the id by value and holds no pointer to the row, which may be gone
        // by the time of the click.
        connect(item, &QAction::triggered, this, [this, id] { DetailsMenuItemClick(id); });
    }
    DetailsMenu->addSeparator();
    // This row and the next carry only a caption; their sums are formatted when they are measured
    // and drawn. They are disabled because a click on them has nothing to open.
    DetailsMenu
        ->addRow(itemRow(kIncomeItem, Localization::Translate("Calendar", 1038, "Income")), 0)
        ->setEnabled(false);
    DetailsMenu
        ->addRow(itemRow(kExpensesItem, Localization::Translate("Calendar", 1039, "Expenses")), 0)
        ->setEnabled(false);
    DetailsMenu->addSeparator();
    QAction* add = DetailsMenu->addRow(
        itemRow(kAddItem, Localization::Translate("Calendar", 23032, "Add transaction")), 0);
    add->setObjectName("BtMenuAdd");
    add->setEnabled(Rights::MayCreate(document.get(), moxel::Permission::kTransactions));
    // The document is tested again at the click, since it can change between building the menu and
    // choosing the item. The day comes from menuDay_ at that moment, not from a value captured
    // here.
    connect(add, &QAction::triggered, this, [this] {
        if (document)
            TransactionEditorCalls::Add(this, document,
                                        {moxel::DayTime{menuDay_, 0}, PresetAccount()});
    });
}

void TFrameCalendar::DetailsMenuItemClick(int64_t transactionId) {
    // Found again by id: the transaction may have gone since the menu opened.
    if (!document)
        return;
    const auto entry = document->storage->getEntry(moxel::EntryType::kTransaction, transactionId);
    // Storage can still return an entry that is marked as removed, so a found entry is not enough
    // to open the editor.
    if (!entry || entry->status() == moxel::Status::kRemoved)
        return;
    TransactionEditorCalls::Edit(this, document, transactionId);
}

// Gives the room an item needs. Its sums must follow the margins and columns of DrawMenuItem; if
// one changes without the other, names and amounts overlap or are cut.
QSize TFrameCalendar::MeasureMenuItem(const QAction& item) const {
    const double s = Scale();
    const auto row = kit::DrawnMenu::rowOf(&item);
    const int height = truncated(26 * s);
    if (row && (row->kind == kIncomeItem || row->kind == kExpensesItem)) {
        // The name, a margin and the day's sum, as drawn.
        const QFontMetrics metrics(font());
        // The same lookup and format as in DrawMenuItem, so the measured text is the drawn one. A
        // day without a value counts as 0.
        const auto value =
            row->kind == kIncomeItem ? report.income(menuDay_) : report.expenses(menuDay_);
        const QString amount = document ? document->FormatMoney(value.value_or(0), DisplayCurrency,
                                                                moxel::Currencies::Symbol::kShown)
                                        : QString();
        const int m = truncated(6 * s);
        // At scale 1 the margin is 6 and the height 26, with 26 / 4 = 6 in whole numbers. The
        // fixed part is 2 * 6 + 2 * 6 + 1 = 25 pixels, and the widths of the caption and the sum
        // come on top.
        return QSize(2 * m + 2 * (height / 4) + 1 +
                         metrics.horizontalAdvance(QString::fromStdString(row->name)) +
                         metrics.horizontalAdvance(amount),
                     height);
    }
    // The date, "Add transaction" and items without a row ask for no width of their own, only for
    // the common height.
    if (!row || row->kind != moxel::EntryType::kTransaction)
        return QSize(0, height);
    // The room the drawing takes: the margin, the icon's column, the name, a margin before the
    // amount, the amount and the quarter line a right-aligned text keeps free.
    const QFontMetrics metrics(font());
    const int m = truncated(6 * s);
    // At scale 1 this is 6 + 25 + 6 + 1 = 38 pixels plus the name. The icon side is truncated
    // before the factor 1.4 is applied, and the product is truncated again.
    int width = m + truncated(1.4 * truncated(18 * s)) + height / 4 + 1 +
                metrics.horizontalAdvance(QString::fromStdString(moxel::RowCells::DisplayName(*row)));
    // A row without an amount cell gets neither the amount's width nor the margin before it.
    if (const auto amount = row->textCells.find(403); amount != row->textCells.end())
        width += m + metrics.horizontalAdvance(QString::fromUtf8((*amount).second.text.view()));
    // Short names still get a usable width: a name of 40 pixels without an amount needs 78 and is
    // given 100.
    return QSize(std::max(width, truncated(100 * s)), height);
}

void TFrameCalendar::DrawMenuItem(QPainter& painter, const QAction& item, QRect rect,
                                  bool selected) {
    const auto row = kit::DrawnMenu::rowOf(&item);
    if (!row)
        return;
    const double s = Scale();
    const int m = truncated(6 * s);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // A disabled row keeps the panel's colour under the pointer, so only items that can be chosen
    // light up.
    const bool highlighted = selected && item.isEnabled();
    painter.fillRect(rect, color(highlighted ? Utils::SelectedBackColor() : Utils::PanelColor()));
    if (row->kind == moxel::EntryType::kTransaction) {
        QRect line = rect.adjusted(m, 0, 0, 0);
        const bool faint = row->unchecked != 0;
        if (const auto amount = row->textCells.find(403); amount != row->textCells.end()) {
            const QString text = QString::fromUtf8((*amount).second.text.view());
            const auto* transaction = dynamic_cast<const moxel::Transaction*>(row->entry.get());
            // The first match wins: selection, then an unchecked transaction, then one without a
            // source account, which takes the positive colour. If the row's entry is no
            // Transaction, the cast gives null and the plain text colour stays.
            TColor c = Utils::TextColor();
            if (selected)
                c = Utils::SelectedTextColor();
            else if (faint)
                c = Utils::FaintTextColor();
            else if (transaction && transaction->sourceAccountId == 0)
                c = Utils::PositiveColor();
            painter.setPen(color(c));
            Utils::DrawImageText(painter, line, text, kit::TextAlignment::kRight, nullptr,
                                 QString());
            // The amount is drawn first and its room taken off the line, so a long name ends
            // before it. With the right edge at 200 and an amount 50 wide, the name's line ends at
            // 200 - (50 + 6) = 144.
            line.setRight(line.right() - (metrics.horizontalAdvance(text) + m));
        }
        painter.setPen(color(selected ? Utils::SelectedTextColor()
                             : faint  ? Utils::FaintTextColor()
                                      : Utils::TextColor()));
        // Both stay 0 when the row has no category cell, and the name is then drawn with no icon
        // or key from a category.
        int64_t icon = 0, key = 0;
        if (const auto category = row->textCells.find(406); category != row->textCells.end()) {
            icon = (*category).second.icon();
            key = (*category).second.entryId();
        }
        Utils::DrawEntryCell(painter, line, truncated(18 * s), icon,
                             QString::fromStdString(moxel::RowCells::DisplayName(*row)), key,
                             QString(), false);
        return;
    }
    if (row->kind == kIncomeItem || row->kind == kExpensesItem) {
        painter.fillRect(rect, color(Utils::PanelColor()));
        painter.setPen(color(Utils::DimTextColor()));
        QRect line = rect.adjusted(m, 0, 0, 0);
        const auto value =
            row->kind == kIncomeItem ? report.income(menuDay_) : report.expenses(menuDay_);
        const QString amount = document ? document->FormatMoney(value.value_or(0), DisplayCurrency,
                                                                moxel::Currencies::Symbol::kShown)
                                        : QString();
        Utils::DrawImageText(painter, line, amount, kit::TextAlignment::kRight, nullptr, QString());
        // As for a transaction, the sum takes its room first and the caption gets what is left.
        line.setRight(line.right() - (metrics.horizontalAdvance(amount) + m));
        Utils::DrawImageText(painter, line, QString::fromStdString(row->name),
                             kit::TextAlignment::kLeft, nullptr, QString());
        return;
    }
    TColor c = Utils::TextColor();
    // Disabled is tested before selected, so the date, and "Add transaction" without the right to
    // create, stay dim under the pointer.
    if (!item.isEnabled())
        c = Utils::DimTextColor();
    else if (selected)
        c = Utils::SelectedTextColor();
    painter.setPen(color(c));
    QRect line = rect.adjusted(m, 0, 0, 0);
    if (row->kind == kAddItem) {
        const int side = truncated(18 * s);
        TFormResources::Image("add").paint(&painter, Utils::IconRect(line, side));
        // Only the add row has a picture. Its caption starts behind it, 18 + 6 = 24 pixels further
        // right at scale 1.
        line.setLeft(line.left() + side + m);
    }
    Utils::DrawImageText(painter, line, QString::fromStdString(row->name),
                         kit::TextAlignment::kLeft, nullptr, QString());
}
