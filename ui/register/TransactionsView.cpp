/*
 * Builds the page's bars and feeds its register with rows made in the background. SetDocument
 * creates the register on its first call and restores the saved choices, but loads no rows; that
 * happens when SetFilter or a menu choice leads to Reload. Reload copies what the build needs, and
 * its result lands in rows_, from where ShowRows hands it to the register. A search either narrows
 * rows_ in place or, for long lists, goes through Reload again.
 */
#include "ui/register/TransactionsView.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/Currencies.h"
#include "kit/ButtonedEdit.h"
#include "kit/IniFile.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/WaitCursor.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/User.h"
#include "transactions/Transactions.h"
#include "ui/common/RegisterSearch.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/translation/FormLocalization.h"

namespace {

const QString kContext = "Transactions";
// The settings of this page and the register's columns are stored under this name, so changing it
// would make saved choices unreadable. Texts are looked up under kContext instead.
const QString kSection = "TransactionsViewFrame";

// Gives null when there is no user or when the storage's user is of another type. Callers have to
// test the result.
std::shared_ptr<moxel::User> currentUser(TDocument& document) {
    return std::dynamic_pointer_cast<moxel::User>(document.storage->currentUser());
}

}  // namespace

// The page can exist without a document: rows_ starts as an empty root rather than null, and
// register_ stays null until SetDocument is called. Handlers that can run before then test for it.
TFrameTransactionsView::TFrameTransactionsView(QWidget* owner)
    : QWidget(owner), rows_(std::make_shared<moxel::Node>(0, 0)) {
    setObjectName("TFrameTransactionsView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    // The search box keeps clear of the window's side, as on the other pages.
    top->setContentsMargins(0, 0, 6, 0);
    // The menu pointer is taken by reference so that the member is filled in the same step. The
    // button belongs to the page and the menu to its button.
    auto menuButton = [this, top](const char* name, const char* icon, QMenu*& menu) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setIcon(TFormResources::Image(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setPopupMode(QToolButton::InstantPopup);  // a click anywhere opens the menu
        menu = new QMenu(button);
        button->setMenu(menu);
        top->addWidget(button);
        return button;
    };
    BtView = menuButton("BtView", "tune", MenuView);
    BtGroup = menuButton("BtGroup", "categories-small", MenuGroup);
    // A QActionGroup is exclusive by default, so checking one grouping unchecks the one before.
    // The switches added after the separator stay outside the group and combine freely with any
    // grouping.
    auto* group = new QActionGroup(this);
    // The handler listens to triggered, which a user's click emits but setChecked does not.
    // SetDocument and Reload can thus set the check marks without saving settings or starting
    // another build. The captions given here last until ApplyTexts replaces them.
    auto item = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, &TFrameTransactionsView::BtReloadDataClick);
        return action;
    };
    BtNone = item(MenuGroup, "BtNone", "none");
    BtDate = item(MenuGroup, "BtDate", "Date");
    BtCategories = item(MenuGroup, "BtCategories", "Categories");
    BtPayees = item(MenuGroup, "BtPayees", "Payees");
    BtFamily = item(MenuGroup, "BtFamily", "Family");
    BtProjects = item(MenuGroup, "BtProjects", "Projects");
    for (QAction* a : {BtNone, BtDate, BtCategories, BtPayees, BtFamily, BtProjects})
        group->addAction(a);
    BtDate->setChecked(true);
    MenuGroup->addSeparator();
    BtDescriptions = item(MenuGroup, "BtDescriptions", "Description");
    BtIncomeExpense = item(MenuGroup, "BtIncomeExpense", "Income and expenses");
    BtTransfers = item(MenuGroup, "BtTransfers", "Transfers");
    BtFutureTransactions = item(MenuView, "BtFutureTransactions", "Future transactions");
    BtFutureTransactions->setChecked(true);
    top->addStretch(1);
    EdSearch = new kit::ButtonedEdit(this);
    EdSearch->setObjectName("EdSearch");
    EdSearch->setFixedWidth(150);
    EdSearch->setLeftButton("search", true);
    EdSearch->setRightButton("clear", false);
    top->addWidget(EdSearch);
    layout->addLayout(top);

    auto* bottom = new QHBoxLayout;
    // Only makes the button. It is placed further down, so that the label with the totals can sit
    // between Delete and Translation.
    auto flat = [this, bottom](const char* name, const char* icon) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setIcon(TFormResources::Image(icon));
        button->setAutoRaise(true);
        button->setFixedSize(25, 25);
        return button;
    };
    BtAdd = flat("BtAdd", "plus");
    BtDelete = flat("BtDelete", "minus");
    // Nothing is selected yet; the selection hook and ShowRows turn the button on later.
    BtDelete->setEnabled(false);
    LbTotalSelected = new QLabel("0.0", this);
    LbTotalSelected->setObjectName("LbTotalSelected");
    LbTotalSelected->setAlignment(Qt::AlignCenter);
    BtTranslation = flat("BtTranslation", "translation");
    BtExport = flat("BtExport", "share");
    connect(BtTranslation, &QToolButton::clicked, this, [this] {
        TFormLocalization editor(window());
        if (editor.Execute(kContext, document))
            ApplyTexts();
    });
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addWidget(LbTotalSelected, 1);
    bottom->addWidget(BtTranslation);
    bottom->addWidget(BtExport);
    layout->addLayout(bottom);
    // The register goes between the bars when the first document comes.
    layout->insertStretch(1, 1);

    connect(BtAdd, &QToolButton::clicked, this, &TFrameTransactionsView::BtAddClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFrameTransactionsView::BtDeleteClick);
    connect(BtExport, &QToolButton::clicked, this, [this] {
        if (register_)
            register_->ExportToCsv();
    });
    // Runs on every change of the text, whether typed or set by code, and keeps the clear button
    // in step with it.
    connect(EdSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        EdSearch->setRightButton("clear", !text.isEmpty());
        ApplySearch();
    });
    // Emptying the box emits textChanged, so the handler above also hides the clear button and
    // applies the empty search. Calling ApplySearch here would do the work twice.
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this,
            [this] { EdSearch->setText(QString()); });
}

