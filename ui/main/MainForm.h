#pragma once

// The program's one top-level window: the page buttons, the interval selector, the menus, the
// open document and its life cycle (open, new, save, autosave, save as, reopen, close), the
// texts and the commands the current user may run.
//
// The pages (overview, accounting view, loans, budget) and the windows of several commands
// come later: until then the window shows the selected page's place and keeps the commands that
// need them disabled (see kLaterCommands in MainForm.cpp).

#include <QDateTime>
#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "services/BookGate.h"
#include "services/SetAside.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class QToolBar;
class QToolButton;
class QFileSystemWatcher;
class TDocument;
namespace kit {
class BusyKeys;
}
class TFrameAccountingView;
class TFrameBudget;
class TFrameLoans;
class TFrameOverview;
class TFrameTimeInterval;

namespace moxel {
class Storage;
enum class DbResult : int;
}  // namespace moxel

class TFormMain : public QMainWindow {
    Q_OBJECT

  public:
    explicit TFormMain(QWidget* owner = nullptr);
    ~TFormMain() override;

    // The program's title, which every caption of the window starts with.
    static QString ApplicationTitle();

    // The main window's size from stored logical pixels: each side raised to the smaller and
    // lowered to the larger of the minimum and the screen's side.
    static QSize ClampedSize(QSize stored, QSize minimum, QSize screen);

    // Whether the announcement of the update check names a version newer than `current`: the
    // first number after the word "version" (any case), its dotted parts compared one by one.
    static bool IsNewerVersion(const QString& announcement, const QString& current);

    // --- texts and command availability ---
    void ApplyTexts();
    // Notification 1: rights of the commands, undo and redo, the synchronisation state.
    void UpdateUiState();
    // Notification 1, before the pages: the scheduled transactions that fell due since (a
    // template just stored, brought back by undo or merged in) are stored now, as a change the
    // pages then show, and not later by whichever page happens to ask the books first.
    void PostDueOccurrences();

    // --- start-up and the document ---
    // Every activation of the application; the first one also opens the first document.
    void ApplicationEventsActivate();
    void ApplicationEventsSettingChange();
    // Every way of opening a file comes here (File > Open, the recent files, the quick start,
    // the command line, a download from the cloud, a new file). The book open so far stays
    // open until the file has been read and its user logged in.
    void OpenDocument(const QString& path);
    // The user logged in to the book just read: it becomes the open book, in place of the one
    // open so far. A user who may not log in leaves that one open.
    void OnLoggedIn(std::shared_ptr<TDocument> opened, int64_t userId);
    // Saves the document on a worker when it changed since it was last saved, or its file was
    // changed by another writer (whose changes are merged first); `done` then gets 0, or the
    // result code of the save (nothing is written over a file that now holds another database,
    // a version this program cannot write, or a damaged body). Nothing to save: `done` at once.
    void SaveDocument(std::function<void(int)> done = nullptr);
    // Opening, merging or saving runs on a worker: the commands that must wait are disabled, and
    // what is asked of the window meanwhile waits for it.
    bool IsBusy() const { return busy_ || !whenIdle_.empty(); }
    void BindDocument();
    void FillReopenMenu();

    // --- handlers ---
    void BtSetModeClick(QAction* sender);
    void BtNewBaseClick();
    void BtOpenBaseClick();
    void BtSaveClick();
    void BtSaveAsClick();
    void ReopenClick(QAction* sender);
    void ClearLastOpenedClick();
    void BtSettingsClick();
    void BtExitClick();
    void BtEditClick();
    void BtUndoClick();
    void BtRedoClick();
    void BtActionClick(QAction* sender);
    void BtNextIntervalClick();
    void BtPreviousIntervalClick();
    void BtAboutClick();
    void BtUserGuideClick();
    void BtOpenHelpPageClick();
    void BtOpenHomePageClick();
    void BtMenuReferralProgramClick();
    void BtMenuCalculatorClick();
    void BtCurrenciesClick();
    void BtExchangeRatesClick();
    void BtAddTransactionClick();
    void BtUsersClick();
    void BtTemplatesClick();
    void BtPrintClick();
    void BtFiltersClick();
    void BtActionLogClick();
    void BtReconciliationClick();
    // Export and import of the Tools menu: the file type chosen in the file dialog picks the
    // dialog; each checks its right itself.
    void BtExportClick();
    void BtImportClick();
    // The chosen export name with the type's extension appended unless it already ends in it
    // (any letter case): data.csv exported as QIF becomes data.csv.qif.
    static QString CompletedExportName(const QString& path, int exportType);
    // The kind of import a chosen file asks for (the file dialog's type numbers): its extension,
    // else what its first bytes hold, else `filterType`, the type the dialog's filter showed.
    static int ImportTypeOf(const QString& path, int filterType);
    void OnAutoSaveTimer();
    // The period selector changed the period: the document's period follows and the pages
    // reload for it.
    void OnIntervalChanged();

