// The budget page's commands: add, edit and delete budgets, the transactions behind a row and
// the CSV export of the page.

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "kit/AtomicWrite.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "plans/Budgets.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/fileio/CsvField.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/budget/BudgetHistoryForm.h"
#include "ui/budget/EditBudgetForm.h"
#include "ui/categories/EditCategoryForm.h"
#include "ui/common/CsvFileName.h"
#include "ui/common/Rights.h"
#include "ui/register/TransactionsForm.h"

void TFrameBudget::BtAddClick() {
    if (!Document)
        return;
    TFormEditBudget editor(this);
    // Id 0 opens the dialog for a new budget; BtEditClick passes the id of an existing one.
    editor.Execute(Document, 0);
}

// Works on the focused row alone, unlike deleting, which takes the whole selection. A category row
// with id 0 has no entry to open and is passed over.
void TFrameBudget::BtEditClick() {
    moxel::Node* focused = TreeView->focusedRow();
    if (!focused || !Document)
        return;
    if (focused->kind == moxel::EntryType::kBudget) {
        TFormEditBudget editor(this);
        editor.Execute(Document, focused->id);
    } else if (focused->kind == moxel::EntryType::kCategory && focused->id != 0) {
        TFormEditCategory editor(this);
        editor.Execute(Document, 0, focused->id);
    }
}

void TFrameBudget::BtDeleteClick() {
    if (!Document)
        return;
    std::vector<int64_t> doomed;
    for (moxel::Node* row : TreeView->selectedRows())
        if (row && row->kind == moxel::EntryType::kBudget)
            doomed.push_back(row->id);
    // Nothing to remove: no undo step, no sync part.
    if (doomed.empty())
        return;
    // All budgets go in one action, so one undo covers them. The first refusal ends the loop and
    // StoreChange cancels the action they share: with three selected and the second refused, the
    // third is not tried.
    StoreChange(moxel::kActionDelete, [&] {
        for (int64_t id : doomed)
            if (!Document->budgets->removeBudget(id))
                return false;
        return true;
    });
}

void TFrameBudget::TreeViewDblClick() {
    // A row with children only opens or closes.
    if (moxel::Node* focused = TreeView->focusedRow(); focused && focused->visibleChildren.empty())
        BtShowTransactionsClick();
}

void TFrameBudget::BtShowTransactionsClick() {
    moxel::Node* focused = TreeView->focusedRow();
    if (!focused || !Document)
        return;
    // A budget has its own history window, which takes the page's interval and both switches; a
    // category goes on to the general transactions window with a filter built below.
    if (focused->kind == moxel::EntryType::kBudget) {
        TFormBudgetHistory history(this);
        history.Execute(Document, focused->id, Interval(), BtAmortization->isChecked(),
                        BtAlternativeDate->isChecked());
        return;
    }
    if (focused->kind != moxel::EntryType::kCategory)
        return;
    // The last id of the chain picks the filter kind: a chain ending in 4 gives kind 1, and an
    // empty chain counts as 0 and gives 8.
    const std::vector<int64_t> chain = Document->categories->ancestorChain(focused->id);
    moxel::FilterList filter;
    filter.emplace_back(0, 8, 0);
    filter.emplace_back(focused->id, FilterKindOfDirectory(chain.empty() ? 0 : chain.back()), 0);
    for (int64_t account : Document->accounts->VisibleIds()) filter.emplace_back(account, 0, 0);
    TFormTransactions window(this);
    window.setWindowTitle(QString::fromStdString(moxel::RowCells::DisplayName(*focused)));
    // The dates are those of the document's interval, whichever period column was clicked.
    window.Execute(Document, QStringLiteral("BudgetTransactionsWindow"), {},
                   moxel::DayTime{Document->interval.startDay(), 0},
                   moxel::DayTime{Document->interval.endDay(), 0}, MainCurrencyId, filter,
                   BtAlternativeDate->isChecked());
}

namespace {

// For names and captions. The quoting comes last so that it encloses whatever the formula
// protection puts in.
std::string Field(const QString& text) {
    return moxel::QuoteCsvField(moxel::ProtectCsvFormula(text.toStdString()), ';');
}

// A negative amount begins with a minus sign, which spreadsheets can also read as the start of a
// formula; amounts are therefore quoted but not run through that protection.
std::string AmountField(const QString& text) {
    return moxel::QuoteCsvField(text.toStdString(), ';');
}

}  // namespace

