/*
 * Shows how one budget fared in each month, quarter or year and lets the plan of a period be typed
 * over. Reload builds the tree of periods from the document, hands it to the list on the left and
 * then fills the embedded register from the focused period through ShowPeriodTransactions. The
 * number cells of the period rows feed the painting, the hint and the average. A typed plan goes
 * from CreateEditor to OnAmountEdited, which stores it as an undoable action and announces the
 * change. Execute must set the document, the budget id and the register before Reload can show
 * anything.
 */
#include "ui/budget/BudgetHistoryForm.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "kit/ButtonedEdit.h"
#include "kit/CellKeys.h"
#include "kit/Drawing.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WaitCursor.h"
#include "kit/WindowGeometry.h"
#include "plans/Budgets.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/IntervalCaption.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/VersionHistory.h"
#include "ui/budget/EditBudgetForm.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/common/ViewRefresh.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/translation/TranslationButton.h"
#include "ui/treeview/AmountEditLink.h"

namespace {

const QString kContext = QStringLiteral("BudgetHistory");
// DrawPeriod puts the progress bar at 28 to 34 pixels below the top of the row, so a height under
// 35 would cut the bar off.
constexpr int kRowHeight = 36;

QString Tr(uint32_t id, const char* text) {
    return Localization::Translate(kContext, id, QString::fromUtf8(text));
}

QColor Color(TColor c) {
    return kit::toQColor(c, QGuiApplication::palette());
}

// A row without the cell counts as 0. A period lacking a plan therefore gets no bar from PeriodBar
// and 0 percent in PeriodHint, and one lacking an actual amount still counts as a period in the
// average.
double Number(const moxel::Node& row, int tag) {
    const auto cell = row.numberCells.find(tag);
    return cell == row.numberCells.end() ? 0.0 : (*cell).second;
}

QToolButton* NewSpeedButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    button->setFixedSize(25, 25);
    return button;
}

}  // namespace

// Without a positive plan the default bar comes back, and its length of 0 tells DrawPeriod to draw
// none. With a plan of 50, a largest amount of 100 and 75 actual, the length is 0.55, filled is
// capped at 1 and second is 1.5, which reaches 0.825 of the full width. The cap of second is 1 /
// length, so an actual amount of 200 stops at 1.82 times 0.55, the whole width, instead of running
// out of the row.
TFormBudgetHistory::Bar TFormBudgetHistory::PeriodBar(double actual, double planned,
                                                      double largest) {
    if (planned <= 0 || largest <= 0)
        return {};
    Bar bar;
    bar.length = 0.1 + 0.9 * planned / largest;
    bar.filled = std::min(actual / planned, 1.0);
    bar.second = std::min(actual / planned, 1.0 / bar.length);
    return bar;
}