TFrameTransactionsView::~TFrameTransactionsView() = default;

void TFrameTransactionsView::SetDocument(std::shared_ptr<TDocument> doc) {
    // A build still running belongs to the previous document, so it is cancelled before the rows
    // and the document are replaced; its result must not appear under the new one.
    build_.cancel();
    rows_ = std::make_shared<moxel::Node>(0, 0);
    document = std::move(doc);
    if (!register_) {
        // The shared pointer owns the register, although the layout also makes it a child of this
        // widget. Members are destroyed before the QWidget base, so the register leaves the child
        // list before Qt would delete its children. Copies taken through Register() must be gone
        // by then.
        register_ = std::make_shared<TFrameTransactions>(this);
        auto* layout = static_cast<QVBoxLayout*>(this->layout());
        delete layout->takeAt(1);  // the stretch held its place
        layout->insertWidget(1, register_.get(), 1);
        register_->AddColumns(kSection, {23012});
        // A finished build waits while a cell is being edited, because new rows would replace the
        // one under the editor. The end of the edit lets the waiting result through.
        build_.holdWhile([this] { return register_->TreeView->isEditing(); });
        connect(register_->TreeView, &kit::NodeTreeView::editEnded, this,
                [this] { build_.resume(); });
        // Installed once, with the register. It reads document at the time of the call, so it
        // keeps working after a later SetDocument.
        register_->OnSelectionChanged = [this](const std::vector<moxel::Node*>& rows,
                                               QString& text) {
            BtDelete->setEnabled(
                !rows.empty() &&
                Rights::MayDelete(document.get(), moxel::Permission::kTransactions));
            LbTotalSelected->setText(text);
        };
    }
    register_->SetDocument(document);
    kit::IniFile& ini = AppSettings::GetIniFile();
    groupBy_ = AppSettings::ReadInt64(ini, kSection, u"GroupBy", 4);
    // These codes are what the settings store and what the build receives as grouping. A stored 11
    // checks BtProjects. A code outside the table leaves no item checked, and groupBy_ keeps it
    // until the user picks a grouping.
    const std::pair<QAction*, int64_t> codes[] = {{BtDate, 0},   {BtNone, 1},   {BtCategories, 4},
                                                  {BtPayees, 7}, {BtFamily, 6}, {BtProjects, 11}};
    for (const auto& [action, code] : codes) action->setChecked(code == groupBy_);
    BtIncomeExpense->setChecked(
        AppSettings::ReadInteger(ini, kSection, u"GroupIncomeAndExpense", 1) != 0);
    BtTransfers->setChecked(AppSettings::ReadInteger(ini, kSection, u"GroupTransfers", 0) != 0);
    BtDescriptions->setChecked(AppSettings::ReadInteger(ini, kSection, u"GroupDescriptions", 0) !=
                               0);
    // A starting value only: SetFilter replaces it with the currency of the view.
    if (document)
        currencyId_ = document->currencies->defaultCurrency();
}

