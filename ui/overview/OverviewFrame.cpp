/*
 * Builds the overview page and keeps its figures, chart and transaction list in step with the
 * document. SetDocument hands the document to the embedded register and the currencies panel; the
 * currency that the panel reports reaches SelectCurrency, which has a build make new rows and
 * balances, and ShowRows puts the result on screen. A change notification takes the longer way
 * through the refresh helper and the stamp, so that the page builds again only when its inputs
 * have moved on. The rows and balances last delivered stay in members, from which UpdateBalances
 * can redraw without a build. While a cell is edited in the register or the currencies panel, both
 * the refresh and the build are held back.
 */
#include "ui/overview/OverviewFrame.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "base/DayTime.h"
#include "base/FilterItem.h"
#include "kit/ButtonedEdit.h"
#include "kit/Color.h"
#include "kit/Drawing.h"
#include "kit/IniFile.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WaitCursor.h"
#include "plans/Loans.h"
#include "reports/Reports.h"
#include "rows/RowCells.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RowFilter.h"
#include "store/User.h"
#include "transactions/Transactions.h"
#include "ui/common/FormParts.h"
#include "ui/common/RegisterSearch.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/common/ViewRefresh.h"
#include "ui/currencies/CurrenciesFrame.h"
#include "ui/currencies/MissingRates.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("Main");
const QString kPanelWidthKey = QStringLiteral("PanelWidth");
constexpr int kDefaultPanelWidth = 300;
// The limits serve twice: as the left panel's own minimum and maximum, and as the range a stored
// width is clamped to. The minimum is also the room restorePanelWidth reckons for the right-hand
// side.
constexpr int kMinPanelWidth = 200;
constexpr int kMaxPanelWidth = 500;
constexpr int kIconSize = 18;
// Names the column the register is asked to add, and the cell of the account rows' root that holds
// their total balance.
constexpr int kBalanceTag = 23012;
constexpr int kCreditLimitTag = 661;
constexpr int kLoansRemainingTag = 2056;
// The register groups by day, with the transactions awaiting approval apart.
constexpr int64_t kByDayWithApproval = -2;
// The chart's area: 0xC78C05 in the class library's byte order.
const QColor kSeriesColor(0x05, 0x8C, 0xC7);
constexpr int kSeriesTransparency = 50;

QString txt(uint32_t id, const char* english) {
    return Localization::Translate(kContext, id, QString::fromUtf8(english));
}

QToolButton* newToolButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(QLatin1String(image)));
    button->setIconSize({kIconSize, kIconSize});
    return button;
}

QLabel* newLabel(QWidget* parent, const char* name, Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

// A tag without a cell reads as 0, so a total that was never filled in adds nothing to the
// balances. The lookup uses find because the row is const and must not gain an empty cell.
double numberCell(const moxel::Node& row, int tag) {
    auto found = row.numberCells.find(tag);
    return found == row.numberCells.end() ? 0.0 : found->second;
}

}  // namespace

// MakeRegister and AddTransaction are defined with the register's adapter (OverviewRegister.cpp).