TFormBudgetHistory::TFormBudgetHistory(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormBudgetHistory"));
    setProperty("translationContext", kContext);
    setSizeGripEnabled(true);
    // An empty root stands in until the first Reload, because the row hooks and TreeViewChange
    // dereference periodRows_ without a null check.
    periodRows_ = std::make_shared<moxel::Node>(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    auto* top = new QHBoxLayout(TopPanel);
    CBInterval = new QComboBox(TopPanel);
    CBInterval->setObjectName(QStringLiteral("CBInterval"));
    // The three entries get their texts in ApplyTexts. Their positions are the interval numbers 0,
    // 1 and 2 that Interval, Reload and CreateEditor work with, so the order must stay.
    CBInterval->addItems({QString(), QString(), QString()});
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // Execute can preset the interval without causing a Reload before the register exists.
    connect(CBInterval, &QComboBox::activated, this, [this] { Reload(); });
    EdSearch = new kit::ButtonedEdit(TopPanel);
    EdSearch->setObjectName(QStringLiteral("EdSearch"));
    EdSearch->setFixedWidth(150);
    EdSearch->setLeftButton("search", true);
    EdSearch->setRightButton("clear", false);
    // Typing refilters the register at once. The list of periods takes the search text into
    // account at the next Reload.
    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        EdSearch->setRightButton("clear", !text.isEmpty());
        ShowPeriodTransactions();
    });
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this, [this] { EdSearch->clear(); });
    top->addWidget(CBInterval);
    top->addStretch();
    top->addWidget(EdSearch);
    layout->addWidget(TopPanel);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    LeftPanel = new QWidget(Splitter1);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    LeftPanel->setMinimumWidth(200);
    LeftPanel->setMaximumWidth(400);
    auto* left = new QVBoxLayout(LeftPanel);
    left->setContentsMargins(0, 0, 0, 0);
    TreeView = new kit::NodeTreeView(LeftPanel);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->columns().add({9, QString(), Qt::AlignLeft | Qt::AlignVCenter, 0, true});
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(0);
    TreeView->setRootIsDecorated(false);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView->setDefaultRowHeight(kRowHeight);
    TreeView->setEditDelay(300);
    TreeView->header()->setStretchLastSection(true);
    auto& hooks = TreeView->hooks();
    // Gives the focus back to the period that had it before the rows were rebuilt. Reload replaces
    // the nodes, so the period is found again by its position among the visible rows and not by
    // its address. A KeptRowIndex of -1 leaves all rows unfocused.
    hooks.initRow = [this](moxel::Node& row) {
        kit::RowInit init;
        const auto& rows = periodRows_->visibleChildren;
        const auto at = std::find_if(rows.begin(), rows.end(),
                                     [&row](const auto& r) { return r.get() == &row; });
        const int index = at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
        init.focused = init.selected = KeptRowIndex != -1 && index == KeptRowIndex;
        return init;
    };
    hooks.paintCell = [this](kit::CellPaint& cell) { DrawPeriod(cell); };
    hooks.hint = [this](moxel::Node& row, int) { return PeriodHint(row); };
    // A period's amount is the budget's: editable only where the budget may be stored.
    hooks.canEdit = [this](moxel::Node& row, int) {
        // The budget is read from the document on each request instead of taken from budget_, so a
        // budget that has since been removed or locked refuses the edit.
        if (row.kind == 0 || !document_)
            return false;
        const moxel::Budget budget = document_->budgets->getBudget(budgetId_);
        return budget.id() != 0 && !document_->isSaveDenied(budget);
    };
    hooks.createEditor = [this](moxel::Node& row, int) { return CreateEditor(row); };
    // A period's plan is typed in place as in a grid: F2, Enter or a figure opens it.
    kit::editCellsByKeys(*TreeView);
    // Moving to another period reaches the register through TreeViewChange, which also remembers
    // the position for the next rebuild.
    connect(TreeView, &kit::NodeTreeView::selectionChangedDelayed, this,
            &TFormBudgetHistory::TreeViewChange);
    left->addWidget(TreeView, 1);
    auto* panel1 = new QWidget(LeftPanel);
    panel1->setObjectName(QStringLiteral("Panel1"));
    auto* average = new QHBoxLayout(panel1);
    LbAverage = new QLabel(panel1);
    LbAverage->setObjectName(QStringLiteral("LbAverage"));
    LbAverageValue = new QLabel(panel1);
    LbAverageValue->setObjectName(QStringLiteral("LbAverageValue"));
    LbAverageValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    average->addWidget(LbAverage);
    average->addWidget(LbAverageValue, 1);
    left->addWidget(panel1);
    MainPanel = new QWidget(Splitter1);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    auto* main = new QVBoxLayout(MainPanel);
    main->setContentsMargins(0, 0, 0, 0);
    Splitter1->addWidget(LeftPanel);
    Splitter1->addWidget(MainPanel);
    Splitter1->setStretchFactor(1, 1);
    layout->addWidget(Splitter1, 1);

    auto* bottomPanel = new QWidget(this);
    bottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    auto* bottom = new QHBoxLayout(bottomPanel);
    BtAdd = NewSpeedButton(bottomPanel, "BtAdd", "add");
    BtDelete = NewSpeedButton(bottomPanel, "BtDelete", "remove");
    BtDelete->setEnabled(false);
    BtExport = NewSpeedButton(bottomPanel, "BtExport", "share");
    BtTranslation = TranslationButton::New(
        bottomPanel, kContext, [this] { ApplyTexts(); }, [this] { return document_; });
    BtEdit = FormParts::NewButton(bottomPanel, QStringLiteral("BtEdit"));
    BtCancel = FormParts::NewButton(bottomPanel, QStringLiteral("BtCancel"));
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addWidget(BtExport);
    bottom->addWidget(BtTranslation);
    bottom->addStretch();
    bottom->addWidget(BtEdit);
    bottom->addWidget(BtCancel);
    layout->addWidget(bottomPanel);
    // Id 0 opens the transaction editor on a new entry. The handlers here check document_ or
    // Register because both are still null between construction and Execute.
    connect(BtAdd, &QToolButton::clicked, this, [this] {
        if (!document_)
            return;
        TFormEditTransaction editor(this);
        editor.OpenEditor(document_, 0, false);
    });
    connect(BtDelete, &QToolButton::clicked, this, [this] {
        if (Register)
            Register->DeleteSelected();
    });
    connect(BtExport, &QToolButton::clicked, this, [this] {
        if (Register)
            Register->ExportToCsv();
    });
    connect(BtEdit, &QPushButton::clicked, this, [this] {
        if (!document_)
            return;
        TFormEditBudget editor(this);
        editor.Execute(document_, budgetId_);
    });
    // Calls done directly instead of reject, so the button closes the window even while a plan is
    // being typed in the period list, where Escape would end just the edit. An edit open in the
    // register keeps the window open in both cases.
    connect(BtCancel, &QPushButton::clicked, this, [this] {
        if (Register && Register->TreeView->isEditing())
            return;
        done(QDialog::Rejected);
    });

    FormParts::ApplyFontSize(*this);
    setMinimumSize(670, 400);
    kit::IniFile& ini = AppSettings::GetIniFile();
    kit::WindowGeometry::restore(*this, ini, kSection, QSize(800, 600));
    // The clamp repeats the minimum and maximum width of LeftPanel, so a stored width outside 200
    // to 400 is pulled back into range. With a stored 250 and a window 800 wide the split is 250
    // to 550, and the right side gets at least 100 in a very narrow window.
    const int panel =
        AppSettings::ReadInteger(ini, QString::fromLatin1(kSection), QStringLiteral("PanelWidth"), 250);
    Splitter1->setSizes({std::clamp(panel, 200, 400), std::max(width() - panel, 100)});
}