void TFrameTransactionsView::ApplyTexts() {
    if (register_)
        register_->ApplyTexts();
    auto tr = [](uint32_t id, const char* text) {
        return Localization::Translate(kContext, id, QString::fromUtf8(text));
    };
    BtGroup->setText(tr(23033, "Group by"));
    BtAdd->setToolTip(tr(4, "Add"));
    BtDelete->setToolTip(tr(6, "Delete"));
    BtDate->setText(tr(400, "Date"));
    BtNone->setText(tr(2030, "none"));
    BtCategories->setText(tr(1007, "Categories"));
    BtPayees->setText(tr(33004, "Payees"));
    BtFamily->setText(tr(7005, "Family members"));
    BtProjects->setText(tr(57, "Projects"));
    EdSearch->setPlaceholderText(tr(23013, "Search"));
    BtTransfers->setText(tr(1090, "Transfers"));
    BtIncomeExpense->setText(tr(23003, "Income and expenses"));
    BtDescriptions->setText(tr(401, "Description"));
    BtFutureTransactions->setText(tr(23035, "Future transactions"));
    BtView->setText(tr(12010, "View"));
    BtExport->setToolTip(tr(1062, "Export"));
    BtTranslation->setToolTip(Localization::TranslateId(644, "Translation"));
    // The accessible names are copied from the tool tips, so this has to follow the lines that
    // translate them. These buttons show just an icon and have no text a screen reader could use.
    for (QToolButton* b : {BtAdd, BtDelete, BtExport, BtTranslation})
        b->setAccessibleName(b->toolTip());
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    // Qt passes the font on to child widgets that have none of their own, so setting it on the
    // page is enough for its controls.
    QFont f = font();
    f.setPointSize(AppSettings::GetFontSize(AppSettings::GetIniFile()));
    setFont(f);
}

void TFrameTransactionsView::SetFilter(const moxel::FilterList& filters, int64_t currencyId) {
    // Handing in the page's own list is allowed; it is then simply used as it stands.
    if (&filters != &filters_)
        filters_ = filters;
    currencyId_ = currencyId;
    Reload();
}

void TFrameTransactionsView::Print() {
    if (register_)
        register_->Print();
}

void TFrameTransactionsView::Reload() {
    if (!document || !register_)
        return;
    auto user = currentUser(*document);
    // Future rows are hidden only if a user exists and has them switched off. The menu item is set
    // from this result, so the user object decides and not the check mark.
    const bool future = !user || user->showFutureTransactions != 0;
    BtFutureTransactions->setChecked(future);
    kit::WaitCursor wait;
    const int32_t first = document->interval.startDay();
    int32_t last = document->interval.endDay();
    // Cuts the range at today: an interval ending on day 20100 with today at 20050 is read up to
    // 20050. If the interval begins after today, first ends up greater than last.
    if (!future && last > moxel::DayTime::today())
        last = moxel::DayTime::today();
    // Visible columns are read here, on the window thread, and travel with the build. The same
    // goes for each check mark, the search text and the sort order, as the work below may run
    // where widgets must not be touched. The captured document pointer keeps the document alive
    // until the build is done.
    moxel::RowCells::FillOptions fill{
        register_->GetVisibleColumnTags(),
        document->storage,
        {document->settings, document->currencies, document->accounts, document->categories},
        currencyId_};
    // The rows take the read lock themselves and may be built on any thread. They come narrowed
    // to the search and totalled, so that the window thread only shows them.
    build_.start<std::shared_ptr<moxel::Node>>(
        *document,
        [document = document, fill = std::move(fill), first, last, group = groupBy_,
         currency = currencyId_, filters = filters_, search = EdSearch->text(),
         shareTexts = ShareTexts(), sorting = register_->RowSorting(),
         incomeExpense = BtIncomeExpense->isChecked() ? moxel::IncomeAndExpenses::kSplit
                                                      : moxel::IncomeAndExpenses::kCombined,
         transfers = BtTransfers->isChecked() ? moxel::Transactions::TransferRows::kGrouped
                                              : moxel::Transactions::TransferRows::kWithOthers,
         descriptions = BtDescriptions->isChecked() ? moxel::Transactions::DescriptionRows::kGrouped
                                                    : moxel::Transactions::DescriptionRows::kFlat] {
            auto rows = document->transactions->buildViewRows(
                first, last, group, currency, filters, incomeExpense, transfers, descriptions,
                moxel::Transactions::Placement::kByDate, &fill);
            {
                // Taken only once buildViewRows has returned, since that call takes the lock
                // itself. Narrowing reads the transactions as well and needs it again.
                const auto lock = document->storage->readLock();
                NarrowRegisterRows(*document->transactions, rows, search, currency, shareTexts);
            }
            // In the register's order here, not on the window thread when it shows them.
            if (sorting)
                kit::NodeModel::presort(rows, *sorting);
            return rows;
        },
        [this](std::shared_ptr<moxel::Node>&& rows) {
            // With no document or no result the page keeps the rows it shows.
            if (!document || !rows)
                return;
            rows_ = std::move(rows);
            Rights::EnableExport(document.get(), {BtExport});
            ShowRows();
        });
}

