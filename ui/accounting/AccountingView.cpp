/*
 * Lays out the accounting page: the accounts tree on the left, and on the right a row of filter
 * chips above one of five sub-views, each built on first use. The tree's selection and the chips
 * both lead to ApplyFilters, which joins them into one list that HandFilter gives to the visible
 * sub-view. Stamps remember the inputs a part was built from, so unchanged parts are not built
 * again. Data changes pass through refresh_, which holds Refresh back while a cell is edited.
 * SetDocument comes first: without a document, ApplyFilters and Refresh return at once.
 */
#include "ui/accounting/AccountingView.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <type_traits>

#include "kit/ButtonedEdit.h"
#include "kit/DrawnMenu.h"
#include "kit/FlowLayout.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/User.h"
#include "ui/accounts/AccountsFrame.h"
#include "ui/calendar/CalendarFrame.h"
#include "ui/categories/CategoriesFrame.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/common/ViewRefresh.h"
#include "ui/filters/EditFiltersForm.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/pickers/FrameTag.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/register/TransactionsView.h"
#include "ui/reports/PnLReportFrame.h"
#include "ui/reports/ReportsFrame.h"

namespace {

const QString kContext = QStringLiteral("Accounts");
const QString kPanelWidthKey = QStringLiteral("PanelWidth");
constexpr int kDefaultPanelWidth = 300;
// Also the least room ApplyPanelWidth reckons with for the right side while the splitter is still
// narrow.
constexpr int kLeastPanelWidth = 200;
constexpr int kGreatestPanelWidth = 500;
// Qt's logical pixels: the screen passes scale 1.
constexpr double kScale = 1.0;

QString Tr(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

QToolButton* NewSpeedButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(image));
    button->setFixedSize(25, 25);
    return button;
}

// Null without a document, and also when the current user is not a moxel::User; callers check for
// it.
std::shared_ptr<moxel::User> CurrentUser(const std::shared_ptr<TDocument>& document) {
    return document ? std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser())
                    : nullptr;
}

}  // namespace

// Shared by all instances. When set, SaveFilterSet calls it in place of opening its own
// TFormEditFilters.
std::function<void(QWidget*, TDocument&, const moxel::FilterList&)>
    TFrameAccountingView::OpenFilterSetEditor;

