// The main window's start-up and document life cycle: first activation, opening with login,
// saving, new, save as, reopen and closing.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDate>
#include <QFileInfo>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <initializer_list>

#include "book/Users.h"
#include "kit/BusyKeys.h"
#include "kit/FileDialog.h"
#include "kit/FileNames.h"
#include "kit/MessageBox.h"
#include "kit/TNotificationCenter.h"
#include "kit/WaitCursor.h"
#include "kit/Worker.h"
#include "services/AppSettings.h"
#include "services/CloudThreads.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "services/RecentDocuments.h"
#include "services/SiteTexts.h"
#include "services/WriteFailure.h"
#include "transactions/Transactions.h"
#include "ui/accounting/AccountingView.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/common/FormParts.h"
#include "ui/common/Rights.h"
#include "ui/loans/LoansFrame.h"
#include "ui/main/LicenseAgreementForm.h"
#include "ui/main/LoginForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/PasswordForm.h"
#include "ui/main/QuickStartForm.h"
#include "ui/overview/OverviewFrame.h"

namespace {

const QString kContext = QStringLiteral("Main");
const QString kWindowSection = QStringLiteral("MainWindow");
// The class library's day numbers count from 1899-12-30.
const QDate kDayZero(1899, 12, 30);

QString translated(uint32_t id, const QString& english) {
    return Localization::Translate(kContext, id, english);
}

void showError(QWidget* parent, const QString& text) {
    kit::MessageBox::show(parent,
                          {kit::Icon::Error, QString(), text, QString(), {kit::Ok}, kit::Ok});
}

// Where and why a save of the document failed, and what the user can do about it.
QString whySaveFailed(const std::shared_ptr<TDocument>& document, int result) {
    return Utils::GetSaveErrorText(result, document ? document->FileName : QString(),
                                   WriteFailure::LastSystemError());
}

// Asks whether to go on although the document could not be saved, saying why; No is the default.
bool closeAnyway(QWidget* parent, const std::shared_ptr<TDocument>& document, int result) {
    return kit::MessageBox::show(
               parent,
               {kit::Icon::Question,
                QString(),
                translated(1105, QStringLiteral("Failed to save file. Close anyway (unsaved data "
                                                "will be lost)?")),
                whySaveFailed(document, result),
                {kit::Yes, kit::No},
                kit::No}) == kit::Yes;
}

bool readOnly(const TDocument& document) {
    return document.storage->isReadOnly();
}

// What a worker hands back; a worker that failed (its done gets a default value) ran nothing.
struct Outcome {
    bool ran = false;
    moxel::DbResult result = moxel::DbResult::Ok;
    moxel::DbResult code() const { return ran ? result : moxel::DbResult::WriteFailed; }
};

kit::FileRequest openRequest() {
    return {kit::FileRequest::Open, QString(), AppSettings::GetDataFolder(), QString(),
            kit::databaseFileFilter() + QStringLiteral(";;All files (*)")};
}

}  // namespace

void TFormMain::ApplicationEventsActivate() {
    if (Activated)
        return;
    Activated = true;
    startUp();
}

