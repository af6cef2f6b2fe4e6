/*
 * Lists the books an account keeps in the cloud, downloads a chosen version and deletes books.
 * Listing, downloading and deleting each run in a MoxelCloud thread object whose completion
 * handler checks the connection result first, then the HTTP status. Files and the rows of LBFiles
 * run in parallel, and selectedFile depends on that to turn a row into a file. busy_ is at once
 * the wait cursor and the flag that keeps a second listing or download from starting. A finished
 * download is what closes the dialog with success, leaving the local path in DownloadedPath.
 */
#include "ui/cloud/CloudBrowserForm.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/FileDialog.h"
#include "kit/FileNames.h"
#include "kit/MessageBox.h"
#include "kit/RunModal.h"
#include "kit/WaitCursor.h"
#include "services/AppSettings.h"
#include "services/Localization.h"
#include "ui/cloud/CloudLoginForm.h"
#include "ui/common/FormParts.h"
#include "ui/common/ResourcesForm.h"
#include "ui/translation/TranslationButton.h"

namespace {

const QString kContext = QStringLiteral("CloudBrowser");

QToolButton* iconButton(QWidget* parent, const char* name, const char* image) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(TFormResources::Image(QLatin1String(image)));
    return button;
}

// Read from the settings at each use instead of being kept in the dialog, so a sign-in or an
// unlink takes effect with the next request. A missing entry reads as empty.
QString mainString(QStringView key) {
    return AppSettings::ReadMainString(AppSettings::GetIniFile(), key, QString());
}

}  // namespace

TFormCloudBrowser::TFormCloudBrowser(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormCloudBrowser"));
    resize(313, 337);
    setMinimumSize(300, 300);
    LbStatus = FormParts::NewWrappingLabel(this, QStringLiteral("LbStatus"));
    LbStatus->setAlignment(Qt::AlignCenter);
    LbStatus->hide();
    LBFiles = new QListWidget(this);
    LBFiles->setObjectName(QStringLiteral("LBFiles"));
    LBFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    LBFiles->setIconSize(QSize(18, 18));
    // The callback sets the captions again, so changed translations can show while the dialog is
    // open.
    BtTranslation = TranslationButton::New(this, kContext, [this] { ApplyTexts(); });
    BtRefresh = iconButton(this, "BtRefresh", "refresh");
    LbAccount = new QLabel(this);
    LbAccount->setObjectName(QStringLiteral("LbAccount"));
    LbAccount->setAlignment(Qt::AlignCenter);
    BtLogout = iconButton(this, "BtLogout", "logout");
    BtClose = FormParts::NewButton(this, QStringLiteral("BtClose"));
    // Closing rejects the dialog, which makes Execute return false.
    connect(BtClose, &QPushButton::clicked, this, &QDialog::reject);
    HistoryMenu = new QMenu(this);
    HistoryMenu->setObjectName(QStringLiteral("HistoryMenu"));
    connect(BtRefresh, &QToolButton::clicked, this, &TFormCloudBrowser::BtRefreshClick);
    connect(BtLogout, &QToolButton::clicked, this, &TFormCloudBrowser::BtLogoutClick);
    connect(LBFiles, &QListWidget::itemDoubleClicked, this, &TFormCloudBrowser::LBFilesDblClick);
    connect(LBFiles, &QListWidget::customContextMenuRequested, this,
            &TFormCloudBrowser::LBFilesMouseUp);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 20, 20, 20);
    bottom->addWidget(BtTranslation);
    bottom->addWidget(BtRefresh);
    bottom->addWidget(LbAccount, 1);
    bottom->addWidget(BtLogout);
    bottom->addWidget(BtClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(LbStatus);
    layout->addWidget(LBFiles, 1);
    layout->addLayout(bottom);
    FormParts::ApplyFontSize(*this);
}

TFormCloudBrowser::~TFormCloudBrowser() = default;

void TFormCloudBrowser::ApplyTexts() {
    setWindowTitle(Localization::Translate(kContext, 1201, QStringLiteral("Download from cloud")));
    BtLogout->setToolTip(Localization::Translate(kContext, 82, QStringLiteral("Unlink account")));
    BtTranslation->setToolTip(Localization::TranslateId(644, QStringLiteral("Translation")));
    BtClose->setText(Localization::Translate(kContext, 8, QStringLiteral("Close")));
    for (uint32_t id : {9018u, 27003u, 1203u, 47u, 6u, 67070u, 67071u, 67072u})
        Localization::Translate(kContext, id, {});
}