TFormBudgetHistory::~TFormBudgetHistory() = default;

// Runs before the window is shown and again when the translation button reports a change.
void TFormBudgetHistory::ApplyTexts() {
    // Once Reload has loaded a budget the title is that budget's name, and a change of language
    // must not replace it with the general caption.
    if (budget_.id() == 0)
        setWindowTitle(Tr(1081, "Budget"));
    CBInterval->setItemText(0, Tr(21013, "Month"));
    CBInterval->setItemText(1, Tr(21014, "Quarter"));
    CBInterval->setItemText(2, Tr(21015, "Year"));
    CBInterval->setAccessibleName(Localization::Translate(QStringLiteral("Budgets"), 26001,
                                                          QStringLiteral("Interval")));
    EdSearch->setPlaceholderText(Tr(23013, "Search"));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    LbAverage->setText(Tr(26501, "Average"));
    BtAdd->setToolTip(Tr(4, "Add"));
    BtDelete->setToolTip(Tr(6, "Delete"));
    BtExport->setToolTip(Tr(1062, "Export"));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtEdit->setText(Tr(5, "Edit"));
    BtCancel->setText(Tr(8, "Close"));
    for (QToolButton* button : {BtAdd, BtDelete, BtExport})
        button->setAccessibleName(button->toolTip());
    Tr(26505, "");
}

// The clamp turns the combo box's -1 for no selection into 0, the month.
int TFormBudgetHistory::Interval() const {
    return std::clamp(CBInterval->currentIndex(), 0, 2);
}