void TFormMain::startUp() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    ApplyTexts();
    CheckForUpdate();
    FillReopenMenu();
    if (AppSettings::ReadInteger(ini, kWindowSection, AppSettings::Keys::kWindowMaximized, 0) == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
    const int active =
        AppSettings::ReadInteger(ini, kWindowSection, AppSettings::Keys::kActivePanel, 0);
    for (QAction* button : PageButtons->actions())
        button->setChecked(button->data().toInt() == active);
    BindDocument();

    if (AppSettings::ReadMainInteger(ini, AppSettings::Keys::kStartDate, 0) != 0) {
        const QString file =
            !CommandLine.isEmpty() ? CommandLine.first() : RecentDocuments::GetLastOpened(ini);
        if (!file.isEmpty())
            return OpenDocument(file);
        BtOpenBaseClick();
        return;
    }
    // The first start of this installation: the licence where one is asked for, then the file
    // named on the command line, else the quick start.
    if (AppSettings::IsPortable()) {
        TFormLicenseAgreement agreement(this);
        if (!agreement.Execute()) {
            close();
            return;
        }
    }
    AppSettings::WriteMainInteger(ini, AppSettings::Keys::kStartDate,
                                  static_cast<int>(kDayZero.daysTo(QDate::currentDate())));
    if (!CommandLine.isEmpty() && !CommandLine.first().isEmpty())
        return OpenDocument(CommandLine.first());
    TFormQuickStart quickStart(this);
    if (!quickStart.Execute()) {
        BtOpenBaseClick();
        return;
    }
    if (!quickStart.fileName.isEmpty() && QFileInfo::exists(quickStart.fileName))
        OpenDocument(quickStart.fileName);
    else
        BtNewBaseClick();
}

void TFormMain::BindDocument() {
    updateCommandStates();
    QString caption = ApplicationTitle();
    if (Document) {
        caption += QStringLiteral(" - ") + QFileInfo(Document->FileName).fileName();
        const auto& user = Document->storage->currentUser();
        caption +=
            QStringLiteral(" - ") + QString::fromStdString(user ? user->name() : std::string());
        if (readOnly(*Document))
            caption += QStringLiteral(" - ") + translated(28, QStringLiteral("Read only"));
        showSyncState();
    }
    setWindowTitle(caption);
    showPeriod();
    if (FrameOverview)
        FrameOverview->SetDocument(Document);
    if (FrameLoans)
        FrameLoans->SetDocument(Document);
    if (FrameBudget)
        FrameBudget->SetDocument(Document);
    if (FrameAccountingView)
        FrameAccountingView->SetDocument(Document);
    BtSetModeClick(nullptr);
}

void TFormMain::BtSetModeClick(QAction* sender) {
    showPage();
    if (Document)
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    // A page chosen by its key or button is worked from its main list.
    if (sender)
        for (QWidget* page : std::initializer_list<QWidget*>{
                 FrameOverview, FrameLoans, FrameBudget, FrameAccountingView})
            if (page && page->isVisible() && FormParts::FocusMainList(*page))
                break;
    if (sender)
        AppSettings::WriteInteger(AppSettings::GetIniFile(), kWindowSection,
                                  AppSettings::Keys::kActivePanel, sender->data().toInt());
}

void TFormMain::dropDocument() {
    Document.reset();
    BtWaiting->setVisible(false);
    watchedWaiting_.clear();  // the next book is counted afresh
    AutoSaveTimer->stop();
    BindDocument();
}

void TFormMain::OpenDocument(const QString& path) {
    if (busy_)
        return whenIdle([this, path] { OpenDocument(path); });
    if (!Document)
        return openFile(path);
    // The open book is saved first (the file asked for may be this very book) and closed only
    // once the other one has opened: a file that does not open, or a login given up, leaves it
    // open as it was.
    SaveDocument([this, path](int saved) {
        if (saved != 0 && !closeAnyway(this, Document, saved))
            return;
        openFile(path);
    });
}

void TFormMain::openFile(const QString& path) {
    AutoSaveTimer->stop();
    auto document = std::make_shared<TDocument>();
    auto progress = std::make_shared<std::atomic<int>>(0);
    setBusy(true, progress);
    opening_ = true;
    kit::Worker::start<Outcome>(
        this,
        [document, path, progress](const kit::StopToken&) {
            return Outcome{true, document->Open(path, progress.get())};
        },
        [this, document, path](Outcome&& opened) {
            opening_ = false;
            setBusy(false);
            openDone(path, document, opened.code());
        },
        // A book being read writes nothing but whole files put in place at once (the sync
        // folder's copy): closing the program need not wait for it.
        kit::Priority::Normal, kit::AtExit::Leave);
}