TFrameAccountingView::TFrameAccountingView(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("FrameAccountingView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Otherwise a drag could collapse a panel to nothing, past its minimum width.
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setHandleWidth(6);
    layout->addWidget(Splitter1);

    AccountsPanel = new QWidget(Splitter1);
    AccountsPanel->setObjectName(QStringLiteral("AccountsPanel"));
    AccountsPanel->setMinimumWidth(kLeastPanelWidth);
    AccountsPanel->setMaximumWidth(kGreatestPanelWidth);
    auto* accounts = new QVBoxLayout(AccountsPanel);
    accounts->setContentsMargins(0, 0, 0, 0);
    accounts->setSpacing(0);
    TopPanel = new QWidget(AccountsPanel);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFixedHeight(40);
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(6, 0, 6, 0);
    SettingsToolBar = new QToolBar(TopPanel);
    SettingsToolBar->setObjectName(QStringLiteral("SettingsToolBar"));
    SettingsToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Owned by the frame: QToolButton::setMenu below does not take ownership of the menu.
    MenuView = new kit::DrawnMenu(this);
    MenuView->setObjectName(QStringLiteral("MenuView"));
    const auto viewItem = [this](const char* name) {
        // Added without a text; ApplyTexts supplies it, so a change of language needs only that
        // call.
        QAction* action = MenuView->addAction(QString());
        action->setObjectName(name);
        action->setCheckable(true);
        // All four items share one slot, which reads all four check marks. It hangs on triggered,
        // not toggled, because ApplyFilters sets the marks from code and that must not come back
        // as a click.
        connect(action, &QAction::triggered, this, &TFrameAccountingView::BtOverallBalanceClick);
        return action;
    };
    BtOverallBalance = viewItem("BtOverallBalance");
    BtReconciledBalance = viewItem("BtReconciledBalance");
    MenuView->addSeparator();
    BtFavoritesAccounts = viewItem("BtFavoritesAccounts");
    BtHiddenAccounts = viewItem("BtHiddenAccounts");
    BtAccounts = new QToolButton(SettingsToolBar);
    BtAccounts->setObjectName(QStringLiteral("BtAccounts"));
    BtAccounts->setIcon(TFormResources::Image("tune"));
    BtAccounts->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtAccounts->setPopupMode(QToolButton::InstantPopup);
    BtAccounts->setMenu(MenuView);
    SettingsToolBar->addWidget(BtAccounts);
    EdFilter = new kit::ButtonedEdit(TopPanel);
    EdFilter->setObjectName(QStringLiteral("EdFilter"));
    EdFilter->setLeftButton(QStringLiteral("filter"), true);
    EdFilter->setRightButton(QStringLiteral("drop-down"), true);
    top->addWidget(SettingsToolBar);
    top->addStretch();
    // ApplyFilterEditWidth counts these 20 pixels and the gaps of this row, so a change to the
    // row's items has to be made there too.
    top->addSpacing(20);
    top->addWidget(EdFilter);
    accounts->addWidget(TopPanel);
    // The filter box has a fixed width worked out from these two widgets, so eventFilter watches
    // both and works it out again.
    TopPanel->installEventFilter(this);
    SettingsToolBar->installEventFilter(this);

    MainPanel = new QWidget(Splitter1);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    auto* main = new QVBoxLayout(MainPanel);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    FiltersPanel = new QWidget(MainPanel);
    FiltersPanel->setObjectName(QStringLiteral("FiltersPanel"));
    auto* filters = new QHBoxLayout(FiltersPanel);
    filters->setContentsMargins(6, 7, 6, 7);
    FlowPanel = new QWidget(FiltersPanel);
    FlowPanel->setObjectName(QStringLiteral("FlowPanel"));
    new kit::FlowLayout(FlowPanel);
    ButtonsPanel = new QWidget(FiltersPanel);
    ButtonsPanel->setObjectName(QStringLiteral("ButtonsPanel"));
    auto* buttons = new QHBoxLayout(ButtonsPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    BtSaveFilters = NewSpeedButton(ButtonsPanel, "BtSaveFilters", "save");
    BtClearFilters = NewSpeedButton(ButtonsPanel, "BtClearFilters", "cancel");
    buttons->addWidget(BtSaveFilters);
    buttons->addWidget(BtClearFilters);
    filters->addWidget(FlowPanel, 1);
    filters->addWidget(ButtonsPanel, 0, Qt::AlignTop);
    // Hidden until ApplyFilters finds a chip to show.
    FiltersPanel->setVisible(false);
    main->addWidget(FiltersPanel);
    Splitter1->addWidget(AccountsPanel);
    Splitter1->addWidget(MainPanel);
    // Extra width goes to the right side; the accounts panel keeps its own when the window grows.
    Splitter1->setStretchFactor(1, 1);

    FiltersMenu = new kit::DrawnMenu(this);
    FiltersMenu->setObjectName(QStringLiteral("FiltersMenu"));
    const auto filterItem = [](QMenu* menu, const char* name) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(name);
        return action;
    };
    BtCategories = filterItem(FiltersMenu, "BtCategories");
    BtPayees = filterItem(FiltersMenu, "BtPayees");
    BtFamily = filterItem(FiltersMenu, "BtFamily");
    BtProjects = filterItem(FiltersMenu, "BtProjects");
    BtTags = filterItem(FiltersMenu, "BtTags");
    FiltersMenu->addSeparator();
    auto* typeMenu = new kit::DrawnMenu(FiltersMenu);
    typeMenu->setObjectName(QStringLiteral("TypeMenu"));
    BtType = FiltersMenu->addMenu(typeMenu);
    BtType->setObjectName(QStringLiteral("BtType"));
    BtExpense = filterItem(typeMenu, "BtExpense");
    BtIncome = filterItem(typeMenu, "BtIncome");
    BtTransfer = filterItem(typeMenu, "BtTransfer");
    BtLoan = filterItem(typeMenu, "BtLoan");
    auto* statusMenu = new kit::DrawnMenu(FiltersMenu);
    statusMenu->setObjectName(QStringLiteral("StatusMenu"));
    BtStatus = FiltersMenu->addMenu(statusMenu);
    BtStatus->setObjectName(QStringLiteral("BtStatus"));
    BtUncleared = filterItem(statusMenu, "BtUncleared");
    BtCleared = filterItem(statusMenu, "BtCleared");
    BtReconciled = filterItem(statusMenu, "BtReconciled");
    BtFavorites = filterItem(FiltersMenu, "BtFavorites");
    FiltersMenu->addSeparator();
    BtCustomFilters = filterItem(FiltersMenu, "BtCustomFilters");
    // These numbers are menu tags, not filter values: BtExpenseClick and BtClearedClick turn them
    // into the values the filter bar gets. BtLoan has no tag, as it adds a filter of its own
    // below.
    BtExpense->setData(1);
    BtIncome->setData(0);
    BtTransfer->setData(2);
    BtUncleared->setData(0);
    BtCleared->setData(1);
    BtReconciled->setData(2);
    // The bar is looked up at the click, not captured, because SetDocument replaces it with each
    // document and leaves none without one.
    const auto showMenu = [this](QAction* item, int64_t kind) {
        connect(item, &QAction::triggered, this, [this, kind] {
            if (FilterBar)
                FilterBar->ShowMenu(kind);
        });
    };
    showMenu(BtCategories, 4);
    showMenu(BtPayees, 7);
    showMenu(BtFamily, 6);
    showMenu(BtProjects, 11);
    showMenu(BtTags, 5);
    for (QAction* item : {BtExpense, BtIncome, BtTransfer})
        connect(item, &QAction::triggered, this,
                [this, item] { BtExpenseClick(item->data().toInt(), item->text()); });
    for (QAction* item : {BtUncleared, BtCleared, BtReconciled})
        connect(item, &QAction::triggered, this,
                [this, item] { BtClearedClick(item->data().toInt(), item->text()); });
    connect(BtLoan, &QAction::triggered, this, [this] {
        if (FilterBar)
            FilterBar->AddFilter(0, 9, 0, Tr(2055, "Loan repayment"), 0, 0);
    });
    connect(BtFavorites, &QAction::triggered, this, [this] {
        if (FilterBar)
            FilterBar->AddFilter(0, 7, 0, Tr(98, "Favorites"), 0, 0);
    });
    connect(BtCustomFilters, &QAction::triggered, this, [this] {
        if (FilterBar)
            FilterBar->ShowFiltersSetsMenu();
    });
    connect(EdFilter, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFrameAccountingView::EdFilterRightButtonClick);
    connect(BtSaveFilters, &QToolButton::clicked, this, &TFrameAccountingView::BtSaveFiltersClick);
    connect(BtClearFilters, &QToolButton::clicked, this,
            &TFrameAccountingView::BtClearFiltersClick);
    connect(Splitter1, &QSplitter::splitterMoved, this, &TFrameAccountingView::Splitter1Moved);

    // Data changes reach Refresh through this object, so that a burst of edits or an open cell
    // editor is dealt with in one place. Ensure also tells it which trees can be edited.
    refresh_ = new TViewRefresh(this, [this] { Refresh(); });
    refresh_->WaitWhile([this] { return Editing(); });
    // Both subscriptions name this object and are taken back in the destructor; one added here
    // needs its counterpart there.
    TNotificationCenter::Instance().Subscribe(NotificationId::DataChanged, this,
                                              &TFrameAccountingView::OnDataChanged);
    TNotificationCenter::Instance().Subscribe(NotificationId::AppearanceChanged, this,
                                              &TFrameAccountingView::OnAppearanceChanged);
    // The page starts hidden and without a sub-view; the first Show method builds one.
    setVisible(false);
}

// Unsubscribes first, so that no notification reaches a frame already being taken apart.
TFrameAccountingView::~TFrameAccountingView() {
    TNotificationCenter::Instance().Unsubscribe(NotificationId::DataChanged, this,
                                                &TFrameAccountingView::OnDataChanged);
    TNotificationCenter::Instance().Unsubscribe(NotificationId::AppearanceChanged, this,
                                                &TFrameAccountingView::OnAppearanceChanged);
    // The bar holds chips inside FlowPanel: it goes before the widgets do.
    if (FilterBar)
        FilterBar->OnFiltersChanged = nullptr;
    FilterBar.reset();
}

// Scales the stored width, drops the fraction and keeps the result within the limits: at scale 1
// with limits 200 and 500, 300 stays 300, 150 becomes 200 and 900 becomes 500. least must not
// exceed greatest, as std::clamp requires.
int TFrameAccountingView::PanelWidth(int stored, double scale, int least, int greatest) {
    return std::clamp(static_cast<int>(stored * scale), least, greatest);
}

// Undoes the scaling of PanelWidth, so the setting does not depend on the screen. Dropping the
// fraction can cost a pixel: at scale 1.5 a width of 301 is stored as 200 and comes back as 300.
int TFrameAccountingView::StoredPanelWidth(int width, double scale) {
    return static_cast<int>(width / scale);
}

// Gives 200 scaled pixels, or what the row has left if that is less: a panel of 300, a tool bar of
// 120 and a margin of 50 leave 130. The result can be negative in a narrow panel;
// ApplyFilterEditWidth raises it to 0.
int TFrameAccountingView::FilterEditWidth(double scale, int topPanelWidth, int toolBarWidth,
                                          int leftMargin) {
    return std::min(static_cast<int>(200 * scale), topPanelWidth - toolBarWidth - leftMargin);
}

// Moves the page to another document, or to none when null. The old filter bar goes first, then
// the stamps are forgotten, and only then are the tree, a new bar and the sub-views bound. Nothing
// here hands out filters; that waits for the next ApplyFilters or Refresh.
void TFrameAccountingView::SetDocument(std::shared_ptr<TDocument> document) {
    if (FilterBar) {
        // Cut off before Clear, which would otherwise report the vanishing chips and run
        // ApplyFilters on the document being left.
        FilterBar->OnFiltersChanged = nullptr;
        FilterBar->Clear();
        FilterBar.reset();
    }
    EdFilter->setRightButton(QStringLiteral("drop-down"), true);
    document_ = std::move(document);
    // Bound anew, every part shows nothing until it is built again.
    for (TViewStamp* stamp : {&treeStamp_, &transactionsStamp_, &calendarStamp_, &categoriesStamp_,
                              &reportsStamp_, &pnlStamp_})
        stamp->Forget();
    BtSaveFilters->setEnabled(Rights::MayCreate(document_.get(), moxel::Permission::kFilters));
    // The tree is built once, with the first call, and later only bound to the new document.
    // Refresh takes its absence as a sign that no document was ever set.
    if (!AccountsFrame) {
        AccountsFrame = std::make_shared<TFrameAccounts>(
            AccountsPanel,
            [this](const std::set<int64_t>& ids, int64_t currency) {
                OnAccountsChanged(ids, currency);
            });
        AccountsPanel->layout()->addWidget(AccountsFrame.get());
    }
    // There is no bar at this point. Should the tree report a selection from here, ApplyFilters
    // works with the accounts alone.
    AccountsFrame->SetDocument(document_);
    // Without a document there is no bar, which is why each use of FilterBar checks it first.
    if (document_)
        FilterBar = std::make_shared<TFilterSearchController>(
            EdFilter, FlowPanel, document_, [this] { OnFilterBarChanged(); }, false, true);
    // Only sub-views that already exist are bound here; one built later gets document_ from
    // Ensure.
    if (TransactionsView)
        TransactionsView->SetDocument(document_);
    if (CalendarFrame)
        CalendarFrame->SetDocument(document_);
    if (CategoriesFrame)
        CategoriesFrame->SetDocument(document_);
    if (ReportsFrame)
        ReportsFrame->SetDocument(document_);
    if (PnLFrame)
        PnLFrame->SetDocument(document_);
    // Set before ApplyPanelWidth, which takes its lower limit from this minimum.
    AccountsPanel->setMinimumWidth(static_cast<int>(kLeastPanelWidth * kScale));
    ApplyPanelWidth();
}

// Reads the stored width and applies it within the panel's limits. It runs for each new document
// and again on each data change.
void TFrameAccountingView::ApplyPanelWidth() {
    const int width = PanelWidth(
        AppSettings::ReadMainInteger(AppSettings::GetIniFile(), kPanelWidthKey, kDefaultPanelWidth),
        kScale, AccountsPanel->minimumWidth(), AccountsPanel->maximumWidth());
    // While this is set, Splitter1Moved stores nothing, so a width that was only restored and
    // clamped does not overwrite the user's own.
    restoringWidth_ = true;
    // Before the first layout the splitter may have next to no width. With 0 and a stored 300 the
    // total becomes 500, and the right side gets 500 - 300 - 6 = 194 instead of a negative size.
    const int total = std::max(Splitter1->width(), width + kLeastPanelWidth);
    Splitter1->setSizes({width, total - width - Splitter1->handleWidth()});
    restoringWidth_ = false;
}

void TFrameAccountingView::Splitter1Moved() {
    if (!restoringWidth_)
        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), kPanelWidthKey,
                                      StoredPanelWidth(AccountsPanel->width(), kScale));
}

