// The main window's start-up and document life cycle: first activation, opening with login,
// saving, new, save as, reopen and closing.

#include <QAction>
#include <QActionGroup>
#include <QDate>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include "AppSettings.h"
#include "CloudThreads.h"
#include "Document.h"
#include "FormParts.h"
#include "LicenseAgreementForm.h"
#include "Localization.h"
#include "LoginForm.h"
#include "MainForm.h"
#include "PasswordForm.h"
#include "QuickStartForm.h"
#include "RecentDocuments.h"
#include "SiteTexts.h"
#include "book/Users.h"
#include "kit/FileDialog.h"
#include "kit/FileNames.h"
#include "kit/MessageBox.h"
#include "kit/TNotificationCenter.h"
#include "kit/WaitCursor.h"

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

// Asks whether to go on although the document could not be saved; No is the default.
bool closeAnyway(QWidget* parent) {
    return kit::MessageBox::show(
               parent,
               {kit::Icon::Question,
                QString(),
                translated(1105, QStringLiteral("Failed to save file. Close anyway (unsaved data "
                                                "will be lost)?")),
                QString(),
                {kit::Yes, kit::No},
                kit::No}) == kit::Yes;
}

bool readOnly(const TDocument& document) {
    return document.storage->isReadOnly();
}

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
    BtSetModeClick(nullptr);
}

void TFormMain::BtSetModeClick(QAction* sender) {
    showPage();
    if (Document)
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    if (sender)
        AppSettings::WriteInteger(AppSettings::GetIniFile(), kWindowSection,
                                  AppSettings::Keys::kActivePanel, sender->data().toInt());
}

void TFormMain::dropDocument() {
    Document.reset();
    AutoSaveTimer->stop();
    BindDocument();
}

void TFormMain::OpenDocument(const QString& path) {
    if (Document) {
        if (SaveDocument() != 0 && !closeAnyway(this))
            return;
        dropDocument();
    }
    AutoSaveTimer->stop();
    moxel::DbResult result;
    {
        kit::WaitCursor wait;
        Document = std::make_shared<TDocument>();
        result = Document->Open(path);
    }
    if (result != moxel::DbResult::Ok) {
        showError(this, Utils::GetDbErrorText(static_cast<int>(result)) + u'\n' + path);
        return dropDocument();
    }
    if (Document->convertedFromOlderFormat)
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
    const auto users = Document->users->list();
    if (users.size() != 1) {
        TFormLogin login(this);
        const LoginResult answer = login.Run(Document);
        if (answer.ok)
            return OnLoggedIn(answer.userId);
        return dropDocument();
    }
    // The only user's password is asked for, whoever that user is: a database whose only user
    // is not the built-in one must not open without a password.
    const int64_t only = users.front()->id();
    TFormPassword password(this);
    if (password.Execute(Document, only))
        return OnLoggedIn(only);
    dropDocument();
}

void TFormMain::OnLoggedIn(int64_t userId) {
    if (!Document)
        return dropDocument();
    if (!Document->setCurrentUser(userId)) {
        if (Document->users->get(userId).blocked)
            kit::MessageBox::show(this, {kit::Icon::Warning,
                                         QString(),
                                         Localization::Translate(QStringLiteral("Login"), 643,
                                                                 QStringLiteral("User is blocked")),
                                         QString(),
                                         {kit::Ok},
                                         kit::Ok});
        return dropDocument();
    }
    BindDocument();
    DocumentFileTime = fileTime();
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

int TFormMain::SaveDocument() {
    if (!Document || readOnly(*Document))
        return 0;
    const moxel::DbResult merged = Document->ImportMainSnapshot(Document->FileName);
    // A file that no longer holds this database in a form this program writes is left alone;
    // a missing one is written anew.
    if (merged != moxel::DbResult::Ok && merged != moxel::DbResult::CannotOpen)
        return static_cast<int>(merged);
    const QDateTime seen = fileTime();
    if (seen != DocumentFileTime) {
        DocumentFileTime = seen;
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    }
    const moxel::DbResult result = Document->Save();
    // Taken after the write: the next save must not mistake its own write for an outside change.
    if (result == moxel::DbResult::Ok)
        DocumentFileTime = fileTime();
    return static_cast<int>(result);
}

void TFormMain::OnAutoSaveTimer() {
    SaveDocument();
}

void TFormMain::BtSaveClick() {
    int result;
    {
        kit::WaitCursor wait;
        result = SaveDocument();
    }
    if (result != 0)
        showError(this, translated(87, QStringLiteral("Failed to save file")));
    updateCommandStates();
}

QString TFormMain::chooseSaveName(const QString& proposed) {
    kit::FileRequest request{kit::FileRequest::Save, QString(), AppSettings::GetDataFolder(),
                             proposed, kit::databaseFileFilter()};
    return kit::withDatabaseSuffix(kit::FileDialog::run(this, request));
}

void TFormMain::BtSaveAsClick() {
    if (!Document)
        return;
    const QString path = chooseSaveName(QFileInfo(Document->FileName).fileName());
    if (path.isEmpty())
        return;
    moxel::DbResult result;
    {
        kit::WaitCursor wait;
        result = Document->SaveTo(path);
    }
    if (result != moxel::DbResult::Ok)
        return showError(this, Utils::GetDbErrorText(static_cast<int>(result)) + u'\n' + path);
    Document->FileName = QFileInfo(path).absoluteFilePath();
    DocumentFileTime = fileTime();
    // The file saved under the new name is the one worked on from now on, also at the next start.
    RecentDocuments::Add(AppSettings::GetIniFile(), Document->FileName);
    FillReopenMenu();
    setWindowTitle(ApplicationTitle() + QStringLiteral(" - ") + QFileInfo(path).fileName());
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
    const QString path = kit::FileDialog::run(this, openRequest());
    if (!path.isEmpty())
        OpenDocument(path);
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
    if (Document && !readOnly(*Document)) {
        int result;
        {
            kit::WaitCursor wait;
            result = SaveDocument();
        }
        if (result != 0 && !closeAnyway(this))
            CanClose = false;
    }
    kit::IniFile& ini = AppSettings::GetIniFile();
    AppSettings::WriteInteger(ini, kWindowSection, AppSettings::Keys::kWindowMaximized,
                              isMaximized() ? 1 : 0);
    if (!isMaximized() && !isMinimized() && !isFullScreen()) {
        AppSettings::WriteInteger(ini, kWindowSection, AppSettings::Keys::kWindowHeight, height());
        AppSettings::WriteInteger(ini, kWindowSection, AppSettings::Keys::kWindowWidth, width());
    }
}