void TFormMain::openDone(const QString& path, std::shared_ptr<TDocument> opened,
                         moxel::DbResult result) {
    if (result != moxel::DbResult::Ok) {
        showError(this, Utils::GetFileErrorText(static_cast<int>(result), path));
        return keepOpenBook();
    }
    if (opened->convertedFromOlderFormat)
        kit::MessageBox::show(
            this, {kit::Icon::Information,
                   QString(),
                   translated(1110, QStringLiteral("This file was made by an older version of the "
                                                   "program and has been converted to the new "
                                                   "format. Its original is kept as \"%1\" when "
                                                   "the file is first saved."))
                       .arg(QFileInfo(path).fileName() + QStringLiteral(".v440.bak")),
                   QString(),
                   {kit::Ok},
                   kit::Ok});
    const auto users = opened->users->list();
    if (users.size() != 1) {
        TFormLogin login(this);
        const LoginResult answer = login.Run(opened);
        if (answer.ok)
            return OnLoggedIn(std::move(opened), answer.userId);
        return keepOpenBook();
    }
    // The only user's password is asked for, whoever that user is: a database whose only user
    // is not the built-in one must not open without a password.
    const int64_t only = users.front()->id();
    TFormPassword password(this);
    if (password.Execute(opened, only))
        return OnLoggedIn(std::move(opened), only);
    keepOpenBook();
}

void TFormMain::keepOpenBook() {
    if (!Document)
        return dropDocument();  // the window says that no book is open
    if (!readOnly(*Document))
        AutoSaveTimer->start();
}

void TFormMain::OnLoggedIn(std::shared_ptr<TDocument> opened, int64_t userId) {
    if (!opened || !opened->setCurrentUser(userId)) {
        if (opened && opened->users->get(userId).blocked)
            kit::MessageBox::show(this, {kit::Icon::Warning,
                                         QString(),
                                         Localization::Translate(QStringLiteral("Login"), 643,
                                                                 QStringLiteral("User is blocked")),
                                         QString(),
                                         {kit::Ok},
                                         kit::Ok});
        return keepOpenBook();
    }
    // Opened: only now is the book that was open closed.
    if (Document)
        dropDocument();
    Document = std::move(opened);
    BindDocument();
    DocumentFileTime = fileTime();
    // The description suggestions are made ahead: on a large book the first question for one
    // would otherwise wait seconds.
    kit::Worker::start<bool>(
        this,
        [document = Document](const kit::StopToken& stop) {
            document->transactions->prepareDescriptionSuggestions(
                {}, [&stop] { return stop.stop_requested(); });
            return true;
        },
        [](bool&&) {}, kit::Priority::Lowest, kit::AtExit::Leave);
    // A read-only document is never saved: nothing to save automatically either.
    if (!readOnly(*Document))
        AutoSaveTimer->start();
    RecentDocuments::Add(AppSettings::GetIniFile(), Document->FileName);
    FillReopenMenu();
    TryStartLongPoll();
    if (Document->settings->getDBSettings()->lastQuotesTime == 0 && !readOnly(*Document)) {
        MoxelCloud::StartQuotes(Document, moxel::DayTime::today());
        MoxelCloud::StartCurrencies(Document);
    }
}

QDateTime TFormMain::fileTime() const {
    return Document ? QFileInfo(Document->FileName).lastModified() : QDateTime();
}