    // --- the cloud ---
    void BtSynchronizeClick();
    // The report of a synchronisation the user started (and of the upload after it).
    void OnSyncDone(int32_t result, uint32_t status);
    // Starts the quotes download when the last one began more than eight hours ago.
    void RefreshQuotes();
    void BtUpdateClick();
    // Asks the web host for the update announcement; the update command is shown when it names a
    // newer version.
    void CheckForUpdate();
    void BtDownloadFromCloudClick();
    // Parts and full copies of the book that its key does not vouch for wait for an
    // administrator: says how many and from which writers, and lets an administrator take them
    // in.
    void BtWaitingClick();
    // The text that says so; empty when nothing waits.
    QString WaitingText() const;
    // The background long poll, when the open document allows one.
    void TryStartLongPoll();
    // Saves a writable document before the window closes; `CanClose` turns false when that
    // failed and the user chose to stay.
    void FormCloseQuery(bool& CanClose);

    // The program ends: the open book is left to the operating system, which takes its memory
    // back at once, where freeing a large book entry by entry would keep a closed program
    // running for seconds. REQUIRES: the window was closed (what needed saving was saved).
    void LeaveBookAtExit();
    // Ends the process once the window closed, with `code`: the book is left as above, the work
    // that must finish (a save) is waited for, a page still being built is not, and nothing is
    // freed, neither the window's rows nor the book, which on a large book took seconds. The
    // settings are written as they change and closing saved the book: nothing is lost.
    [[noreturn]] void EndProcess(int code);

    // Whether the current user's rights allow a command (commands without a right: true).
    bool IsAllowed(const QAction* command) const;

    // The arguments the program was started with, without the program itself.
    QStringList CommandLine;

    std::shared_ptr<TDocument> Document;
    bool Activated = false;
    // The modification time of the document's file as last seen (after the last save).
    QDateTime DocumentFileTime;

    QWidget* ToolbarPanel;
    QToolBar* ToolBar1;
    QWidget* IntervalPanel;
    TFrameTimeInterval* FrameTimeInterval1;
    QLabel* LbInterval;
    QToolBar* ToolBar2;
    QLabel* PagePlace;
    // Page 0, made the first time it is shown.
    TFrameOverview* FrameOverview = nullptr;
    // Page 6, made the first time it is shown.
    TFrameLoans* FrameLoans = nullptr;
    // The Budget page, made the first time it is shown.
    TFrameBudget* FrameBudget = nullptr;
    void showBudgetPage(bool shown);
    // Pages 1 to 5, made the first time one of them is shown.
    TFrameAccountingView* FrameAccountingView = nullptr;

    QActionGroup* PageButtons;
    QAction* BtOverview;
    QAction* BtTransactions;
    QAction* BtCategories;
    QAction* BtCalendar;
    QAction* BtReports;
    QAction* BtPnLReport;
    QAction* BtLoans;
    QAction* BtBudget;
    QAction* BtAddTransaction;
    QAction* BtSync;
    // Their places on the right-hand tool bar, and the button that offers both by name instead.
    QAction* AddTransactionItem;
    QAction* SyncItem;
    QToolButton* BtMore;
    QAction* MoreItem;