void TFrameAccountingView::ApplyFilterEditWidth() {
    // Beside the 20 pixels before the box, the panel's own margins and the spaces its layout
    // keeps between the tool bar, the stretch, those 20 pixels and the box.
    const QLayout* row = TopPanel->layout();
    const QMargins margins = row->contentsMargins();
    // With margins of 6 on both sides and a spacing of 6 this is 20 + 12 + 18 = 50. A negative
    // spacing counts as none.
    const int kept = 20 + margins.left() + margins.right() + 3 * std::max(0, row->spacing());
    EdFilter->setFixedWidth(std::max(
        0, FilterEditWidth(kScale, TopPanel->width(), SettingsToolBar->sizeHint().width(), kept)));
}

bool TFrameAccountingView::eventFilter(QObject* watched, QEvent* event) {
    // Also when the tool bar is laid out anew, as after a new caption.
    if ((watched == TopPanel && event->type() == QEvent::Resize) ||
        (watched == SettingsToolBar && event->type() == QEvent::LayoutRequest))
        ApplyFilterEditWidth();
    // The filter only looks on: the event still goes to the widget it was meant for.
    return QWidget::eventFilter(watched, event);
}

// Sets the captions again in the current language, here and in the parts already built; sub-views
// built later get theirs in Ensure. It may be called repeatedly.
void TFrameAccountingView::ApplyTexts() {
    if (AccountsFrame)
        AccountsFrame->ApplyTexts();
    if (TransactionsView)
        TransactionsView->ApplyTexts();
    if (CalendarFrame)
        CalendarFrame->ApplyTexts();
    if (CategoriesFrame)
        CategoriesFrame->ApplyTexts();
    if (ReportsFrame)
        ReportsFrame->ApplyTexts();
    if (PnLFrame)
        PnLFrame->ApplyTexts();
    BtAccounts->setText(Tr(1005, "Accounts"));
    EdFilter->setPlaceholderText(Tr(615, "Add filter"));
    // Taken from the placeholder just set, so it has to follow that line.
    EdFilter->setAccessibleName(EdFilter->placeholderText());
    BtHiddenAccounts->setText(Tr(23019, "Closed accounts"));
    BtOverallBalance->setText(Tr(1076, "Overall balance"));
    BtFavoritesAccounts->setText(Tr(98, "Favorites"));
    BtCategories->setText(Tr(1007, "Categories"));
    BtPayees->setText(Tr(33004, "Payees"));
    BtFamily->setText(Tr(7005, "Family members"));
    BtProjects->setText(Tr(57, "Projects"));
    BtTags->setText(Tr(408, "Tags"));
    BtType->setText(Tr(19012, "Transactions type"));
    BtExpense->setText(Tr(14, "Expense"));
    BtIncome->setText(Tr(13, "Income"));
    BtTransfer->setText(Tr(15, "Transfer"));
    BtStatus->setText(Tr(2065, "Transaction status"));
    BtUncleared->setText(Tr(2066, "Uncleared"));
    BtCleared->setText(Tr(2050, "Cleared"));
    BtReconciled->setText(Tr(2067, "Reconciled"));
    BtFavorites->setText(Tr(98, "Favorites"));
    BtLoan->setText(Tr(2055, "Loan repayment"));
    BtClearFilters->setToolTip(Tr(17, "Clear"));
    BtCustomFilters->setText(Tr(59, "Filters"));
    BtSaveFilters->setToolTip(Tr(24, "Save"));
    BtReconciledBalance->setText(Tr(618, "Reconciled balance"));
    // These buttons show only a picture, so their tool tips, set above, also serve as the names a
    // screen reader speaks.
    for (QToolButton* button : {BtSaveFilters, BtClearFilters})
        button->setAccessibleName(button->toolTip());
    if (FilterBar)
        for (TFrameTag* chip : FilterBar->Chips()) chip->ApplyTexts();
    FormParts::ApplyFontSize(*this);
    // Last, because new captions and a new font size change the tool bar's size hint, from which
    // the box's width is taken.
    ApplyFilterEditWidth();
}