// Runs the window modally and returns when it closes. Each call adds a new register to MainPanel,
// so a form object serves one showing. The register gets its columns, its selection handler and
// the document before the first Reload hands it rows.
void TFormBudgetHistory::Execute(std::shared_ptr<TDocument> document, int64_t budgetId,
                                 int interval, bool amortization, bool alternativeDate) {
    ApplyTexts();
    document_ = std::move(document);
    budgetId_ = budgetId;
    amortization_ = amortization;
    alternativeDate_ = alternativeDate;
    CBInterval->setCurrentIndex(std::clamp(interval, 0, 2));
    Register = new TFrameTransactions(MainPanel);
    MainPanel->layout()->addWidget(Register);
    Register->AddColumns(QString::fromLatin1(kSection), {});
    // Deleting needs both a selection and the right to delete transactions, so the button is
    // worked out anew on each change of selection.
    Register->OnSelectionChanged = [this](const std::vector<moxel::Node*>& rows, QString&) {
        BtDelete->setEnabled(!rows.empty() &&
                             Rights::MayDelete(document_.get(), moxel::Permission::kTransactions));
    };
    Register->setVisible(true);
    Register->SetDocument(document_);
    Register->ApplyTexts();
    Reload();
    // While open the window follows every change, once per burst and after an open edit.
    auto* refresh = new TViewRefresh(this, [this] { Reload(); });
    // A Reload gives the tree a new root, which would take the row away from under an open editor.
    // That is why the refresh waits for the edit to finish.
    refresh->WaitWhile([this] { return TreeView->isEditing(); });
    refresh->WaitForEdits(TreeView);
    refresh->TakeOver();
    kit::runModal(*this);
    kit::IniFile& ini = AppSettings::GetIniFile();
    AppSettings::WriteInteger(ini, QString::fromLatin1(kSection), QStringLiteral("PanelWidth"),
                              LeftPanel->width());
    // A maximized or minimized window keeps the geometry stored earlier, so the next opening does
    // not take over a full-screen size as the normal one. The panel width above is stored in
    // either state.
    if (windowState() == Qt::WindowNoState)
        kit::WindowGeometry::save(*this, ini, kSection);
    // The notification is handed back before DataChanged is sent, so that this last event reaches
    // the views behind the window, which did not follow the changes made while it was open.
    refresh->GiveBack();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Rebuilds everything shown from the document: the period rows, the title, the rights of the
// buttons, the register and the average. It runs at the start, on a change of interval and on each
// refresh, and does nothing before Execute has set a document.
void TFormBudgetHistory::Reload() {
    if (!document_)
        return;
    kit::WaitCursor wait;
    const int interval = Interval();
    // The history builder counts intervals from 2, so the positions 0, 1 and 2 of the combo box
    // are passed as 2, 3 and 4.
    periodRows_ = document_->budgets->buildHistory(
        budgetId_, interval + 2, document_->interval.endDay(),
        amortization_ ? moxel::Amortization::kSpread : moxel::Amortization::kIgnored,
        alternativeDate_ ? moxel::Transactions::Placement::kByAlternativeDate
                         : moxel::Transactions::Placement::kByDate);
    budget_ = document_->budgets->getBudget(budgetId_);
    setWindowTitle(QString::fromStdString(budget_.title));
    Rights::EnableExport(document_.get(), {BtExport});
    BtAdd->setEnabled(Rights::MayCreate(document_.get(), moxel::Permission::kTransactions));
    const QString search = EdSearch->text();
    if (!search.isEmpty()) {
        // The periods with a transaction that matches.
        const moxel::RowCells::Collections collections{document_->settings, document_->currencies,
                                                       document_->accounts, document_->categories};
        // The cells are filled before FilterRowsByText runs, as in ShowPeriodTransactions, so the
        // filter works on filled rows.
        for (const auto& period : periodRows_->children)
            moxel::RowCells::Fill(*period, {2000, 9, 405, 406, 419}, document_->storage,
                                  collections, budget_.currencyId);
        Utils::FilterRowsByText(*periodRows_, search, moxel::EntryType::kTransaction,
                                moxel::Favourites::kAll);
        // Only the period rows are listed here.
        for (const auto& period : periodRows_->visibleChildren) period->visibleChildren.clear();
    } else {
        // With no search text each period is listed. The copy is needed because the tree, the
        // index lookups and the average all read visibleChildren and not children.
        periodRows_->visibleChildren.assign(periodRows_->children.begin(),
                                            periodRows_->children.end());
    }
    // Setting the root has to come before ShowPeriodTransactions, which asks the tree for its
    // focused row and would otherwise still get one of the old nodes.
    TreeView->setRoot(periodRows_);
    // With nothing selected after the rebuild, the kept position may point past the end. If it was
    // 5 and a search leaves 3 rows, initRow matches none of them, and without a focused row the
    // index goes back to -1 instead of marking an unrelated period later.
    if (TreeView->selectedRows().empty()) {
        moxel::Node* focused = TreeView->focusedRow();
        const auto& rows = periodRows_->visibleChildren;
        const auto at = std::find_if(rows.begin(), rows.end(),
                                     [focused](const auto& r) { return r.get() == focused; });
        KeptRowIndex = focused && at != rows.end() ? static_cast<int>(at - rows.begin()) : -1;
    }
    ShowPeriodTransactions();
    // The average of the periods listed: their actual amounts over their number.
    const auto& shown = periodRows_->visibleChildren;
    // An empty list has no average, and the early branch also keeps the division below from
    // dividing by zero. Three periods with 100, 200 and 300 give 200. With a search, just the
    // periods that match are averaged.
    if (shown.empty()) {
        LbAverageValue->setText(QString());
    } else {
        double total = 0;
        for (const auto& period : shown) total += Number(*period, 403);
        LbAverageValue->setText(document_->FormatMoney(total / static_cast<double>(shown.size()),
                                                       budget_.currencyId,
                                                       moxel::Currencies::Symbol::kShown));
    }
}

// Keeps the position of the focused period so that initRow can find it after the next Reload, then
// shows its transactions.
void TFormBudgetHistory::TreeViewChange() {
    moxel::Node* focused = TreeView->focusedRow();
    const auto& rows = periodRows_->visibleChildren;
    const auto at = std::find_if(rows.begin(), rows.end(),
                                 [focused](const auto& r) { return r.get() == focused; });
    KeptRowIndex = focused && at != rows.end() ? static_cast<int>(at - rows.begin()) : -1;
    ShowPeriodTransactions();
}

// The register gets a root of its own that shares the transaction nodes of the period, so
// filtering sets the visible rows of that root and leaves the period's lists as they are. With no
// period focused the root stays empty, which clears the register.
void TFormBudgetHistory::ShowPeriodTransactions() {
    if (!Register || !document_)
        return;
    auto root = std::make_shared<moxel::Node>(0, 0);
    if (moxel::Node* period = TreeView->focusedRow(); period && period->kind != 0) {
        root->children = period->children;
        const moxel::RowCells::Collections collections{document_->settings, document_->currencies,
                                                       document_->accounts, document_->categories};
        moxel::RowCells::Fill(*root, Register->GetVisibleColumnTags(), document_->storage,
                              collections, budget_.currencyId);
        Utils::FilterRowsByText(*root, EdSearch->text(), moxel::EntryType::kTransaction,
                                moxel::Favourites::kAll);
    }
    Register->SetNodeList(root, budget_.currencyId);
}

// Draws one period from right to left: the plan at the right edge, the actual amount before it,
// and the interval caption in what is left. The bar lies below the text, near the bottom of the
// row.
void TFormBudgetHistory::DrawPeriod(kit::CellPaint& c) {
    QPainter& p = c.p;
    const moxel::Node& row = c.row;
    const int h = c.cell.height();
    const int left = h / 4;
    // The right edge comes from the viewport and not from the cell, with a quarter of the row
    // height as margin on both sides, 9 pixels for a row of 36.
    const int right = TreeView->viewport()->width() - h / 4;
    const QRect r(QPoint(left, c.cell.top()), QPoint(right, c.cell.bottom()));
    p.setFont(TreeView->font());
    p.setBrush(Qt::NoBrush);
    const TColor text = c.selected ? Utils::SelectedTextColor() : Utils::TextColor();
    p.setPen(Color(text));
    const double actual = Number(row, 403), planned = Number(row, 1081);
    const QString a = document_ ? document_->FormatMoney(actual, budget_.currencyId,
                                                         moxel::Currencies::Symbol::kLeftOut)
                                : QString();
    const QString pl = QStringLiteral(" / ") +
                       (document_ ? document_->FormatMoney(planned, budget_.currencyId,
                                                           moxel::Currencies::Symbol::kLeftOut)
                                  : QString());
    // The period's first and last days are date values.
    const QString caption = Utils::FormatInterval(moxel::DayTime::fromDateTime(Number(row, 400)),
                                                  moxel::DayTime::fromDateTime(Number(row, 417)));
    const Bar bar = PeriodBar(actual, planned, Number(*periodRows_, 1));
    if (bar.length > 0) {
        Utils::ProgressBarLook look;
        look.over = budget_.isExpense != 0;
        look.panel = true;
        Utils::DrawProgressBar(p, QRect(QPoint(left, r.top() + 28), QPoint(right, r.top() + 34)),
                               bar.length, bar.filled, bar.second, look);
        // The bar is drawn with the same painter, so the pen and brush for the text are set again
        // afterwards.
        p.setPen(Color(text));
        p.setBrush(Qt::NoBrush);
    }
    const QFontMetrics metrics = p.fontMetrics();
    // drawText takes the baseline, so the ascent is added to the top of the centred line of text.
    const int y = r.top() + (r.height() - metrics.height()) / 2 + metrics.ascent();
    // If right is 391, the plan 60 wide and the actual amount 40 wide, the plan starts at 331 and
    // the actual amount at 291. The caption is then clipped at 287, so a long one cannot run into
    // the figures.
    const int plannedX = right - metrics.horizontalAdvance(pl);
    const int actualX = plannedX - metrics.horizontalAdvance(a);
    p.drawText(actualX, y, a);
    p.save();
    p.setClipRect(QRect(QPoint(left, r.top()), QPoint(actualX - 4, r.bottom())));
    p.drawText(left, y, caption);
    // Lifts the clip again; without it the plan, which lies to the right of the clipped area,
    // would not appear.
    p.restore();
    if (!c.selected)
        p.setPen(Color(Utils::DimTextColor()));
    p.drawText(plannedX, y, pl);
}

// With 75 spent of a plan of 50 the hint gives 150 percent and a remainder of -25. Without a
// positive plan the percentage is 0, which avoids a division by zero.
QString TFormBudgetHistory::PeriodHint(const moxel::Node& row) const {
    if (!document_)
        return QString();
    const double actual = Number(row, 403), planned = Number(row, 1081);
    const double percentage = planned > 0 ? actual / planned * 100 : 0;
    return document_->FormatNumber(percentage, 1, 1) + QStringLiteral("%, ") +
           Localization::TranslateId(26505, QStringLiteral("Remainder")) + QStringLiteral(": ") +
           document_->FormatMoney(planned - actual, budget_.currencyId,
                                  moxel::Currencies::Symbol::kShown);
}

// The editor opens with the plan in force for the period. The budget's amount is scaled to the
// interval, so 100 gives 100 for a month, 300 for a quarter and 1200 for a year. An amount stored
// for this period, found under the row's id, takes its place and is not scaled.
std::unique_ptr<kit::EditLink> TFormBudgetHistory::CreateEditor(moxel::Node& row) {
    if (!document_)
        return nullptr;
    const moxel::Budget budget = document_->budgets->getBudget(budgetId_);
    const int factor = Interval() == 0 ? 1 : (Interval() == 1 ? 3 : 12);
    double start = std::fabs(budget.amount * factor);
    if (auto typed = budget.periodAmounts.find(static_cast<int32_t>(row.id));
        typed != budget.periodAmounts.end())
        start = std::fabs(typed->second);
    auto link = std::make_unique<TAmountEditLink>(
        start, [this](moxel::Node& r, int, const QString& text, double amount) {
            OnAmountEdited(r, text, amount);
        });
    link->editorHeight = 24;
    return link;
}

// Takes the typed plan of one period into a copy of the budget and stores that copy, so a refused
// store leaves budget_ as it was. The list is not touched here; it follows through DataChanged.
void TFormBudgetHistory::OnAmountEdited(moxel::Node& row, const QString& text, double amount) {
    if (!document_)
        return;
    moxel::Budget copy = document_->budgets->getBudget(budgetId_);
    if (copy.id() == 0)
        return;
    const int32_t key = static_cast<int32_t>(row.id);
    // Empty text removes the period's own amount, after which CreateEditor starts again from the
    // scaled budget amount. A typed 0 is different: it is stored as a plan of 0.
    if (text.trimmed().isEmpty())
        copy.periodAmounts.erase(key);
    else
        copy.periodAmounts[key] = std::fabs(amount);
    moxel::Storage& storage = *document_->storage;
    moxel::VersionHistory& history = storage.versionHistory();
    // Both are taken before beginAction, and auto makes a copy of the redo list, so the earlier
    // state is at hand if the store is refused.
    const auto redo = history.redoList();
    const size_t actions = history.undoList().size();
    storage.beginAction(moxel::kActionEdit);
    if (!document_->budgets->updateBudget(copy)) {
        // The step is cancelled just when the list has grown since the count was taken. Otherwise
        // this attempt opened no step, and cancelling could hit an earlier one.
        if (history.undoList().size() > actions)
            history.cancelAction(redo);
        kit::MessageBox::show(
            this, {kit::Icon::Error,
                   QString(),
                   Localization::TranslateId(
                       640, "The entry or its parent (account, category, etc) can't be modified!"),
                   QString(),
                   {kit::Ok},
                   kit::Ok});
        return;
    }
    document_->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Escape while a period's plan is typed ends that edit, not the window.
void TFormBudgetHistory::reject() {
    if (TreeView->isEditing()) {
        TreeView->cancelEdit();
        return;
    }
    // An edit in the register is left running and the window stays open.
    if (Register && Register->TreeView->isEditing())
        return;
    QDialog::reject();
}