void TFormMain::SaveDocument(std::function<void(int)> done) {
    const auto finish = [done](int result) {
        if (done)
            done(result);
    };
    if (!Document || readOnly(*Document))
        return finish(0);
    if (busy_)
        return whenIdle([this, done] { SaveDocument(done); });
    std::shared_ptr<TDocument> document = Document;
    // Another window or computer may have written the file: its changes are merged before the
    // book is written over it, and the file is read only then.
    const bool fileChanged = document->FileChangedOnDisk();
    if (!fileChanged && !document->HasUnsavedChanges())
        return finish(0);
    setBusy(true);
    const uint64_t changesBefore = document->ChangeCount();
    kit::Worker::start<Outcome>(
        this,
        [document](const kit::StopToken&) {
            return Outcome{true, document->MergeOwnFile()};
        },
        [this, document, fileChanged, changesBefore, done](Outcome&& merged) {
            writeBook(document, fileChanged, changesBefore, merged.code(), done);
        });
}

void TFormMain::writeBook(std::shared_ptr<TDocument> document, bool fileChanged,
                          uint64_t changesBefore, moxel::DbResult merged,
                          std::function<void(int)> done) {
    const auto finish = [this, done](moxel::DbResult result) {
        setBusy(false);
        if (done)
            done(static_cast<int>(result));
    };
    // A file that no longer holds this database in a form this program writes is left alone;
    // a missing one is written anew.
    if (merged != moxel::DbResult::Ok && merged != moxel::DbResult::CannotOpen)
        return finish(merged);
    if (document->ChangeCount() != changesBefore)
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    if (!fileChanged && !document->HasUnsavedChanges())
        return finish(moxel::DbResult::Ok);
    const moxel::DbResult begun = document->BeginSave();
    if (begun != moxel::DbResult::Ok)
        return finish(begun);
    kit::Worker::start<Outcome>(
        this,
        [document](const kit::StopToken&) {
            return Outcome{true, document->WriteBook()};
        },
        [this, document, finish](Outcome&& written) {
            // Taken after the write: the next save must not mistake its own write for an
            // outside change.
            if (written.code() == moxel::DbResult::Ok && document == Document)
                DocumentFileTime = fileTime();
            finish(written.code());
        });
}

void TFormMain::OnAutoSaveTimer() {
    // A save or an open under way: this tick has nothing to add.
    if (!busy_)
        SaveDocument();
}

void TFormMain::BtSaveClick() {
    SaveDocument([this](int result) {
        if (result != 0)
            showError(this, translated(87, QStringLiteral("Failed to save file")) + u'\n' +
                                whySaveFailed(Document, result));
        updateCommandStates();
    });
}

void TFormMain::setBusy(bool on, std::shared_ptr<std::atomic<int>> progress) {
    // Works overlap (a long change of the books begun in a dialog while a save runs): the
    // window is busy until the last of them ends. Let go first: what waited for the book runs
    // before the steps kept for the idle window.
    if (on)
        bookHeld_.emplace_back();
    else if (!bookHeld_.empty())
        bookHeld_.pop_back();
    else
        return;
    // Keys typed while the page is disabled are the page's once it is free again.
    if (on)
        busyKeys_->hold();
    busy_ = !bookHeld_.empty();
    if (!BusyBar) {
        BusyBar = new QProgressBar(this);
        BusyBar->setObjectName(QStringLiteral("BusyBar"));
        BusyBar->setMaximumWidth(200);
        statusBar()->addPermanentWidget(BusyBar);
        BusyProgressTimer = new QTimer(this);
        BusyProgressTimer->setInterval(50);
    }
    if (on) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QApplication::restoreOverrideCursor();
        // Another work goes on: its bar and the disabled window stay.
        if (busy_)
            return busyKeys_->release();
    }
    BusyProgressTimer->stop();
    BusyProgressTimer->disconnect();
    if (on) {
        // An open shows how far it read; a save only that it runs.
        BusyBar->setRange(0, progress ? 1000 : 0);
        BusyBar->setValue(0);
        if (progress) {
            connect(BusyProgressTimer, &QTimer::timeout, BusyBar, [bar = BusyBar, progress] {
                bar->setValue(progress->load(std::memory_order_relaxed));
            });
            BusyProgressTimer->start();
        }
    }
    statusBar()->setVisible(on);
    if (QWidget* page = centralWidget())
        page->setEnabled(!on);
    updateCommandStates();
    if (!on) {
        busyKeys_->release();
        QTimer::singleShot(0, this, &TFormMain::runWhenIdle);
    }
}