TFrameOverview::TFrameOverview(QWidget* owner)
    : QWidget(owner),
      rows(std::make_shared<moxel::Node>(0, 0)),
      cashFlowRows(std::make_shared<moxel::Node>(0, 0)) {
    // Only the widgets are made here; the register and the currencies panel wait for the first
    // SetDocument, so every method that can run earlier tests them for null. Both row trees start
    // as empty nodes, never null, because UpdateBalances dereferences the cash flow tree without a
    // test.
    setObjectName(QStringLiteral("FrameOverview"));
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(6);
    Splitter1->setChildrenCollapsible(false);

    LeftPanel = new QWidget(Splitter1);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    LeftPanel->setMinimumWidth(kMinPanelWidth);
    LeftPanel->setMaximumWidth(kMaxPanelWidth);
    BtView = new QToolButton(LeftPanel);
    BtView->setObjectName(QStringLiteral("BtView"));
    BtView->setIcon(TFormResources::Image(QStringLiteral("tune")));
    BtView->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has no action of its own: a press opens the menu straight away.
    BtView->setPopupMode(QToolButton::InstantPopup);
    BtView->setAutoRaise(true);
    MenuView = new QMenu(BtView);
    MenuView->setObjectName(QStringLiteral("MenuView"));
    BtOverallBalance = MenuView->addAction(QString());
    BtOverallBalance->setObjectName(QStringLiteral("BtOverallBalance"));
    BtOverallBalance->setCheckable(true);
    BtFutureTransactions = MenuView->addAction(QString());
    BtFutureTransactions->setObjectName(QStringLiteral("BtFutureTransactions"));
    BtFutureTransactions->setCheckable(true);
    // Holds only until RefreshPage sets both items from the current user's options.
    BtFutureTransactions->setChecked(true);
    BtView->setMenu(MenuView);
    LbAccount = newLabel(LeftPanel, "LbAccount", Qt::AlignRight);
    AccountImage = new QWidget(LeftPanel);
    AccountImage->setObjectName(QStringLiteral("AccountImage"));
    AccountImage->setFixedSize(kIconSize, kIconSize);
    // The picture is a plain widget without a class of its own; eventFilter paints it.
    AccountImage->installEventFilter(this);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(4, 4, 8, 4);
    top->addWidget(BtView);
    top->addStretch();
    top->addWidget(LbAccount);
    top->addSpacing(6);
    top->addWidget(AccountImage);

    ChartPanel = new QWidget(LeftPanel);
    ChartPanel->setObjectName(QStringLiteral("ChartPanel"));
    Chart1 = new kit::Chart(ChartPanel);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setFixedHeight(100);
    Chart1->setAxesVisible(false);
    LbStart = newLabel(ChartPanel, "LbStart");
    LbEnd = newLabel(ChartPanel, "LbEnd", Qt::AlignRight);
    LbDiff = newLabel(ChartPanel, "LbDiff", Qt::AlignRight);
    LbBalance = newLabel(ChartPanel, "LbBalance");
    LbBalanceValue = newLabel(ChartPanel, "LbBalanceValue", Qt::AlignRight);
    LbLoans = newLabel(ChartPanel, "LbLoans");
    LbLoansValue = newLabel(ChartPanel, "LbLoansValue", Qt::AlignRight);
    LbTotal = newLabel(ChartPanel, "LbTotal");
    LbTotalValue = newLabel(ChartPanel, "LbTotalValue", Qt::AlignRight);
    // Filled by arrangeFigures, once the texts are known.
    ends_ = new QGridLayout;
    figures_ = new QGridLayout;
    auto* chartLayout = new QVBoxLayout(ChartPanel);
    chartLayout->setContentsMargins(8, 0, 8, 8);
    chartLayout->addWidget(Chart1);
    chartLayout->addLayout(ends_);
    chartLayout->addLayout(figures_);
    // The first call finds both placements at -1, so it always puts the labels into their grids.
    // It needs the panel's layout for the margins, and so comes after the layout is made and
    // before the event filters below can call it.
    arrangeFigures();
    ChartPanel->installEventFilter(this);
    LeftPanel->installEventFilter(this);

    CurrenciesPanel = new QWidget(LeftPanel);
    CurrenciesPanel->setObjectName(QStringLiteral("CurrenciesPanel"));
    auto* currenciesLayout = new QVBoxLayout(CurrenciesPanel);
    currenciesLayout->setContentsMargins(0, 0, 0, 0);
    auto* left = new QVBoxLayout(LeftPanel);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addLayout(top);
    left->addWidget(ChartPanel);
    left->addWidget(CurrenciesPanel, 1);

    MainPanel = new QWidget(Splitter1);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    EdSearch = new kit::ButtonedEdit(MainPanel);
    EdSearch->setObjectName(QStringLiteral("EdSearch"));
    EdSearch->setRightButton(QStringLiteral("clear"), false);
    EdSearch->setFixedWidth(150);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(8, 4, 8, 4);
    searchRow->addStretch();
    searchRow->addWidget(EdSearch);
    BtAdd = newToolButton(MainPanel, "BtAdd", "add");
    BtDelete = newToolButton(MainPanel, "BtDelete", "remove");
    // Stays off until the register reports a selection, in onRegisterSelection.
    BtDelete->setEnabled(false);
    LbTotalSelected = newLabel(MainPanel, "LbTotalSelected", Qt::AlignHCenter);
    BtTranslation = TranslationButton::New(
        MainPanel, QStringLiteral("Main"), [this] { ApplyTexts(); }, [this] { return document; });
    BtExport = newToolButton(MainPanel, "BtExport", "share");
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 0, 4, 0);
    bottom->addWidget(BtAdd);
    bottom->addWidget(BtDelete);
    bottom->addWidget(LbTotalSelected, 1);
    bottom->addWidget(BtTranslation);
    bottom->addWidget(BtExport);
    auto* main = new QVBoxLayout(MainPanel);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    // The order matters beyond looks: the search row is item 0, the stretch item 1 and the buttons
    // item 2, and SetDocument swaps item 1 for the register by its number.
    main->addLayout(searchRow);
    main->addStretch(1);  // the register takes this place
    main->addLayout(bottom);

    Splitter1->addWidget(LeftPanel);
    Splitter1->addWidget(MainPanel);
    // Extra width goes to the right-hand side; the left panel keeps its own when the window grows.
    Splitter1->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);

    // `triggered` comes from the user's choice alone. RefreshPage calls setChecked on the same
    // items, and with `toggled` that would write the options back and send another notification.
    connect(BtOverallBalance, &QAction::triggered, this, &TFrameOverview::BtOverallBalanceClick);
    connect(BtFutureTransactions, &QAction::triggered, this,
            &TFrameOverview::BtOverallBalanceClick);
    connect(EdSearch, &QLineEdit::textChanged, this, &TFrameOverview::EdSearchChange);
    connect(EdSearch, &kit::ButtonedEdit::rightButtonClicked, this,
            &TFrameOverview::EdSearchRightButtonClick);
    connect(BtAdd, &QToolButton::clicked, this, &TFrameOverview::BtAddClick);
    connect(BtDelete, &QToolButton::clicked, this, &TFrameOverview::BtDeleteClick);
    connect(BtExport, &QToolButton::clicked, this, &TFrameOverview::BtExportClick);
    connect(Splitter1, &QSplitter::splitterMoved, this, &TFrameOverview::Splitter1Moved);

    // The refresh helper and the build share one test for an edit in place. Replacing the rows
    // during an edit would take the edited cell away, so both wait; the edit-ended handlers set in
    // SetDocument then resume the build. The test looks at the frames at the time of the call, as
    // neither exists yet.
    refresh_ = new TViewRefresh(this, [this] { Refresh(); });
    const auto editing = [this] {
        return (registerFrame && registerFrame->IsEditing()) ||
               (currenciesFrame && currenciesFrame->IsEditing());
    };
    refresh_->WaitWhile(editing);
    build_.holdWhile(editing);
    // Subscribed at the end, when the widgets the handlers touch exist. Each subscription has its
    // counterpart in the destructor.
    TNotificationCenter::Instance().Subscribe(NotificationId::DataChanged, this,
                                              &TFrameOverview::OnDataChanged);
    TNotificationCenter::Instance().Subscribe(NotificationId::AppearanceChanged, this,
                                              &TFrameOverview::OnAppearanceChanged);
}