// Builds a sub-view the first time it is asked for, below the filter row, and binds it to the
// current document with its texts set. Later calls return the same one. It is a child of MainPanel
// and also held by a shared pointer: the member lets go first, and a deleted widget takes itself
// off its parent's list.
template <class Frame>
Frame* TFrameAccountingView::Ensure(std::shared_ptr<Frame>& frame) {
    if (!frame) {
        frame = std::make_shared<Frame>(MainPanel);
        MainPanel->layout()->addWidget(frame.get());
        frame->SetDocument(document_);
        frame->ApplyTexts();
        // The checks must be made at compile time, since not each frame type need have these
        // members. The two types are the same ones Editing asks about; another sub-view with
        // in-place editing belongs in both places.
        if constexpr (std::is_same_v<Frame, TFrameTransactionsView>)
            refresh_->WaitForEdits(frame->Register()->TreeView);
        if constexpr (std::is_same_v<Frame, TFrameCategories>)
            refresh_->WaitForEdits(frame->TreeView);
    }
    return frame.get();
}

// Shows one sub-view and hides the others that have been built.
void TFrameAccountingView::ShowOnly(QWidget* shown) {
    shown->setVisible(true);
    for (QWidget* view : {static_cast<QWidget*>(TransactionsView.get()),
                          static_cast<QWidget*>(CategoriesFrame.get()),
                          static_cast<QWidget*>(CalendarFrame.get()),
                          static_cast<QWidget*>(ReportsFrame.get()),
                          static_cast<QWidget*>(PnLFrame.get())})
        if (view && view != shown)
            view->setVisible(false);
    // Comes after the switch, as HandFilter passes over hidden sub-views: one that missed changes
    // while hidden catches up here.
    ApplyFilters();
}