// Returns true when OnDownloadDone has accepted the dialog; DownloadedPath then names the local
// file. The account is shown before the dialog runs, while the listing waits for FormActivate.
bool TFormCloudBrowser::Execute() {
    ApplyTexts();
    LbAccount->setText(mainString(AppSettings::Keys::kSyncAccount));
    BtLogout->setEnabled(!LbAccount->text().isEmpty());
    return kit::runModal(*this) == QDialog::Accepted;
}

void TFormCloudBrowser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The zero timer puts the first listing off until control is back in the event loop, because
    // it may open the modal sign-in dialog, which should not run inside the show event.
    if (!activated_)
        QTimer::singleShot(0, this, &TFormCloudBrowser::FormActivate);
}

void TFormCloudBrowser::FormActivate() {
    // Two show events before the timer fires would queue two calls; this test lets the first
    // through and drops the second.
    if (activated_)
        return;
    activated_ = true;
    BtRefreshClick();
}

// Lists at once if both account and token are stored, and otherwise asks for a sign-in first. A
// cancelled sign-in leaves a hint in the status label, and pressing the button again gives another
// try.
void TFormCloudBrowser::BtRefreshClick() {
    if (!mainString(AppSettings::Keys::kSyncAccount).isEmpty() &&
        !mainString(AppSettings::Keys::kSyncToken).isEmpty())
        return LoadFileList();
    TFormCloudLogin login(this);
    if (!login.Execute())
        return showStatus(Localization::Translate(
            kContext, 67070,
            QStringLiteral("Not signed in to the cloud. Sign in with the Refresh button to list "
                           "the books kept there.")));
    // The account name is taken from the settings after the sign-in, not from the login dialog.
    LbAccount->setText(mainString(AppSettings::Keys::kSyncAccount));
    BtLogout->setEnabled(!LbAccount->text().isEmpty());
    LoadFileList();
}

void TFormCloudBrowser::LoadFileList() {
    // A request made while a listing or download is running is dropped, not queued.
    if (busy_)
        return;
    busy_ = std::make_unique<kit::WaitCursor>();
    // Rows and Files are emptied together, so that a row can't point at an old file while the new
    // list is on its way.
    LBFiles->clear();
    Files.clear();
    showStatus(QString());
    MoxelCloud::Start<MoxelCloud::TListFilesThread>(
        std::make_shared<MoxelCloud::TListFilesThread>(mainString(AppSettings::Keys::kSyncAccount),
                                                       mainString(AppSettings::Keys::kSyncToken)),
        this, [this](MoxelCloud::TListFilesThread& thread) { OnListFilesDone(thread); });
}

void TFormCloudBrowser::OnListFilesDone(MoxelCloud::TListFilesThread& thread) {
    // Released before the result is looked at, so that the wait cursor is gone when an error box
    // opens and a retry is possible after a failure.
    busy_.reset();
    // A result code other than 0 means the connection failed, and the message is built from code
    // and host. With result 0 and status 401, say, the message comes from the status.
    if (thread.ResultCode != 0 || thread.HttpStatus != 200) {
        showStatus(Localization::Translate(
            kContext, 67072, QStringLiteral("The books kept in the cloud could not be listed.")));
        return showError(thread.ResultCode != 0
                             ? MoxelCloud::ConnectionError(thread.ResultCode, thread.Host)
                             : MoxelCloud::StatusMessage(thread.HttpStatus));
    }
    Files = thread.Files;
    if (Files.empty())
        showStatus(Localization::Translate(
            kContext, 67071, QStringLiteral("No book of this account is kept in the cloud.")));
    // Rows are added in the order of Files. Sorting or filtering the widget would make
    // selectedFile return the wrong book.
    for (const MoxelCloud::CloudFile& file : Files) {
        auto* item = new QListWidgetItem(TFormResources::Image(QStringLiteral("document_icon")),
                                         ShownName(file.name), LBFiles);
        item->setSizeHint(QSize(0, 26));
    }
}