TFrameOverview::~TFrameOverview() {
    // No notification may reach a page that is gone.
    TNotificationCenter::Instance().Unsubscribe(NotificationId::DataChanged, this,
                                                &TFrameOverview::OnDataChanged);
    TNotificationCenter::Instance().Unsubscribe(NotificationId::AppearanceChanged, this,
                                                &TFrameOverview::OnAppearanceChanged);
}

// Null without a document, and also when the storage's current user is not a moxel::User, so
// callers test the result and not only the document.
std::shared_ptr<moxel::User> TFrameOverview::user() const {
    return document ? std::dynamic_pointer_cast<moxel::User>(document->storage->currentUser())
                    : nullptr;
}

void TFrameOverview::ApplyTexts() {
    if (registerFrame)
        registerFrame->ApplyTexts();
    if (currenciesFrame)
        currenciesFrame->ApplyTexts();
    BtAdd->setToolTip(txt(4, "Add"));
    BtDelete->setToolTip(txt(6, "Delete"));
    EdSearch->setPlaceholderText(txt(23013, "Search"));
    EdSearch->setAccessibleName(EdSearch->placeholderText());
    BtView->setText(txt(12010, "View"));
    BtOverallBalance->setText(txt(1076, "Overall balance"));
    BtFutureTransactions->setText(txt(23035, "Future transactions"));
    LbBalance->setText(txt(1076, "Overall balance"));
    LbLoans->setText(txt(1102, "Loans"));
    LbTotal->setText(txt(23007, "Total"));
    BtExport->setToolTip(txt(1062, "Export"));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    // These buttons show only an icon, so the tooltip doubles as the name for screen readers. The
    // loop must follow the tooltips set above.
    for (QToolButton* button : {BtAdd, BtDelete, BtExport, BtTranslation})
        button->setAccessibleName(button->toolTip());
    // Texts and font size both change how wide the labels want to be, so the figures are arranged
    // after both.
    FormParts::ApplyFontSize(*this);
    arrangeFigures();
}