    QMenu* BtFile;
    QAction* BtNewBase;
    QAction* BtOpenBase;
    QAction* BtSave;
    QAction* BtSaveAs;
    QMenu* BtReopenMenu;
    QAction* BtDownloadFromCloud;
    QAction* BtSynchronize;
    QAction* BtSettings;
    QAction* BtPrint;
    QAction* BtExit;
    QMenu* BtEdit;
    QAction* BtUndo;
    QAction* BtRedo;
    QAction* BtAddEntry;
    QAction* BtCopyEntry;
    QAction* BtEditEntry;
    QAction* BtDeleteEntry;
    QAction* BtSearch;
    QAction* BtNextInterval;
    QAction* BtPreviousInterval;
    QMenu* BtTools;
    QAction* BtExport;
    QAction* BtImport;
    QAction* BtUsers;
    QAction* BtCurrencies;
    QAction* BtTemplates;
    QAction* BtFilters;
    QAction* BtActionLog;
    QAction* BtExchangeRates;
    QAction* BtReconciliation;
    QAction* BtMenuCalculator;
    QMenu* BtHelp;
    QAction* BtUserGuide;
    QAction* BtOpenHelpPage;
    QAction* BtOpenHomePage;
    QAction* BtMenuReferralProgram;
    QAction* BtAbout;
    QAction* BtUpdate;
    // Shown while something waits for an administrator (BtWaitingClick).
    QAction* BtWaiting;

    QTimer* AutoSaveTimer;
    // The progress of an open, the busy state of a save; shown while busy.
    QProgressBar* BusyBar = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void buildToolbars();
    void buildMenus();
    QAction* pageButton(int tag, const char* name, const char* image);
    QAction* menuItem(QMenu* menu, const char* name, const QKeySequence& shortcut = {});
    // Enables a command when `on` holds and its window exists.
    void setAvailable(QAction* command, bool on);
    void updateCommandStates();
    void undoOrRedo(const QAction& command, bool redo);
    void showSyncState();
    void showWaiting();
    // Counts the files that wait on a worker and shows the count.
    void countWaiting();
    void waitingFolderChanged();
    void showPage();
    void startUp();
    QString chooseSaveName(const QString& proposed);
    QDateTime fileTime() const;
    void dropDocument();
    // The period selector shows the document's period (none without a document).
    void showPeriod();
    // The roomiest look of the tool bar that shows every command whole at the window's width.
    void fitToolbar();
    // After texts, font or the period caption changed: the widths of the looks are measured again.
    void refitToolbar();
    void applyToolbarLook(size_t look);
    int neededToolbarWidth();

    void openFile(const QString& path);
    void openDone(const QString& path, std::shared_ptr<TDocument> opened, moxel::DbResult result);
    // An open that did not end in a book: the one open so far goes on as it was.
    void keepOpenBook();
    void writeBook(std::shared_ptr<TDocument> document, bool fileChanged, uint64_t changesBefore,
                   moxel::DbResult merged, std::function<void(int)> done);
    void setBusy(bool on, std::shared_ptr<std::atomic<int>> progress = nullptr);
    void disableWhileBusy();
    // Runs `step` now, or once the window is no longer busy.
    void whenIdle(std::function<void()> step);
    void runWhenIdle();

    bool countingWaiting_ = false;  // a worker counts the files that wait
    bool waitingStale_ = false;     // the folder changed since the count kept was made
    QFileSystemWatcher* waitingWatch_ = nullptr;
    QString watchedWaiting_;  // the waiting folder the count below is of
    SetAside::Waiting waitingCount_;
    bool busy_ = false;  // a work of the list below is under way
    // One hold per setBusy(true) not yet ended: the window is busy, and what arrives meanwhile
    // and would change the books waits (BookGate.h), until every busy work is done, also when a
    // long change of the books (BookWork) began or ended during a save.
    std::deque<BookGate::Hold> bookHeld_;
    // The keys typed meanwhile, held for the page the busy state disables.
    kit::BusyKeys* busyKeys_ = nullptr;
    bool opening_ = false;  // the busy work is a book being read
    std::deque<std::function<void()>> whenIdle_;
    // The save before closing is done (or given up by the user): the next close goes through.
    bool closeSaved_ = false;
    bool closeQueued_ = false;
    QTimer* BusyProgressTimer = nullptr;

    std::vector<int> lookWidths_;  // the width each tool bar look needs; empty: not measured
    size_t look_ = 0;
};
