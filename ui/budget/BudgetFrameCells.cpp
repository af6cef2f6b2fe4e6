// The cells of the budget page: every cell drawn by the page (actual / planned with a progress
// bar), their hints, and the plan of one period typed in place.

#include <QGuiApplication>
#include <QPainter>
#include <cmath>

#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "kit/Drawing.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "plans/Budgets.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/VersionHistory.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/treeview/AmountEditLink.h"
#include "ui/treeview/TreeViewHelper.h"

namespace {

QColor Color(TColor c) {
    return kit::toQColor(c, QGuiApplication::palette());
}

// The first number is the actual amount, the second the planned one. A period without a cell reads
// as 0 and 0, so a caller that must tell a missing cell from a zero one checks pairCells itself,
// as DrawCell does for budgets.
std::pair<double, double> Pair(const moxel::Node& row, int tag) {
    const auto cell = row.pairCells.find(tag);
    return cell == row.pairCells.end() ? std::pair<double, double>{0, 0} : (*cell).second;
}

const moxel::Budget* BudgetOf(const moxel::Node& row) {
    return row.kind == moxel::EntryType::kBudget
               ? dynamic_cast<const moxel::Budget*>(row.entry.get())
               : nullptr;
}

const moxel::Category* CategoryOf(const moxel::Node& row) {
    return row.kind == moxel::EntryType::kCategory
               ? dynamic_cast<const moxel::Category*>(row.entry.get())
               : nullptr;
}

// Months in one period: 1 for a month, 3 for a quarter, 12 for a year. CreateEditor multiplies a
// general plan by it and CommitAmount divides by it, so the two must stay inverse.
int Factor(int interval) {
    return interval <= 0 ? 1 : (interval == 1 ? 3 : 12);
}

}  // namespace

int64_t TFrameBudget::RowCurrency(const moxel::Node& row) const {
    if (row.kind == moxel::EntryType::kBudget) {
        if (const moxel::Budget* budget = BudgetOf(row))
            return budget->currencyId;
        if (Document)
            return Document->budgets->getBudget(row.id).currencyId;
    }
    return MainCurrencyId;
}

// Paints only rows of negative kind. The fill starts at x 0 and runs ten pixels past the cell's
// right edge: with right() at 199 the width is 210, covering 0 to 209.
void TFrameBudget::DrawBand(QPainter& painter, QRect rect, moxel::Node& row) {
    if (row.kind >= 0)
        return;
    painter.fillRect(QRect(0, rect.top(), rect.right() + 10 + 1, rect.height()),
                     Color(Utils::PanelColor()));
}