// Measures whether the labels fit and moves them only if the answer differs from the last one. The
// period's ends and the three balances are decided separately, so one group can be stacked while
// the other stays side by side.
void TFrameOverview::arrangeFigures() {
    const QMargins margins = ChartPanel->layout()->contentsMargins();
    // The panel's width, not the chart's: squeezed below what its figures ask for side by side,
    // the chart's part keeps their width and runs past the panel's edge.
    const int room = LeftPanel->width() - margins.left() - margins.right();
    // At least 6 pixels between the columns, also when the grid reports a smaller or negative
    // spacing.
    const auto gap = [](const QGridLayout* grid) { return std::max(grid->horizontalSpacing(), 6); };
    const auto wide = [](const QLabel* label) { return label->sizeHint().width(); };
    const std::pair<QLabel*, QLabel*> pairs[] = {
        {LbBalance, LbBalanceValue}, {LbLoans, LbLoansValue}, {LbTotal, LbTotalValue}};
    // Before the panel is shown it has no width to go by: side by side, as most often.
    const bool known = ChartPanel->isVisible() && room > 0;
    int endsNow = 0;
    int figuresNow = 0;
    if (known) {
        // The end and the change share the second column, so the wider of them counts. With a
        // panel 300 wide and margins of 8 on each side, room is 284: a start of 120, a gap of 6
        // and an end of 160 make 286, so the three go below one another.
        endsNow = wide(LbStart) + gap(ends_) + std::max(wide(LbEnd), wide(LbDiff)) > room;
        // One pair that does not fit stacks all three, so that captions and values stay aligned.
        for (const auto& [caption, value] : pairs)
            figuresNow = figuresNow || wide(caption) + gap(figures_) + wide(value) > room;
    }
    // Resizing calls this method again and again; comparing with the last placement keeps the grid
    // from being rebuilt, and the layout from being set off anew, when nothing changes.
    // removeWidget takes a label out of the grid but leaves it a child of the panel.
    if (endsNow != endsStacked_) {
        endsStacked_ = endsNow;
        for (QLabel* label : {LbStart, LbEnd, LbDiff}) ends_->removeWidget(label);
        ends_->addWidget(LbStart, 0, 0);
        ends_->addWidget(LbEnd, endsNow ? 1 : 0, endsNow ? 0 : 1);
        ends_->addWidget(LbDiff, endsNow ? 2 : 1, endsNow ? 0 : 1);
    }
    if (figuresNow != figuresStacked_) {
        figuresStacked_ = figuresNow;
        // Side by side the pairs take rows 0, 1 and 2. Stacked, the extra step after each caption
        // puts captions in rows 0, 2 and 4 and values in rows 1, 3 and 5.
        int r = 0;
        for (const auto& [caption, value] : pairs) {
            figures_->removeWidget(caption);
            figures_->removeWidget(value);
            figures_->addWidget(caption, r, 0);
            if (figuresNow)
                ++r;
            figures_->addWidget(value, r++, figuresNow ? 0 : 1);
        }
    }
}

// Clears what belongs to the former document, swaps the pointer, makes the embedded frames if this
// is the first call, and then fills the page. A null document empties the page and stops before
// the fill.
void TFrameOverview::SetDocument(std::shared_ptr<TDocument> doc) {
    EdSearch->setLeftButton(QStringLiteral("search"), true);
    Chart1->reset(kit::toQColor(Utils::PanelColor(), palette()),
                  kit::toQColor(Utils::TextColor(), palette()));
    chartPoints_.clear();
    LbStart->clear();
    LbEnd->clear();
    // Cancelled before the document is replaced: a result still on its way belongs to the former
    // document and must not land in the new one's page.
    build_.cancel();
    rows = std::make_shared<moxel::Node>(0, 0);
    cashFlowRows = std::make_shared<moxel::Node>(0, 0);
    document = std::move(doc);
    // The former document's stamp must not make the new one look already shown.
    stamp_.Forget();
    // The register is made once and kept for later documents. If MakeRegister is unset or returns
    // null, the pointer stays null and the page works without a list, trying again at the next
    // document.
    if (!registerFrame && MakeRegister && (registerFrame = MakeRegister(MainPanel))) {
        registerFrame->AddColumns(QStringLiteral("OverviewFrame"), {kBalanceTag});
        registerFrame->OnSelectionChanged = [this](const std::vector<moxel::Node*>& selected,
                                                   QString& totals) {
            onRegisterSelection(selected, totals);
        };
        // A build that waited for the edit goes on from here; without this call its rows would
        // stay held back.
        registerFrame->OnEditEnded = [this] { build_.resume(); };
        auto* main = static_cast<QVBoxLayout*>(MainPanel->layout());
        // takeAt gives up ownership of the layout item, so it is deleted here. The register then
        // goes in at the same index, with the same stretch of 1.
        delete main->takeAt(1);  // the stretch kept its place
        main->insertWidget(1, registerFrame->Widget(), 1);
        registerFrame->Widget()->show();
    }
    if (!currenciesFrame) {
        currenciesFrame = new TFrameCurrencies(CurrenciesPanel);
        CurrenciesPanel->layout()->addWidget(currenciesFrame);
        currenciesFrame->show();
        currenciesFrame->OnCurrencySelected = [this](int64_t id) { SelectCurrency(id); };
        connect(currenciesFrame->TreeView, &kit::NodeTreeView::editEnded, this,
                [this] { build_.resume(); });
    }
    // The page's currency before anything is filled in it.
    currencyId = document ? document->currencies->defaultCurrency() : 0;
    // The register has the document before the currencies panel gets it, since a currency reported
    // by the panel leads to SelectCurrency, which asks the register for its columns and later
    // gives it the rows.
    if (registerFrame)
        registerFrame->SetDocument(document);
    currenciesFrame->SetDocument(document);
    restorePanelWidth();
    // The currencies panel reloads and reports its currency: the page is filled from there.
    if (document)
        RefreshPage();
}