// Cuts at the last dot only: "Budget.2024.mfd" has it at index 11 and becomes "Budget.2024". A
// name without a dot is used whole.
QString TFormCloudBrowser::ShownName(const QString& cloudName) {
    const qsizetype dot = cloudName.lastIndexOf(u'.');
    return kit::fileNameComponent(dot < 0 ? cloudName : cloudName.left(dot), QString());
}

// Replaces the cloud name's extension instead of adding to it: "Home.mfd" is cut to "Home" and
// ends as "Home.mfd" again. The default name passed here is for a cloud name that leaves nothing
// usable.
QString TFormCloudBrowser::ProposedFileName(const QString& cloudName) {
    return kit::fileNameComponent(ShownName(cloudName), QStringLiteral("Moxel Finance")) +
           QStringLiteral(".mfd");
}

// Date and time are given in UTC, not local time. Exactly midnight counts as a date without a
// time: 1704067200000 shows just 1 January 2024, while 1704070800000, an hour later, also shows
// 1:00.
QString TFormCloudBrowser::VersionText(uint64_t dateMs) {
    const QDateTime stored = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(dateMs), Qt::UTC);
    const QLocale locale;
    QString text = locale.toString(stored.date(), QLocale::ShortFormat);
    if (stored.time() != QTime(0, 0))
        text += u' ' + locale.toString(stored.time(), QLocale::LongFormat);
    return text;
}

// Null unless the current row is in range and also selected, since clearing the selection does not
// by itself reset the current row. The pointer leads into Files and ends with the next change of
// that list.
const MoxelCloud::CloudFile* TFormCloudBrowser::selectedFile() const {
    const int row = LBFiles->currentRow();
    return row >= 0 && static_cast<size_t>(row) < Files.size() && LBFiles->currentItem() &&
                   LBFiles->currentItem()->isSelected()
               ? &Files[static_cast<size_t>(row)]
               : nullptr;
}

// A double click takes the first version in the list; the others are reached through the context
// menu.
void TFormCloudBrowser::LBFilesDblClick() {
    const MoxelCloud::CloudFile* file = selectedFile();
    // A file the service lists without any stored version has nothing to download.
    if (file && !file->versions.empty())
        DownloadFile(file->name, file->databaseId, file->versions.front().id);
}

void TFormCloudBrowser::LBFilesMouseUp(const QPoint& position) {
    QListWidgetItem* item = LBFiles->itemAt(position);
    // The handlers of the menu ask selectedFile again, so the clicked row must become the current
    // one first. A click on empty space gives a null item, which removes the current row.
    LBFiles->setCurrentItem(item);
    if (!item) {
        LBFiles->clearSelection();
        return;
    }
    const MoxelCloud::CloudFile* file = selectedFile();
    if (!file)
        return;
    // The menu is reused. Clearing it deletes the actions it owns together with their connections,
    // so the entries of an earlier book can't fire.
    HistoryMenu->clear();
    // A disabled action serves as the heading above the versions.
    HistoryMenu->addAction(Localization::TranslateId(47, QStringLiteral("History")))
        ->setEnabled(false);
    for (size_t i = 0; i < file->versions.size(); ++i) {
        // The action captures the index, not a pointer to the version, because Files may be
        // refilled before the choice is made.
        QAction* version = HistoryMenu->addAction(VersionText(file->versions[i].dateMs));
        connect(version, &QAction::triggered, this,
                [this, i] { HistoryItemClick(static_cast<int>(i)); });
    }
    HistoryMenu->addSeparator();
    connect(HistoryMenu->addAction(Localization::TranslateId(6, QStringLiteral("Delete"))),
            &QAction::triggered, this, &TFormCloudBrowser::DeleteFileClick);
    // popup returns at once, unlike exec; the choice arrives later through the triggered signals.
    HistoryMenu->popup(LBFiles->viewport()->mapToGlobal(position));
}

// File and index are checked afresh, since the list may have changed while the menu was open.
void TFormCloudBrowser::HistoryItemClick(int versionIndex) {
    const MoxelCloud::CloudFile* file = selectedFile();
    if (file && versionIndex >= 0 && static_cast<size_t>(versionIndex) < file->versions.size())
        DownloadFile(file->name, file->databaseId,
                     file->versions[static_cast<size_t>(versionIndex)].id);
}

