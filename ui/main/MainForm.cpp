/*
 * Builds the application's main window and keeps its commands, period selector, synchronisation
 * button and pages in step with the open book. The constructor makes the controls without
 * captions; ApplyTexts gives them their words and then measures the tool bar again, because text
 * and font decide which look fits. A data change first posts due scheduled transactions and then
 * refreshes the command states, so both handlers share the book, the busy flag and the period.
 * Page buttons carry a number that showPage turns into a frame, made when first needed and placed
 * where the placeholder label stands. Closing, theme and activation events are passed on to
 * handlers of the same class.
 */
#include "ui/main/MainForm.h"

#include <QAction>
#include <QFileSystemWatcher>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/DayTime.h"
#include "book/Users.h"
#include "kit/BusyKeys.h"
#include "kit/CodeTexts.h"
#include "kit/Mnemonics.h"
#include "kit/PrintJob.h"
#include "kit/TNotificationCenter.h"
#include "kit/Theme.h"
#include "kit/WindowGeometry.h"
#include "kit/Worker.h"
#include "services/AppSettings.h"
#include "services/CloudSync.h"
#include "services/Document.h"
#include "services/IntervalCaption.h"
#include "services/Localization.h"
#include "services/SiteTexts.h"
#include "store/Settings.h"
#include "transactions/Scheduler.h"
#include "ui/accounting/AccountingView.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/common/BookWork.h"
#include "ui/common/EntryEditors.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/common/Rights.h"
#include "ui/loans/LoansFrame.h"
#include "ui/main/RegisterEntryEditors.h"
#include "ui/overview/OverviewFrame.h"
#include "ui/treeview/TimeIntervalFrame.h"

namespace {

const QString kContext = QStringLiteral("Main");
const QString kWindowSection = QStringLiteral("MainWindow");
constexpr QSize kMinimumSize(600, 400);
constexpr QSize kDefaultSize(1100, 700);
// In milliseconds: 120000 is two minutes between automatic saves.
constexpr int kAutoSaveMs = 120000;
constexpr int kPageButtonWidth = 79;
constexpr int kActionButtonWidth = 99;
constexpr int kButtonHeight = 48;
constexpr int kToolbarIconSize = 24;
// The widest the period selector may grow while its own contents need less; applyToolbarLook
// raises the limit when they need more.
constexpr int kIntervalPanelWidth = 320;

// The looks of the tool bar, roomiest first: the window takes the first one that shows every
// command whole at its width (a large font or a narrow screen), so nothing hides behind the tool
// bar's overflow chevron. A command without its caption keeps it as its hint.
struct ToolbarLook {
    bool designedWidths;  // page buttons 79 and action buttons 99 wide at least
    bool pageCaptions;
    bool actionCaptions;
    bool actionsByName;  // the actions in the menu of a "More" button, each with its caption
    int periodMargin;    // left and right of the period selector
};
// Tried in this order by fitToolbar, so a roomier look must come before a tighter one. The first
// look needs at least 8 * 79 for the page buttons, 2 * 99 for the actions and 2 * 40 for the
// period's margins, 910 pixels before the period selector itself is counted. The last look is used
// even where it does not fit.
constexpr ToolbarLook kToolbarLooks[] = {
    {true, true, true, false, 40},
    {false, true, true, false, 4},
    {false, true, true, true, 4},
    {false, false, false, false, 4},
};
// Image numbers of the synchronisation button: its two states.
constexpr int kSyncImage = 6;
constexpr int kSyncErrorImage = 9;
// A last synchronisation older than this many days shows the error image.
constexpr int kSyncStaleDays = 3;

QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

// A command whose use needs a right of the current user.
struct CommandRight {
    // Compared with the object name of the QAction, not with its caption, so translation does not
    // affect it.
    const char* command;
    int64_t permission;
    bool edit;  // the edit right; else the view right
};
// IsAllowed stops at the first row whose name matches, so a command should have one row here. A
// command renamed in buildMenus has to be renamed here too: without a matching row it counts as
// allowed.
constexpr CommandRight kCommandRights[] = {
    {"BtUsers", 45, true},
    {"BtTemplates", 1223, false},
    {"BtReconciliation", 1099, false},
    {"BtExchangeRates", 1083, false},
    {"BtExport", 18000, false},
    // A copy of the whole book (every user's password hash and the sync key with it), or a list
    // on paper, takes the data out as an export does.
    {"BtSaveAs", 18000, false},
    {"BtPrint", 18000, false},
    {"BtImport", 19000, false},
    {"BtFilters", 59, false},
};

}  // namespace

// Reads the name that the constructor sets, so it gives the final title only after
// setApplicationName has run there.
QString TFormMain::ApplicationTitle() {
    return QCoreApplication::applicationName();
}

// Brings a remembered size between the minimum and the room on the screen, each side on its own.
// With a minimum width of 600 and room for 1024, a stored 1100 becomes 1024 and a stored 300
// becomes 600.
QSize TFormMain::ClampedSize(QSize stored, QSize minimum, QSize screen) {
    auto side = [](int value, int a, int b) {
        // std::clamp needs its lower bound not above the upper one, and a small screen can be
        // narrower than the minimum. The bounds are therefore sorted: with a minimum of 600 and
        // room for 500, a stored 1100 becomes 600 and a stored 550 stays 550.
        return std::clamp(value, std::min(a, b), std::max(a, b));
    };
    return {side(stored.width(), minimum.width(), screen.width()),
            side(stored.height(), minimum.height(), screen.height())};
}