// Brings the stored width back within the limits before using it, as the settings may hold any
// number.
void TFrameOverview::restorePanelWidth() {
    const int stored =
        AppSettings::ReadMainInteger(AppSettings::GetIniFile(), kPanelWidthKey, kDefaultPanelWidth);
    const int width = std::clamp(stored, kMinPanelWidth, kMaxPanelWidth);
    restoringWidth_ = true;
    // The total is never less than the panel plus the minimum for the other side, so the second
    // size stays positive even before the splitter has a real width. A stored 650 becomes 500; in
    // a splitter 400 wide the total is then 700, and the sizes asked for are 500 and 194 with a
    // handle of 6. The splitter fits them to the width it has.
    const int total = std::max(Splitter1->width(), width + kMinPanelWidth);
    Splitter1->setSizes({width, total - width - Splitter1->handleWidth()});
    restoringWidth_ = false;
}

// Writes the width only for a move by the user; while restorePanelWidth sets the sizes, the flag
// keeps its own change out of the settings.
void TFrameOverview::Splitter1Moved() {
    if (!restoringWidth_)
        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), kPanelWidthKey,
                                      LeftPanel->width());
}

void TFrameOverview::Print() {
    if (registerFrame)
        registerFrame->Print();
}

// The panel's width is read again at once, whatever changed. The rows go through the refresh
// helper, which calls Refresh and waits while a cell is edited.
void TFrameOverview::OnDataChanged() {
    restorePanelWidth();
    refresh_->Changed();
}

// The register's visible columns count as inputs because the build fills cells for those columns
// only: a column newly shown needs new rows though no data changed. Dereferences the document, so
// callers test it first.
std::vector<int64_t> TFrameOverview::Inputs() const {
    std::vector<int64_t> inputs = TViewStamp::CommonInputs(*document);
    if (registerFrame)
        for (int tag : registerFrame->GetVisibleColumnTags()) inputs.push_back(tag);
    return inputs;
}

// The null test must come first, as Inputs needs a document.
void TFrameOverview::Refresh() {
    if (!document || !stamp_.Stale(document.get(), Inputs()))
        return;
    RefreshPage();
}

// New colours need no new rows: the figures and the chart are drawn again from the values kept.
void TFrameOverview::OnAppearanceChanged() {
    UpdateBalances();
}

// Sets the user's name, rights and view options, then leaves the rest to the currencies panel: its
// reload reports a currency, and SelectCurrency builds the rows for it.
void TFrameOverview::RefreshPage() {
    const auto current = user();
    if (!document || !current)
        return;
    // The stamp is given the inputs before the rows are read. Taken afterwards, it would count a
    // change made in between as already shown.
    stamp_.Building(document.get(), Inputs());
    Rights::EnableExport(document.get(), {BtExport});
    BtAdd->setEnabled(Rights::MayCreate(document.get(), moxel::Permission::kTransactions));
    AccountImage->update();
    LbAccount->setText(QString::fromStdString(current->userName));
    BtOverallBalance->setChecked(current->showOverallBalance != 0);
    BtFutureTransactions->setChecked(current->showFutureTransactions != 0);
    // isHidden is true only for a frame hidden itself, not for one whose window or page is not on
    // screen, so a page in the background still fills.
    if (currenciesFrame && !currenciesFrame->isHidden())
        currenciesFrame->Reload();
}