void TFrameAccountingView::ShowTransactionsView() {
    ShowOnly(Ensure(TransactionsView));
}

void TFrameAccountingView::ShowCategories() {
    ShowOnly(Ensure(CategoriesFrame));
}

void TFrameAccountingView::ShowCalendar() {
    ShowOnly(Ensure(CalendarFrame));
}

void TFrameAccountingView::ShowReports() {
    ShowOnly(Ensure(ReportsFrame));
}

void TFrameAccountingView::ShowProfitAndLoss() {
    ShowOnly(Ensure(PnLFrame));
}

// Prints the chosen sub-view, since ShowOnly leaves at most one shown. isVisibleTo asks relative
// to this page, so it also works while the page itself is hidden.
void TFrameAccountingView::Print() {
    if (TransactionsView && TransactionsView->isVisibleTo(this))
        TransactionsView->Print();
    if (CalendarFrame && CalendarFrame->isVisibleTo(this))
        CalendarFrame->Print();
    if (CategoriesFrame && CategoriesFrame->isVisibleTo(this))
        CategoriesFrame->Print();
    if (ReportsFrame && ReportsFrame->isVisibleTo(this))
        ReportsFrame->Print();
    if (PnLFrame && PnLFrame->isVisibleTo(this))
        PnLFrame->Print();
}