// The order matters: controls come first, then settings and appearance, then languages, then
// geometry, and last the subscriptions and hooks that call back into this window. Captions stay
// empty until ApplyTexts runs.
TFormMain::TFormMain(QWidget* owner) : QMainWindow(owner) {
    setObjectName(QStringLiteral("FormMain"));
    // Set before the geometry is worked out below, where minimumSize() is the lower bound handed
    // to ClampedSize.
    setMinimumSize(kMinimumSize);
    EntryEditors::RegisterEntryEditors();
    setWindowIcon(TFormResources::Image(QStringLiteral("document_icon")));
    // Must come before buildMenus, which connects the add and sync commands that are created here.
    buildToolbars();
    buildMenus();
    busyKeys_ = new kit::BusyKeys(*this);
    AutoSaveTimer = new QTimer(this);
    AutoSaveTimer->setObjectName(QStringLiteral("AutoSaveTimer"));
    AutoSaveTimer->setInterval(kAutoSaveMs);
    connect(AutoSaveTimer, &QTimer::timeout, this, &TFormMain::OnAutoSaveTimer);

    kit::IniFile& ini = AppSettings::GetIniFile();
    // The window stores its pages' and panels' state as it changes: the disk is not waited for.
    ini.setWrittenBehind(true);
    AppSettings::ApplyAppearance(AppSettings::ReadMainInteger(ini, AppSettings::Keys::kDarkMode, 0),
                                 AppSettings::AppearanceTime::kAtStart);
    // Only prepares the translations; the language the user chose is picked in ApplyTexts.
    Localization::Instance().Init(AppSettings::GetProgramFolder() + QStringLiteral("Lang/"),
                                  AppSettings::GetLocalizationFolder(), QStringLiteral("English"));
    QCoreApplication::setApplicationName(QStringLiteral("Moxel Finance Pro"));
    setWindowTitle(ApplicationTitle());
    // A settings file without a stored size gives the default of 1100 by 700, which is still
    // fitted to the screen below.
    const QSize stored(
        AppSettings::ReadInteger(ini, kWindowSection, AppSettings::Keys::kWindowWidth,
                                 kDefaultSize.width()),
        AppSettings::ReadInteger(ini, kWindowSection, AppSettings::Keys::kWindowHeight,
                                 kDefaultSize.height()));
    // Centred in the screen's available area with room for the desktop's frame: dialogs shown
    // before the desktop reports where the window went are centred on this place.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen to ask, the stored size itself serves as the available area, so the
    // calculation below still has a rectangle to work with.
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), stored);
    const QMargins frame = kit::WindowGeometry::frameMargins(*this);
    const QSize size =
        ClampedSize(stored, minimumSize(), kit::WindowGeometry::room(available, frame));
    setGeometry(kit::WindowGeometry::centred(size, frame, available, available));
    // First among the subscribers: the pages made later then see what falls due.
    TNotificationCenter::Instance().Subscribe(NotificationId::DataChanged, this,
                                              &TFormMain::PostDueOccurrences);
    TNotificationCenter::Instance().Subscribe(NotificationId::DataChanged, this,
                                              &TFormMain::UpdateUiState);
    // These hooks are shared by the whole program and capture this window, so the destructor has
    // to clear them before the window is gone.
    BookWork::SetWindowBusy = [this](bool on) { setBusy(on); };
    BookWork::HoldKeys = [this](bool on) {
        on ? busyKeys_->holdEveryWindow() : busyKeys_->releaseEveryWindow();
    };
    MoxelCloud::Install();
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // The long poll runs only while the application is active. Each other state, such
                // as inactive or suspended, stops it, and coming back starts it again together
                // with the activation work.
                if (state == Qt::ApplicationActive) {
                    TryStartLongPoll();
                    ApplicationEventsActivate();
                } else {
                    MoxelCloud::StopLongPoll();
                }
            });
    // No book is open yet, so this disables the pages and the commands that need one and leaves
    // the download command available.
    updateCommandStates();
}

// Releases what reaches beyond the window: the program-wide hooks, the override cursor and held
// work, and the book last of all.
TFormMain::~TFormMain() {
    // Cleared first, because work started further down may call the hooks, and they would use a
    // window that is being destroyed.
    BookWork::SetWindowBusy = nullptr;
    BookWork::HoldKeys = nullptr;
    // A worker still running keeps its own reference to the document and finishes alone.
    if (busy_)
        QApplication::restoreOverrideCursor();
    // Work held while the window closed runs after all where the program goes on without it
    // (the program itself ends before this).
    kit::Worker::startHeld();
    // Drops only this window's reference. A worker or a list that shares the document keeps it
    // alive until its own reference goes.
    Document.reset();
}

// Ends the process at once with the given code and does not return. Since std::_Exit runs no
// destructors of static objects and no exit handlers, whatever must survive is written out here by
// hand beforehand.
void TFormMain::EndProcess(int code) {
    LeaveBookAtExit();
    // Work it may leave (a page's build) is not waited for: its result has nowhere to go, and
    // waiting only put off the end.
    constexpr int kExitGraceMs = 0;
    kit::Worker::endForExit(kExitGraceMs);
    // The settings written behind reach the file: the next start reads them.
    AppSettings::GetIniFile().flush();
    // A null argument flushes the open output streams of the C library, which std::_Exit is not
    // bound to do.
    std::fflush(nullptr);
    std::_Exit(code);
}

// Takes one more shared reference to the open book, so its count cannot fall to zero and the time
// to free it is not spent at exit. Without a book there is nothing to keep.
void TFormMain::LeaveBookAtExit() {
    if (!Document)
        return;
    // Never freed: reachable from here until the process ends.
    static auto* kept = new std::vector<std::shared_ptr<TDocument>>;
    // The vector is allocated with new and never deleted, so even the end of static objects does
    // not release the document. A second call simply adds another reference.
    kept->push_back(Document);
}

// Makes one checkable page button and puts it both in the exclusive group and on the first tool
// bar, so both must exist before the call. The tag serves twice: as the page number that showPage
// reads back and as the source of the shortcut.
QAction* TFormMain::pageButton(int tag, const char* name, const char* image) {
    auto* button = new QAction(TFormResources::Image(QLatin1String(image)), QString(), this);
    button->setObjectName(QLatin1String(name));
    button->setCheckable(true);
    button->setData(tag);
    // Tag 0 gives Ctrl+1 and tag 7 gives Ctrl+8. Key codes of digits follow one another, so tags
    // above 8 would run past the 9 key.
    button->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + tag)));
    PageButtons->addAction(button);
    ToolBar1->addAction(button);
    return button;
}