// Gathers on the window thread all that the build needs from widgets and the user, runs the build,
// and takes over its result in the last function below. The currency is set at once, the rows and
// balances only when the build delivers.
void TFrameOverview::SelectCurrency(int64_t id) {
    const auto current = user();
    if (!document || !current)
        return;
    kit::WaitCursor wait;
    currencyId = id;
    moxel::FilterList filters;
    // One account filter for each visible account; the transactions and the cash flow are both
    // built with this list.
    for (int64_t account : document->accounts->VisibleIds()) {
        moxel::FilterItem item;
        item.value = account;
        item.kind = moxel::FilterKind::kAccount;
        filters.push_back(item);
    }
    const int32_t first = document->interval.startDay();
    const int32_t last = document->interval.endDay();
    const int32_t today = moxel::DayTime::today();
    // With future transactions off, the list stops at today if the period runs past it: a period
    // of days 100 to 130 seen on day 110 lists 100 to 110. A period already over keeps its own
    // end. Only the register's rows are cut; the cash flow and the account balances below still
    // run to the period's last day.
    const int32_t end = !current->showFutureTransactions && last > today ? today : last;
    moxel::RowCells::FillOptions fill{
        registerFrame ? registerFrame->GetVisibleColumnTags() : std::set<int>{},
        document->storage,
        {document->settings, document->currencies, document->accounts, document->categories},
        currencyId};
    // The last three stay null when the user has the overall balance switched off; the function
    // that takes the result tests cashFlow to tell for all three.
    struct Built {
        std::shared_ptr<moxel::Node> rows, cashFlow, accounts, loans;
    };
    // The build takes the read lock for its whole run and may run on any thread. The rows come
    // narrowed to the search and totalled, so that the window thread only shows them.
    build_.start<Built>(
        *document,
        [document = document, fill = std::move(fill), filters = std::move(filters), first, last,
         end, id, overall = current->showOverallBalance != 0, search = EdSearch->text(),
         shareTexts = ShareTexts(),
         sorting = registerFrame ? registerFrame->RowSorting()
                                 : std::optional<kit::NodeModel::Sorting>()] {
            // Works on captured copies alone, never on the page: widgets belong to the window
            // thread, and the member `document` may be replaced meanwhile. The captured shared
            // pointer keeps this document alive until the build is done.
            Built built;
            auto lock = document->storage->readLock();
            built.rows = document->transactions->buildViewRows(
                first, end, kByDayWithApproval, id, filters, moxel::IncomeAndExpenses::kSplit,
                moxel::Transactions::TransferRows::kWithOthers,
                moxel::Transactions::DescriptionRows::kFlat,
                moxel::Transactions::Placement::kByDate, &fill);
            NarrowRegisterRows(*document->transactions, built.rows, search, id, shareTexts);
            if (overall) {
                // Starts one day before the period so that the chart has an opening balance;
                // UpdateBalances reads the same range.
                built.cashFlow = document->reports->cashFlow(
                    id, first - 1, last, filters, 0, moxel::Reports::TransactionRows::kLeftOut);
                built.accounts = document->accounts->BuildAccountRows(
                    last, moxel::TotalRow::kLeftOut, moxel::Accounts::Balances::kComputed);
                built.loans = document->loans->buildLoansView(
                    0, id, moxel::Loans::LentAndBorrowed::kTogether,
                    moxel::Loans::PaidLoans::kShown);
            }
            // Sorting needs nothing but the rows just built, so the lock is released first and
            // writers need not wait for it.
            lock.unlock();
            // In the register's order here, not on the window thread when it shows them.
            if (sorting)
                kit::NodeModel::presort(built.rows, *sorting);
            return built;
        },
        [this, id, today](Built&& built) {
            // The page may have lost its document since the build began.
            if (!document)
                return;
            // Reset first, so that without the overall balance no figure from an earlier build or
            // currency remains.
            loansBalance = 0;
            overallBalance = 0;
            unknownRates_.clear();
            rows = std::move(built.rows);
            if (built.cashFlow) {
                cashFlowRows = std::move(built.cashFlow);
                // UpdateBalances takes its row from the visible children, so the filter runs on
                // this tree too. The search field's text is not passed: a search narrows the
                // register and leaves the chart whole.
                Utils::FilterRowsByText(*cashFlowRows, QString(), 0, moxel::Favourites::kAll);
                const moxel::Node& accounts = *built.accounts;
                // The account totals are in the default currency and are multiplied by this rate
                // to reach the chosen one. The loans were already built in the chosen currency and
                // are not converted. With a balance of 1000, a credit limit of 200, a rate of 0.5
                // and 300 remaining on loans, the overall balance is 500, the loans are 300 - 100
                // = 200, and the total shown is 700.
                const double rate = document->currencies->getRate(
                    document->currencies->defaultCurrency(), id, today,
                    moxel::Currencies::RateDate::kBySetting);
                overallBalance = numberCell(accounts, kBalanceTag) * rate;
                // The result is keyed by row; the root's entry names the pairs missing for the
                // total, which is the only account figure shown here.
                unknownRates_ = MissingRates::OfAccountRows(*document, accounts, id)[&accounts];
                loansBalance = numberCell(*built.loans, kLoansRemainingTag) -
                               numberCell(accounts, kCreditLimitTag) * rate;
            }
            ShowRows();
        });
}