void TFrameBudget::DrawCell(kit::CellPaint& c) {
    QPainter& p = c.p;
    const moxel::Node& row = c.row;
    const QRect r = c.cell;
    p.setFont(TreeView->font());
    p.setBrush(Qt::NoBrush);
    TColor textColor = c.selected ? Utils::SelectedTextColor() : Utils::TextColor();
    if (row.kind == moxel::EntryType::kBudget && row.unchecked && !c.selected)
        textColor = Utils::FaintTextColor();
    p.setPen(Color(textColor));
    if (const auto text = row.textCells.find(c.tag); text != row.textCells.end()) {
        const moxel::TextCell& value = (*text).second;
        if (value.kind() == moxel::TextCell::kEntry)
            Utils::DrawEntryCell(p, r, 18, value.icon(), QString::fromUtf8(value.text.view()),
                                 value.entryId(), QString(), c.selected);
        else
            Utils::DrawImageText(
                p, r, QString::fromUtf8(value.text.view()),
                c.align & Qt::AlignRight ? kit::TextAlignment::kRight : kit::TextAlignment::kLeft,
                nullptr, QString());
        return;
    }
    const bool budget = row.kind == moxel::EntryType::kBudget;
    const bool entry = row.kind == moxel::EntryType::kCategory;
    // A budget needs a stored pair for the period, while a category without one still shows zeros.
    // Rows of negative kind get figures only with BtTotal checked; everything else stays blank.
    if (c.tag == kNameTag || (budget && !row.pairCells.contains(c.tag)) ||
        (!budget && !entry && !(row.kind < 0 && BtTotal->isChecked())))
        return;
    const auto [actual, planned] = Pair(row, c.tag);
    const int64_t currency = RowCurrency(row);
    // The symbol appears only where the row's currency differs from the main one; the hint and the
    // export show it in both cases.
    const auto symbol = currency != MainCurrencyId ? moxel::Currencies::Symbol::kShown
                                                   : moxel::Currencies::Symbol::kLeftOut;
    const QString a = Document ? Document->FormatMoney(actual, currency, symbol) : QString();
    const QString pl = QStringLiteral(" / ") +
                       (Document ? Document->FormatMoney(planned, currency, symbol) : QString());
    const QFontMetrics metrics = p.fontMetrics();
    const auto textOut = [&p, &metrics](int x, int y, const QString& text) {
        p.drawText(x, y + metrics.ascent(), text);
    };
    const moxel::Category* category = entry ? CategoryOf(row) : nullptr;
    // Without a plan there is nothing to compare with: the actual amount stands alone in the
    // middle, with no slash and no bar.
    if (entry && (!category || category->budgetMode == moxel::kBudgetNone)) {
        textOut(r.left() + (r.width() - metrics.horizontalAdvance(a)) / 2,
                r.top() + (r.height() - metrics.height()) / 2, a);
        return;
    }
    if (planned > 0 && row.kind >= 1) {
        const BarFractions bar = CellBar(actual, planned);
        Utils::ProgressBarLook look;
        look.over = entry || (budget && BudgetOf(row) && BudgetOf(row)->isExpense);
        look.panel = true;
        Utils::DrawProgressBar(p, QRect(QPoint(r.left(), r.top() + 23), QPoint(r.right(), r.top() + 30)),
                               1, bar.filled, bar.second, look);
        p.setPen(Color(textColor));
        p.setBrush(Qt::NoBrush);
    }
    // Both parts are centred as one string but drawn apart, so the plan can be dimmed. In a cell
    // from 0 to 199 with a text of 120 pixels, 70 of them the plan, the margin is 40: the actual
    // amount starts at 40 and the plan at 199 - 40 - 70 = 89.
    const int width = metrics.horizontalAdvance(a + pl);
    textOut(r.left() + (r.width() - width) / 2, r.top() + (r.height() - metrics.height()) / 2, a);
    if (!c.selected)
        p.setPen(Color(Utils::DimTextColor()));
    textOut(r.right() - (r.width() - width) / 2 - metrics.horizontalAdvance(pl),
            r.top() + (r.height() - metrics.height()) / 2, pl);
}

QString TFrameBudget::CellHint(moxel::Node& row, int tag) const {
    if (const auto text = row.textCells.find(tag); text != row.textCells.end())
        return QString::fromUtf8((*text).second.text.view());
    if (tag == kNameTag || !Document)
        return QString();
    const bool budget = row.kind == moxel::EntryType::kBudget;
    const bool entry = row.kind == moxel::EntryType::kCategory;
    if (entry) {
        const moxel::Category* category = CategoryOf(row);
        if (!category || category->budgetMode == moxel::kBudgetNone)
            return QString();
    } else if (!budget && !BtTotal->isChecked()) {
        return QString();
    }
    const auto [actual, planned] = Pair(row, tag);
    // Also keeps the division below away from zero.
    if (planned <= 0)
        return QString();
    // An actual 150 against a planned 200 gives 75% and a remainder of 50; 250 gives 125% and -50.
    const double percentage = actual / planned * 100;
    return Document->FormatNumber(percentage, 1, 1) + QStringLiteral("%, ") +
           Localization::Translate(QStringLiteral("Budgets"), 26505, QStringLiteral("Remainder")) +
           QStringLiteral(": ") +
           Document->FormatMoney(planned - actual, RowCurrency(row),
                                 moxel::Currencies::Symbol::kShown);
}

// A row with id 0, such as the Other row under a category, has no entry of its own that could hold
// a plan.
bool TFrameBudget::CanEdit(moxel::Node& row, int tag) const {
    return Document && tag != kNameTag &&
           (row.kind == moxel::EntryType::kBudget || row.kind == moxel::EntryType::kCategory) &&
           row.id != 0 && TTreeViewHelper::TakesChange(Document, row);
}