void TFormMain::disableWhileBusy() {
    // Always available but while busy; the rest follow the document and the rights.
    for (QAction* command : {BtNewBase, BtOpenBase, BtReopenMenu->menuAction()})
        command->setEnabled(!busy_);
    if (!busy_)
        return;
    for (QAction* command : {BtNewBase,
                             BtOpenBase,
                             BtSave,
                             BtSaveAs,
                             BtReopenMenu->menuAction(),
                             BtDownloadFromCloud,
                             BtSynchronize,
                             BtSync,
                             BtSettings,
                             BtUndo,
                             BtRedo,
                             BtAddTransaction,
                             BtAddEntry,
                             BtCopyEntry,
                             BtEditEntry,
                             BtDeleteEntry,
                             BtImport,
                             BtUsers,
                             BtCurrencies,
                             BtTemplates,
                             BtFilters,
                             BtExchangeRates,
                             BtReconciliation,
                             BtNextInterval,
                             BtPreviousInterval})
        command->setEnabled(false);
}

void TFormMain::whenIdle(std::function<void()> step) {
    whenIdle_.push_back(std::move(step));
    if (!busy_)
        QTimer::singleShot(0, this, &TFormMain::runWhenIdle);
}

void TFormMain::runWhenIdle() {
    while (!busy_ && !whenIdle_.empty()) {
        std::function<void()> step = std::move(whenIdle_.front());
        whenIdle_.pop_front();
        step();
    }
}

QString TFormMain::chooseSaveName(const QString& proposed) {
    kit::FileRequest request{kit::FileRequest::Save, QString(), AppSettings::GetDataFolder(),
                             proposed, kit::databaseFileFilter()};
    return kit::withDatabaseSuffix(kit::FileDialog::run(this, request));
}

void TFormMain::BtSaveAsClick() {
    if (!Document || busy_ || !Rights::CheckExport(this, Document.get()))
        return;
    const QString path = chooseSaveName(QFileInfo(Document->FileName).fileName());
    if (path.isEmpty())
        return;
    std::shared_ptr<TDocument> document = Document;
    document->storeViewState();
    setBusy(true);
    kit::Worker::start<Outcome>(
        this,
        [document, path](const kit::StopToken&) {
            return Outcome{true, document->SaveTo(path)};
        },
        [this, document, path](Outcome&& saved) {
            setBusy(false);
            if (saved.code() != moxel::DbResult::Ok)
                return showError(
                    this, Utils::GetDbErrorText(static_cast<int>(saved.code())) + u'\n' + path);
            if (document != Document)
                return;
            Document->FileName = QFileInfo(path).absoluteFilePath();
            DocumentFileTime = fileTime();
            // The file saved under the new name is the one worked on from now on, also at the
            // next start.
            RecentDocuments::Add(AppSettings::GetIniFile(), Document->FileName);
            FillReopenMenu();
            setWindowTitle(ApplicationTitle() + QStringLiteral(" - ") + QFileInfo(path).fileName());
        });
}

void TFormMain::BtNewBaseClick() {
    const QString path = chooseSaveName(translated(79, QStringLiteral("Untitled")));
    if (path.isEmpty())
        return;
    const QString templatePath = Utils::GetTemplateFile();
    moxel::DbResult made;
    moxel::DbResult saved = moxel::DbResult::Ok;
    {
        kit::WaitCursor wait;
        TDocument book;
        made = book.New(templatePath);
        if (made == moxel::DbResult::Ok)
            saved = book.SaveTo(path);
    }
    // Each message names the file it is about: the template read, or the new file written.
    if (made != moxel::DbResult::Ok)
        return showError(this,
                         Utils::GetDbErrorText(static_cast<int>(made)) + u'\n' + templatePath);
    if (saved != moxel::DbResult::Ok)
        return showError(this, Utils::GetDbErrorText(static_cast<int>(saved)) + u'\n' + path);
    OpenDocument(path);
}