// The point where selection, chips and document come together. It brings the check marks and the
// filter row up to date, builds the joined list and offers it to the five sub-views; HandFilter
// decides which of them takes it. Calling it too often is cheap, as unchanged inputs are turned
// away by the stamps.
void TFrameAccountingView::ApplyFilters() {
    if (!document_)
        return;
    // The marks follow the user's settings, which may have changed elsewhere. setChecked does not
    // emit triggered, so this does not run BtOverallBalanceClick.
    if (auto user = CurrentUser(document_)) {
        BtOverallBalance->setChecked(user->showOverallBalance != 0);
        BtReconciledBalance->setChecked(user->showReconciledBalance != 0);
        BtFavoritesAccounts->setChecked(user->showFavoritesOnly != 0);
        BtHiddenAccounts->setChecked(user->showClosedAccounts != 0);
    }
    moxel::FilterList list = FilterBar ? FilterBar->GetFilters() : moxel::FilterList{};
    // The row stays while it shows a chip, also a saved filter whose list is empty: hidden, that
    // chip could be neither seen nor removed.
    FiltersPanel->setVisible(FilterBar && !FilterBar->Chips().isEmpty());
    // Each selected account joins the chips as a filter of its own, so the sub-views see one list
    // and need not know about the tree.
    for (int64_t id : selectedAccounts_) list.emplace_back(id, 0, 0);
    combined_ = list;
    // The visible columns are passed as inputs, so that showing or hiding one makes the sub-view
    // stale and has it built again.
    HandFilter(
        TransactionsView.get(), transactionsStamp_,
        TransactionsView ? TransactionsView->Register()->GetVisibleColumnTags() : std::set<int>());
    HandFilter(CalendarFrame.get(), calendarStamp_, {});
    HandFilter(
        CategoriesFrame.get(), categoriesStamp_,
        CategoriesFrame ? CategoriesFrame->TreeView->columns().visibleTags() : std::set<int>());
    HandFilter(ReportsFrame.get(), reportsStamp_, {});
    HandFilter(PnLFrame.get(), pnlStamp_, {});
}