// Needs an existing register; both callers test for it first.
bool TFrameTransactionsView::ShareTexts() const {
    return register_->GetVisibleColumnTags().count(moxel::ColumnTag::kShare) != 0;
}

void TFrameTransactionsView::ApplySearch() {
    if (!document || !register_)
        return;
    // A long list is narrowed again on a worker, over rows of its own: the rows shown stay as
    // they are until the new ones come. A short one is narrowed here, at once.
    if (build_.onWorker(*document))
        return Reload();
    // Works on the rows of the last build, so grouping, dates and filters stay those of the last
    // Reload.
    NarrowRegisterRows(*document->transactions, rows_, EdSearch->text(), currencyId_,
                       ShareTexts());
    ShowRows();
}

void TFrameTransactionsView::ShowRows() {
    register_->SetNodeList(rows_, currencyId_);
    // Follows SetNodeList because a new list can change the selection. Delete needs a selection
    // and the right to delete, Add the right alone.
    BtDelete->setEnabled(!register_->GetSelectedNodes().empty() &&
                         Rights::MayDelete(document.get(), moxel::Permission::kTransactions));
    BtAdd->setEnabled(Rights::MayCreate(document.get(), moxel::Permission::kTransactions));
}

// Each menu item ends up here, so all choices are saved together without asking which one changed,
// and the rows are then rebuilt.
void TFrameTransactionsView::BtReloadDataClick() {
    // The same pairs as in SetDocument; the two tables must agree, or a saved grouping would come
    // back as another one.
    const std::pair<QAction*, int64_t> codes[] = {{BtDate, 0},   {BtNone, 1},   {BtCategories, 4},
                                                  {BtPayees, 7}, {BtFamily, 6}, {BtProjects, 11}};
    for (const auto& [action, code] : codes)
        if (action->isChecked())
            groupBy_ = code;
    // This choice is kept by the user object, not in the settings file. It must be written before
    // Reload, which reads it back and would otherwise undo the click. Without a user it has
    // nowhere to go, and Reload checks the item again.
    if (document)
        if (auto user = currentUser(*document))
            user->showFutureTransactions = BtFutureTransactions->isChecked() ? 1 : 0;
    kit::IniFile& ini = AppSettings::GetIniFile();
    AppSettings::WriteInt64(ini, kSection, u"GroupBy", groupBy_);
    AppSettings::WriteInteger(ini, kSection, u"GroupIncomeAndExpense",
                              BtIncomeExpense->isChecked() ? 1 : 0);
    AppSettings::WriteInteger(ini, kSection, u"GroupTransfers", BtTransfers->isChecked() ? 1 : 0);
    AppSettings::WriteInteger(ini, kSection, u"GroupDescriptions",
                              BtDescriptions->isChecked() ? 1 : 0);
    Reload();
}

void TFrameTransactionsView::BtAddClick() {
    if (!document || !register_)
        return;
    // The request keeps its default values here. A TransactionEditor that has been set takes the
    // place of the dialog; otherwise the form is opened with id 0.
    TFrameTransactions::EditorRequest request;
    if (TFrameTransactions::TransactionEditor)
        return TFrameTransactions::TransactionEditor(this, document, request);
    TFormEditTransaction editor(this);
    editor.OpenEditor(document, 0, false);
}

void TFrameTransactionsView::BtDeleteClick() {
    if (register_)
        register_->DeleteSelected();
}

// Edit commands arrive as events: code 1 adds a transaction and code 5 moves the focus to the
// search box. Any other code is reported as handled too and goes no further.
bool TFrameTransactionsView::event(QEvent* e) {
    if (e->type() != kit::EditActionEvent::type())
        return QWidget::event(e);
    const int code = static_cast<kit::EditActionEvent*>(e)->code;
    if (code == 1)
        BtAddClick();
    else if (code == 5)
        EdSearch->setFocus();
    return true;
}