// Also true without a register, where there is no column to ask about.
bool TFrameOverview::ShareTexts() const {
    return !registerFrame ||
           registerFrame->GetVisibleColumnTags().count(moxel::ColumnTag::kShare) != 0;
}

void TFrameOverview::ShowRows() {
    UpdateBalances();
    if (document && registerFrame)
        registerFrame->SetNodeList(rows, currencyId);
}

// Zero and negative amounts pass through as formatted, so a minus sign has to come from the
// formatting.
QString TFrameOverview::DifferenceText(double difference, const QString& formatted) {
    return difference > 0 ? QStringLiteral("+") + formatted : formatted;
}

// Draws the left panel's figures and chart from the members alone, which lets ShowRows and a
// change of colours share it. Without a user or document the chart panel is hidden before the
// early return.
void TFrameOverview::UpdateBalances() {
    const auto current = user();
    const bool shown = current && current->showOverallBalance;
    ChartPanel->setVisible(shown);
    if (!document)
        return;
    auto money = [this](double amount) {
        return document->FormatMoney(amount, currencyId, moxel::Currencies::Symbol::kShown);
    };
    // A figure converted without some rate carries a sign, and its hint names the pairs.
    const QString sign = unknownRates_.isEmpty() ? QString() : MissingRates::Sign();
    LbBalanceValue->setText(sign + money(overallBalance));
    LbLoansValue->setText(money(loansBalance));
    LbTotalValue->setText(sign + money(overallBalance + loansBalance));
    for (QLabel* figure : {LbBalanceValue, LbTotalValue})
        figure->setToolTip(MissingRates::Hint(unknownRates_));
    // The series is added anew on each call, so the chart is emptied first; otherwise areas would
    // pile up.
    Chart1->reset(kit::toQColor(Utils::PanelColor(), palette()),
                  kit::toQColor(Utils::TextColor(), palette()));
    chartPoints_.clear();
    // There is no chart to draw, but the balances set above may have changed width, so they are
    // still arranged.
    if (cashFlowRows->visibleChildren.empty()) {
        arrangeFigures();
        return;
    }
    const moxel::Node& balance = *cashFlowRows->visibleChildren.front();
    const int32_t first = document->interval.startDay() - 1;
    const int32_t last = document->interval.endDay();
    // A day without a cell counts as 0. The first number of the pair is the one drawn.
    auto valueOf = [&balance](int32_t day) {
        auto found = balance.pairCells.find(day);
        return found == balance.pairCells.end() ? 0.0 : found->second.first;
    };
    // Positions count from 0 at the day before the period: for days 100 to 102 there are four
    // points, 0 to 3, for days 99 to 102.
    for (int32_t day = first; day <= last; ++day)
        chartPoints_.push_back(
            {static_cast<double>(day - first), valueOf(day), QString(), QString(), QColor()});
    Chart1->addStackedArea(QString(), chartPoints_, kSeriesColor, kSeriesTransparency);
    const double start = valueOf(first);
    const double endValue = valueOf(last);
    // The chart's balances are converted as the overall balance is; 0 needs no rate.
    auto marked = [&](QLabel* figure, double value, const QString& text) {
        const bool guessed = !unknownRates_.isEmpty() && value != 0;
        figure->setText(guessed ? sign + text : text);
        figure->setToolTip(guessed ? MissingRates::Hint(unknownRates_) : QString());
    };
    marked(LbStart, start, money(start));
    marked(LbEnd, endValue, money(endValue));
    // The change over the period, counted from the balance before its first day: from 1000 to 1250
    // gives 250, shown with a plus.
    const double difference = endValue - start;
    marked(LbDiff, difference, DifferenceText(difference, money(difference)));
    // Starts from the label's own palette and replaces the text colour alone, so its other colours
    // stay.
    QPalette colours = LbDiff->palette();
    colours.setColor(QPalette::WindowText,
                     kit::toQColor(DifferenceIsNegative(difference) ? Utils::NegativeColor()
                                                                    : Utils::PositiveColor(),
                                   palette()));
    LbDiff->setPalette(colours);
    // Only now are all the texts set whose widths decide the placement.
    arrangeFigures();
}