void TFormMain::BtOpenBaseClick() {
    kit::FileRequest request = openRequest();
    // File > New's key typed into the dialog is New: also when it was typed right after the key
    // that brought the dialog up (Escape on the quick start), meant for the window.
    request.leaveKeys = BtNewBase->shortcuts();
    const QString path = kit::FileDialog::run(this, request);
    if (!path.isEmpty())
        OpenDocument(path);
    else if (kit::FileDialog::leftBy() >= 0)
        BtNewBaseClick();
}

void TFormMain::ReopenClick(QAction* sender) {
    if (sender)
        OpenDocument(sender->data().toString());
}

void TFormMain::ClearLastOpenedClick() {
    RecentDocuments::Clear(AppSettings::GetIniFile());
    FillReopenMenu();
}

void TFormMain::FillReopenMenu() {
    // Later, not at once: the entry that was clicked may be the one running this.
    for (QAction* entry : BtReopenMenu->actions()) {
        BtReopenMenu->removeAction(entry);
        entry->deleteLater();
    }
    const QStringList recent = RecentDocuments::List(AppSettings::GetIniFile());
    if (recent.isEmpty()) {
        QAction* none = BtReopenMenu->addAction(translated(2030, QStringLiteral("none")));
        none->setEnabled(false);
        return;
    }
    for (const QString& path : recent) {
        // A path's "&" is shown, not taken for a mnemonic.
        QAction* entry = BtReopenMenu->addAction(QString(path).replace(u'&', QStringLiteral("&&")));
        entry->setData(path);
        connect(entry, &QAction::triggered, this, [this, entry] { ReopenClick(entry); });
    }
    BtReopenMenu->addSeparator();
    QAction* clear = BtReopenMenu->addAction(translated(17, QStringLiteral("Clear")));
    clear->setObjectName(QStringLiteral("ClearLastOpened"));
    connect(clear, &QAction::triggered, this, &TFormMain::ClearLastOpenedClick);
}

void TFormMain::FormCloseQuery(bool& CanClose) {
    // The window closes once what runs on a worker is done; a book still being read is not
    // waited for: nothing of it is needed, and on a big book the read takes seconds.
    if (busy_ && !opening_) {
        CanClose = false;
        if (!closeQueued_) {
            closeQueued_ = true;
            whenIdle([this] {
                closeQueued_ = false;
                close();
            });
        }
    } else if (Document && !readOnly(*Document) && !closeSaved_ &&
               (Document->HasUnsavedChanges() || Document->FileChangedOnDisk())) {
        CanClose = false;
        // The pages' builds still under way would take the processors from the save the end
        // waits for, and those asked for meanwhile (the change's own) would only add to it: they
        // wait, and run only if the window stays.
        kit::Worker::lowerLeavable();
        kit::Worker::holdLeavable();
        SaveDocument([this](int result) {
            if (result != 0 && !closeAnyway(this, Document, result))
                return kit::Worker::startHeld();
            closeSaved_ = true;
            const bool closed = close();
            closeSaved_ = false;
            if (!closed)
                kit::Worker::startHeld();
        });
    }
    kit::IniFile& ini = AppSettings::GetIniFile();
    AppSettings::WriteInteger(ini, kWindowSection, AppSettings::Keys::kWindowMaximized,
                              isMaximized() ? 1 : 0);
    if (!isMaximized() && !isMinimized() && !isFullScreen()) {
        AppSettings::WriteInteger(ini, kWindowSection, AppSettings::Keys::kWindowHeight, height());
        AppSettings::WriteInteger(ini, kWindowSection, AppSettings::Keys::kWindowWidth, width());
    }
}