// Gives the joined list to one sub-view, but only if it exists, is the chosen one and would come
// out differently. combined_ and currencyId_ must be set before the call.
template <class Frame>
void TFrameAccountingView::HandFilter(Frame* frame, TViewStamp& stamp,
                                      const std::set<int>& columns) {
    // isVisibleTo: the page may itself be hidden while a sub-view is the chosen one.
    if (!frame || !frame->isVisibleTo(this))
        return;
    // All that the result depends on goes into one list of numbers: the common inputs, the
    // filters, the currency and the columns. A new setting that affects a sub-view has to be added
    // here, or the sub-view keeps showing its old content.
    std::vector<int64_t> inputs = TViewStamp::CommonInputs(*document_);
    TViewStamp::Append(inputs, combined_);
    inputs.push_back(currencyId_);
    inputs.insert(inputs.end(), columns.begin(), columns.end());
    if (!stamp.Stale(document_.get(), inputs))
        return;
    // Stamped before the build, so that a call coming back here during SetFilter finds the same
    // inputs noted and does not start a second build.
    stamp.Building(document_.get(), std::move(inputs));
    frame->SetFilter(combined_, currencyId_);
}

// Stores both values before applying them, so the sub-view gets the accounts and the currency in a
// single build. An empty set adds no account filters.
void TFrameAccountingView::OnAccountsChanged(const std::set<int64_t>& ids, int64_t currencyId) {
    selectedAccounts_ = ids;
    currencyId_ = currencyId;
    ApplyFilters();
}

void TFrameAccountingView::OnFilterBarChanged() {
    // A new chip goes above the list in the Tab order.
    FormParts::TabInLayoutOrder(*this);
    ApplyFilters();
}

// One button with two uses: with text in the box it clears the text, and with an empty box it
// opens the filter menu under the box's lower left corner.
void TFrameAccountingView::EdFilterRightButtonClick() {
    if (!EdFilter->text().isEmpty()) {
        EdFilter->clear();
        return;
    }
    FiltersMenu->popupAt(EdFilter->mapToGlobal(QPoint(0, EdFilter->height())));
}