// Lays out the central widget from top to bottom: the tool bar panel, a line, and the place for
// pages. The panel holds the page buttons, the period selector and the commands in one row, so
// applyToolbarLook can measure them together.
void TFormMain::buildToolbars() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* panel = new QFrame(central);
    ToolbarPanel = panel;
    panel->setObjectName(QStringLiteral("ToolbarPanel"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(0);
    ToolBar1 = new QToolBar(panel);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar2 = new QToolBar(panel);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    for (QToolBar* bar : {ToolBar1, ToolBar2}) {
        bar->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->setMovable(false);
        bar->setFloatable(false);
    }
    // Exclusive, so checking one page unchecks the one before; showPage relies on there being at
    // most one checked action.
    PageButtons = new QActionGroup(this);
    PageButtons->setExclusive(true);
    BtOverview = pageButton(0, "BtOverview", "today");
    BtTransactions = pageButton(1, "BtTransactions", "transactions");
    BtCategories = pageButton(2, "BtCategories", "categories");
    BtCalendar = pageButton(3, "BtCalendar", "calendar");
    BtReports = pageButton(4, "BtReports", "reports");
    BtPnLReport = pageButton(5, "BtPnLReport", "profit");
    BtLoans = pageButton(6, "BtLoans", "loans");
    BtBudget = pageButton(7, "BtBudget", "budget");
    // Checked from code before the signal is connected. The group's triggered signal comes from
    // activating a button, so this choice does not run BtSetModeClick.
    BtOverview->setChecked(true);
    connect(PageButtons, &QActionGroup::triggered, this, &TFormMain::BtSetModeClick);

    IntervalPanel = new QWidget(panel);
    IntervalPanel->setObjectName(QStringLiteral("IntervalPanel"));
    FrameTimeInterval1 = new TFrameTimeInterval(IntervalPanel);
    FrameTimeInterval1->setObjectName(QStringLiteral("FrameTimeInterval1"));
    FrameTimeInterval1->setMinimumHeight(24);
    // Called back by the selector when the user changes the period. The other direction, from the
    // book to the selector, goes through UpdateUiState.
    FrameTimeInterval1->OnChange = [this] { OnIntervalChanged(); };
    LbInterval = new QLabel(IntervalPanel);
    LbInterval->setObjectName(QStringLiteral("LbInterval"));
    LbInterval->setAlignment(Qt::AlignCenter);
    auto* interval = new QVBoxLayout(IntervalPanel);
    interval->setContentsMargins(40, 4, 40, 1);
    interval->addWidget(FrameTimeInterval1);
    interval->addStretch();
    interval->addWidget(LbInterval);

    BtAddTransaction =
        new QAction(TFormResources::Image(QStringLiteral("add-transaction")), QString(), this);
    BtAddTransaction->setObjectName(QStringLiteral("BtAddTransaction"));
    BtSync = new QAction(TFormResources::Image(QStringLiteral("sync")), QString(), this);
    BtSync->setObjectName(QStringLiteral("BtSync"));
    BtSync->setProperty("imageIndex", kSyncImage);
    // The commands' own buttons, and one that offers them by name where their captions find no
    // room beside the page buttons and the period.
    const auto commandButton = [this](QAction* command) {
        // The button takes its text, icon and enabled state from the command through
        // setDefaultAction, so changing the command is enough to change the button.
        auto* button = new QToolButton(ToolBar2);
        button->setObjectName(command->objectName() + QStringLiteral("Button"));
        button->setDefaultAction(command);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(ToolBar2->iconSize());
        // This is the tool bar's own action for the place of the button, not the command. Hiding
        // it removes the button and leaves the command usable in the menu.
        return ToolBar2->addWidget(button);
    };
    AddTransactionItem = commandButton(BtAddTransaction);
    SyncItem = commandButton(BtSync);
    BtMore = new QToolButton(ToolBar2);
    BtMore->setObjectName(QStringLiteral("BtMore"));
    BtMore->setIcon(TFormResources::Image(QStringLiteral("view-more")));
    BtMore->setIconSize(ToolBar2->iconSize());
    BtMore->setAutoRaise(true);
    BtMore->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    BtMore->setPopupMode(QToolButton::InstantPopup);
    auto* commands = new QMenu(BtMore);
    commands->setObjectName(QStringLiteral("MoreMenu"));
    // The same two QAction objects as on the buttons, so their captions, icons and enabled states
    // need no separate upkeep in this menu.
    commands->addAction(BtAddTransaction);
    commands->addAction(BtSync);
    BtMore->setMenu(commands);
    MoreItem = ToolBar2->addWidget(BtMore);

    // Each tool bar as wide as all its buttons: the looks, not an overflow chevron, make room.
    ToolBar1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // A fixed width policy holds the bar to its size hint; applyToolbarLook also makes that hint
    // the minimum, and the period selector between the bars takes up the slack.
    ToolBar2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(ToolBar1);
    row->addWidget(IntervalPanel, 1);
    row->addWidget(ToolBar2);
    row->addStretch();
    // Tab reaches the page buttons (a tool bar's buttons take no focus of their own).
    for (QAction* button : PageButtons->actions())
        ToolBar1->widgetForAction(button)->setFocusPolicy(Qt::TabFocus);
    BtMore->setFocusPolicy(Qt::TabFocus);
    // Puts the buttons in a defined state before the first measurement. The look that really fits
    // is chosen once the window is resized or the texts are applied.
    applyToolbarLook(0);

    auto* line = new QFrame(central);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Doubles as an anchor: showPage finds the parent and the layout for new page frames through
    // this label, so it must stay in the central column even while hidden.
    PagePlace = new QLabel(central);
    PagePlace->setObjectName(QStringLiteral("PagePlace"));
    PagePlace->setAlignment(Qt::AlignCenter);
    QFont big = PagePlace->font();
    big.setPointSize(big.pointSize() * 2);
    PagePlace->setFont(big);
    PagePlace->setEnabled(false);  // drawn dim: a place, not a page
    PagePlace->setWordWrap(true);
    column->addWidget(panel);
    column->addWidget(line);
    column->addWidget(PagePlace, 1);
}

// The item starts without a caption, which ApplyTexts supplies later. An empty key sequence means
// the item has no shortcut.
QAction* TFormMain::menuItem(QMenu* menu, const char* name, const QKeySequence& shortcut) {
    QAction* item = menu->addAction(QString());
    item->setObjectName(QLatin1String(name));
    item->setShortcut(shortcut);
    return item;
}

// Creates the menus and connects the commands, including the two that buildToolbars made. Object
// names given here are also the keys for the rights table, so they are more than labels.
void TFormMain::buildMenus() {
    QMenuBar* bar = menuBar();
    auto newMenu = [&](const char* name) {
        auto* menu = new QMenu(bar);
        menu->setObjectName(QLatin1String(name));
        // The menu and its entry in the bar are separate objects, so each gets its own name: the
        // menu BtFile has the entry BtFileItem.
        menu->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Item"));
        bar->addMenu(menu);
        return menu;
    };

    BtFile = newMenu("BtFile");
    BtNewBase = menuItem(BtFile, "BtNewBase", QKeySequence(Qt::CTRL | Qt::Key_N));
    BtOpenBase = menuItem(BtFile, "BtOpenBase", QKeySequence(Qt::CTRL | Qt::Key_O));
    BtSave = menuItem(BtFile, "BtSave", QKeySequence(Qt::CTRL | Qt::Key_S));
    BtSaveAs = menuItem(BtFile, "BtSaveAs");
    BtReopenMenu = new QMenu(BtFile);
    BtReopenMenu->setObjectName(QStringLiteral("BtReopenMenu"));
    BtFile->addMenu(BtReopenMenu);
    BtFile->addSeparator();
    BtDownloadFromCloud = menuItem(BtFile, "BtDownloadFromCloud");
    BtSynchronize = menuItem(BtFile, "BtSynchronize", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    BtFile->addSeparator();
    BtSettings = menuItem(BtFile, "BtSettings");
    BtPrint = menuItem(BtFile, "BtPrint", QKeySequence(Qt::CTRL | Qt::Key_P));
    BtFile->addSeparator();
    BtExit = menuItem(BtFile, "BtExit", QKeySequence(Qt::ALT | Qt::Key_F4));

    BtEdit = newMenu("BtEdit");
    BtUndo = menuItem(BtEdit, "BtUndo", QKeySequence(Qt::CTRL | Qt::Key_Z));
    BtRedo = menuItem(BtEdit, "BtRedo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    BtEdit->addSeparator();
    BtAddEntry = menuItem(BtEdit, "BtAddEntry", QKeySequence(Qt::Key_Insert));
    BtCopyEntry = menuItem(BtEdit, "BtCopyEntry", QKeySequence(Qt::ALT | Qt::Key_C));
    BtEditEntry = menuItem(BtEdit, "BtEditEntry", QKeySequence(Qt::Key_Return));
    BtDeleteEntry = menuItem(BtEdit, "BtDeleteEntry", QKeySequence(Qt::ALT | Qt::Key_Delete));
    BtEdit->addSeparator();
    BtSearch = menuItem(BtEdit, "BtSearch", QKeySequence(Qt::CTRL | Qt::Key_F));
    BtNextInterval = menuItem(BtEdit, "BtNextInterval");
    BtPreviousInterval = menuItem(BtEdit, "BtPreviousInterval");
    // Entry commands share one handler, BtActionClick, which receives the action itself; the tag
    // stored on the action tells them apart.
    const std::pair<QAction*, int> tags[] = {{BtAddEntry, EditAction::Add},
                                             {BtCopyEntry, EditAction::Copy},
                                             {BtEditEntry, EditAction::Edit},
                                             {BtDeleteEntry, EditAction::Delete},
                                             {BtSearch, EditAction::Search}};
    for (const auto& [item, tag] : tags) {
        item->setData(tag);
        // The init capture copies the pointer, since a plain capture of a structured binding is
        // not allowed before C++20.
        connect(item, &QAction::triggered, this, [this, item = item] { BtActionClick(item); });
    }
    // Qt also disables an action that is hidden, shortcut included. The hidden copy command
    // therefore does not compete with the calculator, which has the same Alt+C.
    for (QAction* hidden : {BtCopyEntry, BtNextInterval, BtPreviousInterval})
        hidden->setVisible(false);

    BtTools = newMenu("BtTools");
    BtExport = menuItem(BtTools, "BtExport");
    BtImport = menuItem(BtTools, "BtImport");
    BtTools->addSeparator();
    BtUsers = menuItem(BtTools, "BtUsers");
    BtCurrencies = menuItem(BtTools, "BtCurrencies");
    BtTemplates = menuItem(BtTools, "BtTemplates");
    BtFilters = menuItem(BtTools, "BtFilters");
    BtTools->addSeparator();
    BtActionLog = menuItem(BtTools, "BtActionLog");
    BtExchangeRates = menuItem(BtTools, "BtExchangeRates");
    BtReconciliation = menuItem(BtTools, "BtReconciliation");
    BtMenuCalculator = menuItem(BtTools, "BtMenuCalculator", QKeySequence(Qt::ALT | Qt::Key_C));

    BtHelp = newMenu("BtHelp");
    BtUserGuide = menuItem(BtHelp, "BtUserGuide", QKeySequence(Qt::Key_F1));
    BtOpenHelpPage = menuItem(BtHelp, "BtOpenHelpPage");
    BtOpenHomePage = menuItem(BtHelp, "BtOpenHomePage");
    BtMenuReferralProgram = menuItem(BtHelp, "BtMenuReferralProgram");
    BtHelp->addSeparator();
    BtAbout = menuItem(BtHelp, "BtAbout");

    BtUpdate = bar->addAction(QString());
    BtUpdate->setObjectName(QStringLiteral("BtUpdate"));
    // This entry and the next sit directly in the menu bar and take up no room until they are made
    // visible.
    BtUpdate->setVisible(false);
    BtWaiting = bar->addAction(QString());
    BtWaiting->setObjectName(QStringLiteral("BtWaiting"));
    BtWaiting->setVisible(false);

    // F10 opens the first menu, as on other desktops; Alt and a menu's letter open that menu.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(BtFile->menuAction()); });

    connect(BtNewBase, &QAction::triggered, this, &TFormMain::BtNewBaseClick);
    connect(BtOpenBase, &QAction::triggered, this, &TFormMain::BtOpenBaseClick);
    connect(BtSave, &QAction::triggered, this, &TFormMain::BtSaveClick);
    connect(BtSaveAs, &QAction::triggered, this, &TFormMain::BtSaveAsClick);
    connect(BtSettings, &QAction::triggered, this, &TFormMain::BtSettingsClick);
    connect(BtExit, &QAction::triggered, this, &TFormMain::BtExitClick);
    connect(BtSync, &QAction::triggered, this, &TFormMain::BtSynchronizeClick);
    connect(BtSynchronize, &QAction::triggered, this, &TFormMain::BtSynchronizeClick);
    connect(BtDownloadFromCloud, &QAction::triggered, this, &TFormMain::BtDownloadFromCloudClick);
    connect(BtUpdate, &QAction::triggered, this, &TFormMain::BtUpdateClick);
    connect(BtWaiting, &QAction::triggered, this, &TFormMain::BtWaitingClick);
    waitingWatch_ = new QFileSystemWatcher(this);
    connect(waitingWatch_, &QFileSystemWatcher::directoryChanged, this,
            &TFormMain::waitingFolderChanged);
    // Undo and redo captions depend on the latest change to the book, so they are refreshed each
    // time the menu is about to open.
    connect(BtEdit, &QMenu::aboutToShow, this, &TFormMain::BtEditClick);
    connect(BtUndo, &QAction::triggered, this, &TFormMain::BtUndoClick);
    connect(BtRedo, &QAction::triggered, this, &TFormMain::BtRedoClick);
    connect(BtNextInterval, &QAction::triggered, this, &TFormMain::BtNextIntervalClick);
    connect(BtPreviousInterval, &QAction::triggered, this, &TFormMain::BtPreviousIntervalClick);
    connect(BtUserGuide, &QAction::triggered, this, &TFormMain::BtUserGuideClick);
    connect(BtOpenHelpPage, &QAction::triggered, this, &TFormMain::BtOpenHelpPageClick);
    connect(BtOpenHomePage, &QAction::triggered, this, &TFormMain::BtOpenHomePageClick);
    connect(BtMenuReferralProgram, &QAction::triggered, this,
            &TFormMain::BtMenuReferralProgramClick);
    connect(BtAbout, &QAction::triggered, this, &TFormMain::BtAboutClick);
    connect(BtMenuCalculator, &QAction::triggered, this, &TFormMain::BtMenuCalculatorClick);
    connect(BtCurrencies, &QAction::triggered, this, &TFormMain::BtCurrenciesClick);
    connect(BtReconciliation, &QAction::triggered, this, &TFormMain::BtReconciliationClick);
    connect(BtExchangeRates, &QAction::triggered, this, &TFormMain::BtExchangeRatesClick);
    connect(BtAddTransaction, &QAction::triggered, this, &TFormMain::BtAddTransactionClick);
    connect(BtUsers, &QAction::triggered, this, &TFormMain::BtUsersClick);
    connect(BtTemplates, &QAction::triggered, this, &TFormMain::BtTemplatesClick);
    connect(BtPrint, &QAction::triggered, this, &TFormMain::BtPrintClick);
    connect(BtFilters, &QAction::triggered, this, &TFormMain::BtFiltersClick);
    connect(BtActionLog, &QAction::triggered, this, &TFormMain::BtActionLogClick);
    connect(BtExport, &QAction::triggered, this, &TFormMain::BtExportClick);
    connect(BtImport, &QAction::triggered, this, &TFormMain::BtImportClick);
}

// Can be run again at any time to change the language: it sets the texts anew, passes the change
// to the pages that already exist, and then refreshes what is derived from captions. Pages made
// later get their texts in showPage.
void TFormMain::ApplyTexts() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    // Comes first, because the translations below are looked up in the language set here.
    Localization::Instance().SetLanguage(AppSettings::GetLanguageName(ini));
    const std::pair<QAction*, std::pair<uint32_t, const char*>> texts[] = {
        {BtOverview, {1101, "Overview"}},
        {BtTransactions, {1011, "Transactions"}},
        {BtCategories, {1007, "Categories"}},
        {BtCalendar, {1093, "Calendar"}},
        {BtReports, {1092, "Reports"}},
        {BtPnLReport, {626, "Profit && loss"}},
        {BtLoans, {1102, "Loans"}},
        {BtBudget, {1115, "Budget"}},
        {BtAddTransaction, {23032, "Add transaction"}},
        {BtSync, {1220, "Sync now"}},
        {BtFile->menuAction(), {1030, "File"}},
        {BtNewBase, {3, "New..."}},
        {BtOpenBase, {11, "Open..."}},
        {BtSave, {24, "Save"}},
        {BtSaveAs, {21, "Save as..."}},
        {BtReopenMenu->menuAction(), {1031, "Reopen"}},
        {BtDownloadFromCloud, {1201, "Download from cloud"}},
        {BtSynchronize, {1220, "Sync now"}},
        {BtSettings, {1068, "Settings"}},
        {BtPrint, {1032, "Print..."}},
        {BtExit, {7, "Exit"}},
        {BtEdit->menuAction(), {34, "Edit"}},
        {BtAddEntry, {4, "Add"}},
        {BtCopyEntry, {10, "Copy"}},
        {BtEditEntry, {5, "Edit"}},
        {BtDeleteEntry, {6, "Delete"}},
        {BtSearch, {23013, "Search"}},
        {BtNextInterval, {1024, "Next month"}},
        {BtPreviousInterval, {1023, "Previous month"}},
        {BtTools->menuAction(), {1063, "Tools"}},
        {BtExport, {1062, "Export"}},
        {BtImport, {1064, "Import"}},
        {BtUsers, {1117, "User accounts"}},
        {BtCurrencies, {1003, "Currencies"}},
        {BtTemplates, {1060, "Scheduler"}},
        {BtFilters, {59, "Filters"}},
        {BtActionLog, {630, "Action log"}},
        {BtExchangeRates, {1083, "Currency exchange rates"}},
        {BtReconciliation, {1099, "Reconciliation"}},
        {BtMenuCalculator, {23, "Calculator"}},
        {BtHelp->menuAction(), {12, "Help"}},
        {BtUserGuide, {63, "User manual"}},
        {BtOpenHelpPage, {1053, "Contacts and support"}},
        {BtOpenHomePage, {1034, "Moxel Finance Home Page"}},
        {BtMenuReferralProgram, {624, "Referral program"}},
        {BtAbout, {1036, "About..."}},
        {BtUpdate, {621, "Update available"}},
    };
    for (const auto& [target, text] : texts)
        target->setText(translated(text.first, QLatin1String(text.second)));
    // iconText is the caption without menu markup, so a doubled ampersand shows as one: in English
    // the sixth page reads "Profit & loss (Ctrl+6)". The captions must already be set at this
    // point.
    for (QAction* page : PageButtons->actions())
        page->setToolTip(page->iconText() + QStringLiteral(" (") +
                         page->shortcut().toString(QKeySequence::NativeText) + u')');
    // Runs after the captions are in place, since setting a text replaces any mnemonic it had.
    kit::addMnemonics(*menuBar());
    LbInterval->setText(translated(18005, QStringLiteral("Interval")));
    BtMore->setText(translated(23090, QStringLiteral("More")));
    BtMore->setToolTip(BtAddTransaction->text() + QStringLiteral(", ") + BtSync->text());
    FrameTimeInterval1->ApplyTexts(kContext);
    kit::PrintJob::setTexts({translated(67001, QStringLiteral("No printer is installed.")),
                             translated(67002, QStringLiteral("Can't print to %1."))});
    // Asked for so that the translation editor lists them under this window.
    for (const uint32_t id :
         {35u,   36u,   1209u, 28u,   1105u, 87u,   2030u, 17u, 9018u, 27003u, 1116u, 1058u, 1107u,
          1108u, 1109u, 1052u, 1111u, 1112u, 1113u, 1114u, 40u, 37u,   38u,    39u,   41u,   79u})
        translated(id, QString());
    FormParts::ApplyFontSize(*this);
    if (FrameOverview)
        FrameOverview->ApplyTexts();
    if (FrameLoans)
        FrameLoans->ApplyTexts();
    if (FrameBudget)
        FrameBudget->ApplyTexts();
    if (FrameAccountingView)
        FrameAccountingView->ApplyTexts();
    // Refreshes the placeholder's wording as well as the page, because that text is a translation
    // too.
    showPage();
    BtEditClick();
    // Last, because new captions and a new font size change the widths that were measured for the
    // looks.
    refitToolbar();
}

// Applies one row of kToolbarLooks and makes the layouts settle before returning, so that
// neededToolbarWidth can be read straight afterwards. The index must be inside the table.
void TFormMain::applyToolbarLook(size_t index) {
    const ToolbarLook& look = kToolbarLooks[index];
    look_ = index;
    ToolBar1->setToolButtonStyle(look.pageCaptions ? Qt::ToolButtonTextUnderIcon
                                                   : Qt::ToolButtonIconOnly);
    ToolBar2->setToolButtonStyle(look.actionCaptions ? Qt::ToolButtonTextUnderIcon
                                                     : Qt::ToolButtonIconOnly);
    for (QAction* button : PageButtons->actions())
        ToolBar1->widgetForAction(button)->setMinimumSize(
            look.designedWidths ? kPageButtonWidth : 0, kButtonHeight);
    for (QAction* item : {AddTransactionItem, SyncItem}) {
        // The cast holds because commandButton put QToolButtons in these places. The style and
        // width are set on them directly, as a tool bar passes its style on only to buttons it
        // creates itself.
        auto* button = static_cast<QToolButton*>(ToolBar2->widgetForAction(item));
        button->setToolButtonStyle(ToolBar2->toolButtonStyle());
        button->setMinimumSize(look.designedWidths ? kActionButtonWidth : 0, kButtonHeight);
        // Either the two separate buttons or the single one that holds them in a menu is shown,
        // never both.
        item->setVisible(!look.actionsByName);
    }
    BtMore->setMinimumSize(0, kButtonHeight);
    MoreItem->setVisible(look.actionsByName);
    IntervalPanel->layout()->setContentsMargins(look.periodMargin, 4, look.periodMargin, 1);
    for (QToolBar* bar : {ToolBar1, ToolBar2}) {
        bar->layout()->invalidate();
        // The size hint is read after the layout was invalidated, otherwise it could still
        // describe the look before.
        bar->setMinimumWidth(bar->sizeHint().width());
    }
    IntervalPanel->layout()->invalidate();
    // A panel whose contents need 360 pixels gets 360 as its limit instead of 320; without this
    // the maximum could fall below what the layout needs.
    IntervalPanel->setMaximumWidth(
        std::max(kIntervalPanelWidth, IntervalPanel->layout()->minimumSize().width()));
    // At once, not when the posted requests arrive: the tool bars have just resized themselves.
    ToolbarPanel->layout()->invalidate();
    ToolbarPanel->layout()->activate();
    centralWidget()->layout()->activate();
    // Each tool bar decides again whether it needs its chevron, at the size it now has.
    for (QToolBar* bar : {ToolBar1, ToolBar2}) {
        bar->layout()->invalidate();
        bar->layout()->activate();
    }
}

// Describes the look applied at the moment, so a look has to be applied before its width can be
// asked for.
int TFormMain::neededToolbarWidth() {
    return ToolbarPanel->layout()->minimumSize().width();
}

// Measures by really applying each look in turn, then lets fitToolbar choose. Needed whenever
// captions or fonts change; a mere change of window width needs only fitToolbar.
void TFormMain::refitToolbar() {
    lookWidths_.clear();
    for (size_t i = 0; i < std::size(kToolbarLooks); ++i) {
        applyToolbarLook(i);
        lookWidths_.push_back(neededToolbarWidth());
    }
    // One past the last index equals no real look, so fitToolbar is sure to apply its choice.
    // Otherwise the last look measured would be taken for the chosen one and its settings left as
    // they are.
    look_ = std::size(kToolbarLooks);  // none applied as chosen
    fitToolbar();
}

// Chooses the first look whose measured width is not above the window's width. If the looks needed
// 1300, 1100, 900 and 500 pixels, a window 1000 wide would take the third.
void TFormMain::fitToolbar() {
    // Nothing has been measured yet. refitToolbar fills the list before it calls back here, so the
    // two do not go round in a circle.
    if (lookWidths_.empty())
        return refitToolbar();
    // Starts from the tightest look, which stays chosen when no look fits.
    size_t fitting = lookWidths_.size() - 1;
    for (size_t i = 0; i < lookWidths_.size(); ++i) {
        if (lookWidths_[i] <= width()) {
            fitting = i;
            break;
        }
    }
    // Resizing calls this very often, and laying out the tool bars again is needed only when the
    // choice changes.
    if (fitting != look_)
        applyToolbarLook(fitting);
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    fitToolbar();
}

void TFormMain::setAvailable(QAction* command, bool on) {
    command->setEnabled(on);
}

// Tells whether the current user's rights permit a command. The checks run from general to
// particular: an open book, the right to create transactions, the right to change the book, then
// the table. It knows nothing of the busy state, which updateCommandStates handles.
bool TFormMain::IsAllowed(const QAction* command) const {
    if (!Document)
        return false;
    // Commands that can only change the book: none of them for a read-only user.
    if (command == BtAddTransaction)
        return Rights::MayCreate(Document.get(), moxel::Permission::kTransactions);
    // Passing this test is not the end of it: import and reconciliation also have rows in the
    // table, so they need both the right to change the book and their own permission.
    if (command == BtAddEntry || command == BtCopyEntry || command == BtDeleteEntry ||
        command == BtImport || command == BtReconciliation) {
        if (!Rights::MayChange(Document.get()))
            return false;
    }
    for (const CommandRight& right : kCommandRights) {
        if (command->objectName() != QLatin1String(right.command))
            continue;
        return right.edit ? !Document->isEditDenied(right.permission)
                          : !Document->isAccessDenied(right.permission);
    }
    // A command with no rule of its own is open to whoever has the book open. Editing an entry is
    // one of these, though adding and deleting are restricted above.
    return true;
}

// Recomputes the enabled states from the book, the rights and the busy flag. Later steps override
// or copy earlier ones, so their order is part of the result.
void TFormMain::updateCommandStates() {
    const bool open = Document != nullptr;
    for (QAction* command : PageButtons->actions()) setAvailable(command, open);
    for (QAction* command :
         {BtSync, BtSave, BtSynchronize, BtSettings, BtEdit->menuAction(), BtTools->menuAction()})
        setAvailable(command, open);
    // These need both an open book and the user's permission; the group above needs only an open
    // book.
    for (QAction* command :
         {BtSaveAs, BtPrint, BtAddTransaction, BtAddEntry, BtCopyEntry, BtEditEntry,
          BtDeleteEntry, BtSearch, BtNextInterval, BtPreviousInterval, BtExport, BtImport,
          BtUsers, BtCurrencies, BtTemplates, BtFilters, BtActionLog, BtExchangeRates, BtReconciliation, BtMenuCalculator})
        setAvailable(command, open && IsAllowed(command));
    setAvailable(BtUpdate, true);
    // Without a book anyone may fetch one; with one open, a copy of it is an export.
    setAvailable(BtDownloadFromCloud, !open || Rights::MayExport(Document.get()));
    BtEditClick();
    // Must follow the steps that enable commands, or they would switch back on what work in
    // progress has to keep off. The tool bar places below then copy the final states.
    disableWhileBusy();
    // A tool bar's place for a button sets the button's state anew on any change of its own (it
    // is shown and hidden as the window's width changes): it carries the state of the command.
    // The button that offers the commands by name offers nothing while neither can act.
    const bool more = BtAddTransaction->isEnabled() || BtSync->isEnabled();
    AddTransactionItem->setEnabled(BtAddTransaction->isEnabled());
    SyncItem->setEnabled(BtSync->isEnabled());
    MoreItem->setEnabled(more);
    BtMore->setEnabled(more);
}

// Brings the window in line with the book after a change. It does nothing without an open book, so
// the state of a window with no book has to come from updateCommandStates directly.
void TFormMain::UpdateUiState() {
    // A worker may be changing the books: the state is read again when it is done.
    if (!Document || !Document->isOpen || busy_)
        return;
    // The period selector names the period the pages show, whatever moved it.
    const moxel::TimeInterval& shown = FrameTimeInterval1->Interval;
    // Compares both ends, since a period can keep its start and still change its length. The
    // selector is left alone when it already agrees with the book.
    if (shown.start != Document->interval.start || shown.end != Document->interval.end)
        showPeriod();
    updateCommandStates();
    showSyncState();
    showWaiting();
    RefreshQuotes();
}

// Turns scheduled entries that have fallen due by today into transactions. It skips its turn while
// a worker is busy, and the next data change gives it another chance.
void TFormMain::PostDueOccurrences() {
    if (!Document || !Document->isOpen || busy_)
        return;
    // The count is compared afterwards to learn whether anything was posted. Without the
    // comparison, each data change would export synchronisation data even when nothing fell due.
    const uint64_t before = Document->ChangeCount();
    Document->scheduler->generateTransactions(moxel::DayTime::today(),
                                              moxel::Scheduler::Templates::kAll);
    if (Document->ChangeCount() != before)
        Document->ExportSyncData();
}

// Chooses the icon and hint of the synchronisation button. It uses the book without a check, so
// the caller must make sure that one is open.
void TFormMain::showSyncState() {
    const auto sync = Document->settings->getSyncSettings();
    // A last synchronisation is worth showing only if an account or a cloud file is set and a
    // synchronisation has a date; a day number of 0 counts as none.
    const bool shown =
        (!sync->account.empty() || !sync->cloudFileName.empty()) && sync->lastSync.days > 0;
    // The long poll that cannot reach its server says so, while it tries again.
    const QString unreachable = MoxelCloud::SyncStateText(*Document);
    // The comparison is strict: if today is day 100, a synchronisation on day 97 still shows the
    // normal image and one on day 96 shows the error image. A server that cannot be reached gives
    // the error image whatever the date.
    const int image = (shown && sync->lastSync.days < moxel::DayTime::today() - kSyncStaleDays) ||
                              !unreachable.isEmpty()
                          ? kSyncErrorImage
                          : kSyncImage;
    // The connection problem takes precedence over the date. With neither to report the hint is
    // empty, and Qt then falls back on the caption of the action.
    BtSync->setToolTip(
        !unreachable.isEmpty() ? unreachable
        : shown ? translated(1209, QStringLiteral("Last sync")) + QStringLiteral(":\n") +
                      QString::fromStdString(Document->formatter->formatDateTime(sync->lastSync))
                : QString());
    // Keeps the number beside the icon, because a QIcon cannot be asked which image it was made
    // from.
    BtSync->setProperty("imageIndex", image);
    BtSync->setIcon(TFormResources::Image(image == kSyncErrorImage ? QStringLiteral("sync-error")
                                                                   : QStringLiteral("sync")));
}

// Works with and without a book, which lets ApplyTexts and updateCommandStates call it at any
// time. Besides the captions it sets the enabled states of undo and redo.
void TFormMain::BtEditClick() {
    const bool open = Document != nullptr;
    const auto name = [](int action) { return Utils::GetActionName(action); };
    // An action type of 0 means there is nothing to undo or redo. The caption then stays bare and
    // the command is disabled.
    const int undo = open ? Document->storage->undoActionType() : 0;
    const int redo = open ? Document->storage->redoActionType() : 0;
    const QString undoText = translated(35, QStringLiteral("Undo"));
    const QString redoText = translated(36, QStringLiteral("Redo"));
    BtUndo->setText(undo ? undoText + u' ' + name(undo) : undoText);
    BtRedo->setText(redo ? redoText + u' ' + name(redo) : redoText);
    BtUndo->setEnabled(undo != 0);
    BtRedo->setEnabled(redo != 0);
    // The captions were just replaced and have lost their mnemonics, so the menu is given new
    // ones.
    kit::addMnemonics(*BtEdit);
}

// Shows the frame that belongs to the checked page button and hides the others. Frames are made on
// first use and kept, so returning to a page does not build it again. Without a book no page
// qualifies and the placeholder is shown.
void TFormMain::showPage() {
    const QAction* page = PageButtons->checkedAction();
    const bool overview = Document && page == BtOverview;
    if (overview && !FrameOverview) {
        FrameOverview = new TFrameOverview(PagePlace->parentWidget());
        auto* column = static_cast<QBoxLayout*>(PagePlace->parentWidget()->layout());
        // Inserted at the placeholder's position with a stretch of 1. Hidden widgets take no space
        // in the layout, so the one visible frame fills the whole area below the line.
        column->insertWidget(column->indexOf(PagePlace), FrameOverview, 1);
        FrameOverview->SetDocument(Document);
        FrameOverview->ApplyTexts();
    }
    if (FrameOverview)
        FrameOverview->setVisible(overview);
    const bool loans = Document && page == BtLoans;
    if (loans && !FrameLoans) {
        FrameLoans = new TFrameLoans(PagePlace->parentWidget());
        auto* column = static_cast<QBoxLayout*>(PagePlace->parentWidget()->layout());
        column->insertWidget(column->indexOf(PagePlace), FrameLoans, 1);
        // Handed over only when the frame is made. A frame that already exists does not get the
        // document again here, so a change of book has to reach it by another way.
        FrameLoans->SetDocument(Document);
        FrameLoans->ApplyTexts();
    }
    if (FrameLoans)
        FrameLoans->setVisible(loans);
    const bool budget = Document && page == BtBudget;
    showBudgetPage(budget);
    // The tag given in pageButton, or -1 when no page is checked, which lies outside the
    // accounting range below.
    const int mode = page ? page->data().toInt() : -1;
    // Tags 1 to 5, transactions to profit and loss, are views inside a single frame. Overview,
    // loans and budget have frames of their own.
    const bool accounting = Document && mode >= 1 && mode <= 5;
    if (accounting && !FrameAccountingView) {
        FrameAccountingView = new TFrameAccountingView(PagePlace->parentWidget());
        auto* column = static_cast<QBoxLayout*>(PagePlace->parentWidget()->layout());
        column->insertWidget(column->indexOf(PagePlace), FrameAccountingView, 1);
        FrameAccountingView->SetDocument(Document);
        FrameAccountingView->ApplyTexts();
    }
    if (FrameAccountingView)
        FrameAccountingView->setVisible(accounting);
    if (accounting) {
        using Show = void (TFrameAccountingView::*)();
        // The order must follow the tags in buildToolbars, because tag 1 maps to index 0: the
        // reports button has tag 4 and so calls entry 3, ShowReports. A new view here means
        // changing the range test above as well.
        constexpr Show kShow[] = {&TFrameAccountingView::ShowTransactionsView,
                                  &TFrameAccountingView::ShowCategories,
                                  &TFrameAccountingView::ShowCalendar,
                                  &TFrameAccountingView::ShowReports,
                                  &TFrameAccountingView::ShowProfitAndLoss};
        (FrameAccountingView->*kShow[mode - 1])();
    }
    // Seen without a book, or when no page button is checked.
    PagePlace->setVisible(!overview && !loans && !budget && !accounting);
    // The pages and their lists are made on first use, after the window's other controls.
    FormParts::TabInLayoutOrder(*centralWidget());
    // Without a book the window says so, and where to go on, rather than stay blank.
    PagePlace->setText(
        Document ? (page ? QString(page->text()).replace(QStringLiteral("&&"), QStringLiteral("&"))
                         : QString())
                 : translated(67030, QStringLiteral("No book is open. Open one or start a new "
                                                    "one from the File menu.")));
}

// The theme change is handled first and still passed to the base class, which has its own work to
// do with the event.
bool TFormMain::event(QEvent* event) {
    if (event->type() == QEvent::ThemeChange)
        ApplicationEventsSettingChange();
    return QMainWindow::event(event);
}

// Reads the stored preference again and applies it as a change to a running program; the
// constructor applies the same setting with the value meant for the start.
void TFormMain::ApplicationEventsSettingChange() {
    AppSettings::ApplyAppearance(
        AppSettings::ReadMainInteger(AppSettings::GetIniFile(), AppSettings::Keys::kDarkMode, 0),
        AppSettings::AppearanceTime::kAtRunTime);
}

// A spontaneous event comes from the window system, for example when a minimised window is
// restored, and the position is then left alone. A window shown maximised or in full screen is not
// moved either.
void TFormMain::showEvent(QShowEvent* event) {
    // The base class goes first, so the window is treated as shown when its position is checked
    // below. The activation work is put off by a timer of zero, which lets this event finish
    // before it runs.
    QMainWindow::showEvent(event);
    // Shown: the desktop's frame may be known now.
    if (!event->spontaneous() && windowState() == Qt::WindowNoState)
        kit::WindowGeometry::keepOnScreen(*this);
    // A desktop without a window manager never activates the window: the first showing counts
    // as the first activation.
    if (!Activated)
        QTimer::singleShot(0, this, &TFormMain::ApplicationEventsActivate);
}

// Leaves the decision to FormCloseQuery and passes its answer on to Qt. An ignored event keeps the
// window open.
void TFormMain::closeEvent(QCloseEvent* event) {
    // Starts as true, so the window closes unless the query objects.
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose)
        event->accept();
    else
        event->ignore();
}