// Adds one line with the name and then two fields, actual and planned, for each period, the same
// layout as the header of CsvLines: 12 periods make 25 fields. Fields without a figure are left
// empty but keep their separators.
void TFrameBudget::ExportRow(const moxel::Node& row, std::vector<std::string>& lines) const {
    const int64_t currency = RowCurrency(row);
    const bool budget = row.kind == moxel::EntryType::kBudget;
    const bool entry = row.kind == moxel::EntryType::kCategory;
    std::string line;
    QString name;
    if (entry && row.id != 0) {
        name = Document->GetCategoryPath(row.id, QStringLiteral(":"));
    } else if (entry) {
        // The row with id 0 has no path of its own: under a category Food it becomes Food:Other,
        // elsewhere just Other.
        const int64_t parent = row.parent ? row.parent->id : 0;
        if (row.parent && row.parent->kind == moxel::EntryType::kCategory && parent >= 1)
            name = Document->GetCategoryPath(parent, QStringLiteral(":")) + u':';
        name += Localization::TranslateId(21006, QStringLiteral("Other"));
    } else if (const auto cell = row.textCells.find(kNameTag); cell != row.textCells.end()) {
        name = QString::fromUtf8((*cell).second.text.view());
    }
    line += Field(name);
    // Decides whether the planned field is filled; a category without a plan, or a total row,
    // leaves it empty instead of writing 0.
    bool budgeted = budget;
    if (entry) {
        const auto* category = dynamic_cast<const moxel::Category*>(row.entry.get());
        budgeted = category && category->budgetMode != moxel::kBudgetNone;
    }
    for (const PeriodColumn& period : periods_) {
        line += ';';
        if (!BtTotal->isChecked() && !entry && !(budget && row.pairCells.contains(period.tag))) {
            // With the separator already added, this one leaves both fields of the period empty
            // and the next period under its own caption.
            line += ';';
            continue;
        }
        const auto cell = row.pairCells.find(period.tag);
        const double actual = cell == row.pairCells.end() ? 0.0 : (*cell).second.first;
        const double planned = cell == row.pairCells.end() ? 0.0 : (*cell).second.second;
        line += AmountField(Document->FormatMoney(actual, currency, moxel::Currencies::Symbol::kShown));
        line += ';';
        if (budgeted)
            line += AmountField(
                Document->FormatMoney(planned, currency, moxel::Currencies::Symbol::kShown));
    }
    lines.push_back(std::move(line));
}

std::vector<std::string> TFrameBudget::CsvLines() const {
    std::vector<std::string> lines;
    if (!Document)
        return lines;
    std::string header = Field(TreeView->columns().at(TreeView->columns().logicalOf(kNameTag)).caption);
    const QString budgetText = Localization::Translate(QStringLiteral("Budgets"), 1081,
                                                       QStringLiteral("Budget"));
    for (const PeriodColumn& period : periods_) {
        header += ';' + Field(period.caption);
        header += ';' + Field(budgetText);
    }
    lines.push_back(std::move(header));
    // The rows as the tree shows them: sorted and searched, collapsed ones' children included.
    const QAbstractItemModel* model = TreeView->model();
    // A stack walks the rows depth first. Siblings are pushed last to first so the first comes off
    // first: with A holding a1 and a2, followed by B, the lines come out as A, a1, a2, B.
    std::vector<QModelIndex> pending;
    for (int i = model->rowCount() - 1; i >= 0; --i) pending.push_back(model->index(i, 0));
    while (!pending.empty()) {
        const QModelIndex at = pending.back();
        pending.pop_back();
        if (const moxel::Node* row = TreeView->nodes().row(at))
            ExportRow(*row, lines);
        for (int i = model->rowCount(at) - 1; i >= 0; --i) pending.push_back(model->index(i, 0, at));
    }
    return lines;
}

void TFrameBudget::BtExportClick() {
    // Rights are checked before the file dialog opens, so a refused user is not asked for a name.
    if (!Document || !Rights::CheckExport(this, Document.get()))
        return;
    kit::FileRequest request;
    request.mode = kit::FileRequest::Save;
    request.folder = AppSettings::GetDataFolder();
    request.filter = QStringLiteral("Comma separated values (*.csv)");
    const QString chosen = kit::FileDialog::run(this, request);
    if (chosen.isEmpty())
        return;
    const QString name = CompleteCsvName(chosen);
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding of names that
    // aren't plain ASCII.
    QByteArray bytes("\xEF\xBB\xBF");
    for (const std::string& line : CsvLines()) {
        bytes.append(line.data(), static_cast<qsizetype>(line.size()));
        bytes.append("\r\n");
    }
    // All lines are gathered in memory first and written in one go, so a failure doesn't leave a
    // half-written file under the chosen name.
    if (!kit::writeFileAtomic(name, bytes)) {
        kit::MessageBox::show(
            this, {kit::Icon::Error,
                   QString(),
                   Localization::TranslateId(1052, QStringLiteral("Can't open file")) +
                       QStringLiteral(": ") + name,
                   QString(),
                   {kit::Ok},
                   kit::Ok});
        return;
    }
    if (kit::MessageBox::show(this, {kit::Icon::Question,
                                     QString(),
                                     Localization::TranslateId(
                                         18022, QStringLiteral("Export successful. Show file location?")),
                                     QString(),
                                     {kit::Yes, kit::No},
                                     kit::Yes}) == kit::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(name).absolutePath()));
}