std::unique_ptr<kit::EditLink> TFrameBudget::CreateEditor(moxel::Node& row, int column) {
    if (!Document || column <= 0)
        return nullptr;
    const int tag = TreeView->columns().tagOf(column);
    const int f = Factor(Interval());
    double start = 0;
    if (row.kind == moxel::EntryType::kCategory) {
        const moxel::Category category = Document->categories->get(row.id);
        // Only this mode has a monthly amount to scale: 100 starts the editor at 300 for a quarter
        // and 1200 for a year. In other modes the start stays 0 unless the period has its own
        // plan.
        if (category.budgetMode == moxel::kBudgetAmount)
            start = std::fabs(category.budgetAmount * f);
        // A plan typed for this period replaces the scaled one and is not multiplied, because it
        // is stored for the whole period: 250 typed for a quarter comes back as 250.
        if (auto typed = category.periodBudgets.find(tag); typed != category.periodBudgets.end())
            start = std::fabs(typed->second);
    } else if (row.kind == moxel::EntryType::kBudget) {
        const moxel::Budget budget = Document->budgets->getBudget(row.id);
        start = std::fabs(budget.amount * f);
        if (auto typed = budget.periodAmounts.find(tag); typed != budget.periodAmounts.end())
            start = std::fabs(typed->second);
    } else {
        return nullptr;
    }
    auto link = std::make_unique<TAmountEditLink>(
        start, [this](moxel::Node& r, int col, const QString& text, double amount) {
            CommitAmount(r, col, text, amount);
        });
    // It covers the top of the row and leaves the bar visible.
    link->editorHeight = 24;
    return link;
}

void TFrameBudget::ReportRefusal() {
    kit::MessageBox::show(
        this, {kit::Icon::Error,
               QString(),
               Localization::TranslateId(
                   640, "The entry or its parent (account, category, etc) can't be modified!"),
               QString(),
               {kit::Ok},
               kit::Ok});
}

// The change must return false for a refusal, since that result alone decides between cancelling
// and publishing. It runs before StoreChange returns, so a caller's lambda may capture locals by
// reference.
bool TFrameBudget::StoreChange(int actionKind, const std::function<bool()>& change) {
    if (!Document)
        return false;
    moxel::Storage& storage = *Document->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    storage.beginAction(static_cast<moxel::ActionType>(actionKind));
    if (!change()) {
        // Cancels only if the undo list grew since the start; otherwise the change recorded
        // nothing and the last step there belongs to earlier work.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        ReportRefusal();
        return false;
    }
    Document->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    return true;
}

// The plan is stored as a positive amount, the way the evaluation reads it: the cell, the
// history and the editor then all show the same figure.
void TFrameBudget::CommitAmount(moxel::Node& row, int column, const QString& text,
                                double amount) {
    if (!Document)
        return;
    // Plans are keyed by the period key in the column's tag, not by the column's position, which
    // shifts with order and depth.
    const int tag = TreeView->columns().tagOf(column);
    // Empty text and a typed 0 differ: the first removes the period's own plan, so the general
    // amount applies again, the second stores a plan of 0.
    const bool empty = text.trimmed().isEmpty();
    const double plan = std::fabs(amount);
    if (row.kind == moxel::EntryType::kBudget) {
        moxel::Budget copy = Document->budgets->getBudget(row.id);
        // No entry to change: the refusal is reported before any action is opened.
        if (copy.id() == 0)
            return ReportRefusal();
        if (empty)
            copy.periodAmounts.erase(tag);
        else
            copy.periodAmounts[tag] = plan;
        StoreChange(moxel::kActionEdit, [&] { return Document->budgets->updateBudget(copy); });
    } else if (row.kind == moxel::EntryType::kCategory) {
        moxel::Category copy = Document->categories->get(row.id);
        if (copy.id() == 0)
            return ReportRefusal();
        if (amount != 0 && copy.budgetMode == moxel::kBudgetNone) {
            // A first plan typed for a quarter or a year is spread over its months.
            copy.budgetMode = moxel::kBudgetAmount;
            // 300 typed for a quarter or 1200 for a year both give 100 a month. It becomes the
            // category's general plan, so it counts for other periods too, not just the one typed.
            copy.budgetAmount = std::fabs(amount / Factor(Interval()));
        } else if (empty) {
            copy.periodBudgets.erase(tag);
        } else {
            copy.periodBudgets[tag] = plan;
        }
        StoreChange(moxel::kActionEdit, [&] { return Document->categories->update(copy); });
    }
}