// Serves both menu items and writes both options each time, whichever was chosen.
void TFrameOverview::BtOverallBalanceClick() {
    const auto current = user();
    if (!current)
        return;
    // The user's view options, in memory: no undoable change.
    current->showOverallBalance = BtOverallBalance->isChecked() ? 1 : 0;
    current->showFutureTransactions = BtFutureTransactions->isChecked() ? 1 : 0;
    // The page does not rebuild here itself: it is a subscriber too, and hears of the change as
    // the others do.
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

void TFrameOverview::onRegisterSelection(const std::vector<moxel::Node*>& selected,
                                         QString& totals) {
    // Deleting needs both a selection and the right to delete; the test is made again at each
    // change of selection.
    BtDelete->setEnabled(!selected.empty() &&
                         Rights::MayDelete(document.get(), moxel::Permission::kTransactions));
    LbTotalSelected->setText(totals);
}

void TFrameOverview::BtAddClick() {
    if (document && AddTransaction)
        AddTransaction(this, document);
}

void TFrameOverview::BtDeleteClick() {
    if (registerFrame)
        registerFrame->DeleteSelected();
}

void TFrameOverview::BtExportClick() {
    if (registerFrame)
        registerFrame->ExportToCsv();
}

// Runs for every change of the text, whether typed or set by code.
void TFrameOverview::EdSearchChange() {
    EdSearch->setRightButton(QStringLiteral("clear"), !EdSearch->text().isEmpty());
    if (!document)
        return;
    // A long list is narrowed again on a worker, over rows of its own: the rows shown stay as
    // they are until the new ones come. A short one is narrowed here, at once.
    if (build_.onWorker(*document))
        return SelectCurrency(currencyId);
    // Narrows the tree the page already holds, without building it again; ShowRows then hands the
    // same tree back to the register.
    NarrowRegisterRows(*document->transactions, rows, EdSearch->text(), currencyId, ShareTexts());
    ShowRows();
}

// Clearing the field emits textChanged, so EdSearchChange hides the button and widens the list
// again; nothing more is needed here.
void TFrameOverview::EdSearchRightButtonClick() {
    EdSearch->clear();
}

// Takes the edit actions sent to the page as events of its own type. Every such event counts as
// handled, also one whose code does nothing here, so it goes no further.
bool TFrameOverview::event(QEvent* e) {
    if (e->type() != kit::EditActionEvent::type())
        return QWidget::event(e);
    const int code = static_cast<kit::EditActionEvent*>(e)->code;
    if (code == EditAction::Add)
        BtAddClick();
    else if (code == EditAction::Search)
        EdSearch->setFocus(Qt::ShortcutFocusReason);
    return true;
}

// Watches the panels for whatever changes the room or the labels' widths. Being shown matters as
// well, because arrangeFigures has no width to go by until the chart panel is visible. These
// events are only observed and go on to the widget.
bool TFrameOverview::eventFilter(QObject* watched, QEvent* e) {
    if ((watched == ChartPanel || watched == LeftPanel) &&
        (e->type() == QEvent::Resize || e->type() == QEvent::Show ||
         e->type() == QEvent::FontChange))
        arrangeFigures();
    // Qt lets a widget be painted only during its own paint event, so the painter is opened here.
    // The event is consumed even without a user, which leaves the picture blank.
    if (watched == AccountImage && e->type() == QEvent::Paint) {
        if (const auto current = user()) {
            QPainter painter(AccountImage);
            Utils::DrawEntryIcon(painter, Utils::IconRect(AccountImage->rect(), kIconSize),
                                 current->iconValue, QString::fromStdString(current->userName),
                                 current->id());
        }
        return true;
    }
    return QWidget::eventFilter(watched, e);
}