// Turns the menu's tag into the filter's value: Income 0 becomes 1, Expense 1 becomes 0 and
// Transfer 2 stays 2.
void TFrameAccountingView::BtExpenseClick(int tag, const QString& caption) {
    const int64_t value = tag == 0 ? 1 : tag == 2 ? 2 : 0;
    if (FilterBar)
        FilterBar->AddFilter(value, 8, 0, caption, 0, 0);
}

// Turns the menu's tag into the filter's value: Uncleared 0 becomes -1, Cleared 1 becomes 0 and
// Reconciled 2 becomes 1.
void TFrameAccountingView::BtClearedClick(int tag, const QString& caption) {
    const int64_t value = tag == 0 ? -1 : tag == 2 ? 1 : 0;
    if (FilterBar)
        FilterBar->AddFilter(value, 6, 0, caption, 0, 0);
}

// Writes all four marks to the user, whichever item was clicked, so the marks must match the user
// beforehand; ApplyFilters sees to that. The views follow through DataChanged, which this page
// receives as well.
void TFrameAccountingView::BtOverallBalanceClick() {
    auto user = CurrentUser(document_);
    if (!user)
        return;
    user->showOverallBalance = BtOverallBalance->isChecked() ? 1 : 0;
    user->showReconciledBalance = BtReconciledBalance->isChecked() ? 1 : 0;
    user->showFavoritesOnly = BtFavoritesAccounts->isChecked() ? 1 : 0;
    user->showClosedAccounts = BtHiddenAccounts->isChecked() ? 1 : 0;
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Saves the chips alone: the accounts selected in the tree are part of combined_ but not of the
// bar's own list.
void TFrameAccountingView::BtSaveFiltersClick() {
    if (FilterBar)
        SaveFilterSet(FilterBar->GetFilters());
}

void TFrameAccountingView::SaveFilterSet(const moxel::FilterList& list) {
    if (!document_)
        return;
    if (OpenFilterSetEditor) {
        OpenFilterSetEditor(this, *document_, list);
        return;
    }
    TFormEditFilters editor(this);
    editor.Execute(*document_, 0, list);
}

// Removes the chips only; the selection in the accounts tree goes on filtering.
void TFrameAccountingView::BtClearFiltersClick() {
    if (FilterBar)
        FilterBar->Clear();
}

// The width and the right to save are cheap and are updated at once. Rebuilding is left to
// refresh_, because the change may arrive while a cell is being edited.
void TFrameAccountingView::OnDataChanged() {
    ApplyPanelWidth();
    BtSaveFilters->setEnabled(Rights::MayCreate(document_.get(), moxel::Permission::kFilters));
    refresh_->Changed();
}

// Asks isVisible here, not isVisibleTo: on a hidden page nothing counts as being edited, so it
// does not hold up a refresh.
bool TFrameAccountingView::Editing() const {
    // A cell being edited keeps its rows: the tree and the page build again once it is done.
    return (TransactionsView && TransactionsView->isVisible() &&
            TransactionsView->Register()->TreeView->isEditing()) ||
           (CategoriesFrame && CategoriesFrame->isVisible() &&
            CategoriesFrame->TreeView->isEditing());
}

void TFrameAccountingView::Refresh() {
    if (!document_ || !AccountsFrame)
        return;
    std::vector<int64_t> inputs = TViewStamp::CommonInputs(*document_);
    // The tree depends on the common inputs alone, so a new chip or another sub-view does not
    // reload it.
    if (treeStamp_.Stale(document_.get(), inputs)) {
        // Noted before Reload, as the tree may call back into this page while it loads.
        treeStamp_.Building(document_.get(), std::move(inputs));
        // May report a lost selection, which hands the sub-view its filter already.
        AccountsFrame->Reload();
    }
    // Whatever the tree reported: the sub-view shows the book of now.
    ApplyFilters();
}

// Only the chips are recoloured here; no stamp is touched and no sub-view is built again.
void TFrameAccountingView::OnAppearanceChanged() {
    if (FilterBar)
        for (TFrameTag* chip : FilterBar->Chips()) chip->UpdateColors();
}