// Asks for the target path before setting busy_, so cancelling the file dialog leaves no state to
// undo. Account and token are read when the thread object is made.
void TFormCloudBrowser::DownloadFile(const QString& name, const QString& databaseId,
                                     const QString& versionId) {
    if (busy_)
        return;
    const QString path =
        kit::FileDialog::run(this, {kit::FileRequest::Save, QString(), AppSettings::GetDataFolder(),
                                    ProposedFileName(name), kit::databaseFileFilter()});
    if (path.isEmpty())
        return;
    busy_ = std::make_unique<kit::WaitCursor>();
    MoxelCloud::Start<MoxelCloud::TDownloadFileThread>(
        std::make_shared<MoxelCloud::TDownloadFileThread>(
            mainString(AppSettings::Keys::kSyncAccount), mainString(AppSettings::Keys::kSyncToken),
            name, databaseId, versionId, path),
        this, [this](MoxelCloud::TDownloadFileThread& thread) { OnDownloadDone(thread); });
}

void TFormCloudBrowser::OnDownloadDone(MoxelCloud::TDownloadFileThread& thread) {
    busy_.reset();
    if (thread.ResultCode != 0)
        return showError(Localization::TranslateId(1203, QStringLiteral("Downloading failed")) +
                         QStringLiteral("\n\n") +
                         MoxelCloud::ConnectionError(thread.ResultCode, thread.Host));
    if (thread.HttpStatus != 200)
        return showError(MoxelCloud::StatusMessage(thread.HttpStatus));
    // Set before accept, because the caller reads the path as soon as Execute returns true. The
    // failure branches above return without accepting, so the dialog stays open for another try.
    DownloadedPath = thread.LocalPath;
    accept();
}

// Asks with No as the default answer and sends the request on Yes alone. The question shows the
// name without its extension, while the request carries the full cloud name and the database id.
void TFormCloudBrowser::DeleteFileClick() {
    const MoxelCloud::CloudFile* file = selectedFile();
    if (!file)
        return;
    // Deleting a cloud copy removes every stored version: asked first.
    if (kit::MessageBox::show(
            this, {kit::Icon::Question,
                   QString(),
                   Localization::TranslateId(6, QStringLiteral("Delete")) + QStringLiteral(" \"") +
                       ShownName(file->name) + QStringLiteral("\"?"),
                   QString(),
                   {kit::Yes, kit::No},
                   kit::No}) != kit::Yes)
        return;
    MoxelCloud::Start<MoxelCloud::TDeleteFileThread>(
        std::make_shared<MoxelCloud::TDeleteFileThread>(mainString(AppSettings::Keys::kSyncAccount),
                                                        mainString(AppSettings::Keys::kSyncToken),
                                                        file->name, file->databaseId),
        this, [this](MoxelCloud::TDeleteFileThread& thread) { OnDeleteDone(thread); });
}

void TFormCloudBrowser::OnDeleteDone(MoxelCloud::TDeleteFileThread& thread) {
    if (thread.ResultCode != 0) {
        showError(MoxelCloud::ConnectionError(thread.ResultCode, thread.Host));
    } else if (thread.HttpStatus != 200) {
        showError(MoxelCloud::StatusMessage(thread.HttpStatus));
    }
    // Reloads after a failure too, so the list shows what the service reports and not what the
    // deletion was meant to achieve.
    LoadFileList();
}

// Works on the local settings and sends no request to the service. With account and token emptied,
// the next refresh leads to the sign-in dialog, and clearing Files with the rows keeps the two in
// step.
void TFormCloudBrowser::BtLogoutClick() {
    kit::IniFile& ini = AppSettings::GetIniFile();
    AppSettings::WriteMainString(ini, AppSettings::Keys::kSyncAccount, QString());
    AppSettings::WriteMainString(ini, AppSettings::Keys::kSyncToken, QString());
    BtLogout->setEnabled(false);
    LbAccount->clear();
    LBFiles->clear();
    Files.clear();
    showStatus(Localization::Translate(
        kContext, 67070,
        QStringLiteral("Not signed in to the cloud. Sign in with the Refresh button to list the "
                       "books kept there.")));
}

// An empty text hides the label, which gives its space in the layout back to the file list.
void TFormCloudBrowser::showStatus(const QString& text) {
    LbStatus->setText(text);
    LbStatus->setVisible(!text.isEmpty());
}

void TFormCloudBrowser::showError(const QString& text) {
    kit::MessageBox::show(this, {kit::Icon::Error, QString(), text, QString(), {kit::Ok}, kit::Ok});
}
