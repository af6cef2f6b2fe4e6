// The main window's side of the cloud: the synchronize command and its report, the periodic
// quotes refresh, the long poll while the program is in front, downloading a book from the
// cloud and the update notice.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

#include "base/DayTime.h"
#include "book/Users.h"
#include "kit/MessageBox.h"
#include "kit/Mnemonics.h"
#include "kit/TNotificationCenter.h"
#include "services/AppSettings.h"
#include "services/CloudSync.h"
#include "services/CloudThreads.h"
#include "services/Document.h"
#include "services/Localization.h"
#include "store/AccessRights.h"
#include "ui/cloud/CloudBrowserForm.h"
#include "ui/cloud/SyncSettingsForm.h"
#include "ui/cloud/UpdateForm.h"
#include "ui/common/FormParts.h"
#include "ui/common/Rights.h"
#include "ui/main/MainForm.h"

namespace {

const QString kContext = QStringLiteral("Main");

constexpr uint32_t kQuotesInterval = 28800;  // seconds between two quote downloads

// How many wait and who wrote them.
QString waitingText(const TDocument& document, const TDocument::Waiting& waiting) {
    if (waiting.count() == 0)
        return QString();
    QStringList writers;
    for (const int64_t id : waiting.writers) {
        const std::string name = document.users->get(id).userName;
        writers << (id == 0        ? QStringLiteral("the program itself")
                    : name.empty() ? QStringLiteral("user %1").arg(id)
                                   : QString::fromStdString(name));
    }
    QString text = waiting.parts == 1
                       ? QStringLiteral("1 change file from another copy of this book waits")
                       : QStringLiteral("%1 change files from another copy of this book wait")
                             .arg(waiting.parts);
    if (waiting.copies > 0)
        text += waiting.copies == 1 ? QStringLiteral(", and 1 full copy")
                                    : QStringLiteral(", and %1 full copies").arg(waiting.copies);
    text += QStringLiteral(": they do not carry the checksum of this book's key.");
    if (!writers.isEmpty())
        text += QStringLiteral(" Written by: %1.").arg(writers.join(QStringLiteral(", ")));
    return text;
}

}  // namespace

void TFormMain::TryStartLongPoll() {
    if (Document && Document->storage->currentUser() && !Document->storage->isReadOnly())
        MoxelCloud::StartLongPoll(Document);
}

void TFormMain::BtSynchronizeClick() {
    if (!Document)
        return;
    const MoxelCloud::SyncTarget target = MoxelCloud::SyncTargetOf(
        *Document, AppSettings::GetIniFile(), MoxelCloud::Config::read(AppSettings::GetIniFile()));
    if (!target.setUp) {
        BtSettingsClick();
        return;
    }
    if (!target.allowed) {
        // A server named by the books but not yet allowed on this computer: the user sees the
        // address and confirms it, with its account and password, before anything is sent.
        TFormSyncSettings settings(this);
        if (!settings.Setup(Document))
            return;
    }
    QPointer<TFormMain> self(this);
    MoxelCloud::StartSync(Document, [self](int32_t result, uint32_t status) {
        if (self)
            self->OnSyncDone(result, status);
    });
}

void TFormMain::OnSyncDone(int32_t result, uint32_t status) {
    QString text;
    if (result != 0) {
        kit::IniFile& ini = AppSettings::GetIniFile();
        const QString server =
            Document ? MoxelCloud::SyncTargetOf(*Document, ini, MoxelCloud::Config::read(ini)).server
                     : QString();
        text = MoxelCloud::ConnectionError(result, kit::Https::splitUrl(server).host);
    } else if (status == 409) {
        text =
            MoxelCloud::StatusMessage(409) + u'\n' +
            (Document ? QString::fromStdString(Document->settings->getSyncSettings()->cloudFileName)
                      : QString());
    } else if (status != 200 && status != 204) {
        text = MoxelCloud::StatusMessage(status);
    }
    if (!text.isEmpty() && isActiveWindow())
        kit::MessageBox::show(this, {kit::Icon::Error,
                                     Localization::Translate(
                                         kContext, 1116, QStringLiteral("Synchronization failed")),
                                     text,
                                     QString(),
                                     {kit::Ok},
                                     kit::Ok});
    UpdateUiState();
}

void TFormMain::RefreshQuotes() {
    if (!Document || !Document->isOpen || Document->storage->isReadOnly())
        return;
    // The later of the last download that brought quotes and the last request of this run.
    const auto last = static_cast<uint32_t>(
        std::max<int64_t>(Document->settings->getDBSettings()->lastQuotesTime,
                          Document->quotesAskedAt));
    const auto now = static_cast<uint32_t>(moxel::DayTime::nowSeconds());
    if (static_cast<uint32_t>(last + kQuotesInterval) < now)
        MoxelCloud::StartQuotes(Document, moxel::DayTime::today());
}

void TFormMain::BtUpdateClick() {
    TFormUpdate update(this);
    if (!update.Execute())
        return;
    // No updater on Linux: the download page opens in the browser and the program goes on.
    const auto config = MoxelCloud::Config::read(AppSettings::GetIniFile());
    const bool regional =
        AppSettings::GetLanguageName(AppSettings::GetIniFile()).toUpper().contains(u"RUSSIAN");
    FormParts::OpenWebPage(this, QStringLiteral("https://") +
                                     (regional ? config.regionalWebHost : config.webHost) +
                                     QStringLiteral("/update.php"));
}

bool TFormMain::IsNewerVersion(const QString& announcement, const QString& current) {
    static const QRegularExpression announced(
        QStringLiteral("\\bversion\\b[\\s:]*v?(\\d+(?:\\.\\d+)*)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch found = announced.match(announcement);
    if (!found.hasMatch())
        return false;
    const QStringList offered = found.captured(1).split(u'.');
    const QStringList running = current.split(u'.');
    for (qsizetype i = 0; i < std::max(offered.size(), running.size()); ++i) {
        const qlonglong a = i < offered.size() ? offered[i].toLongLong() : 0;
        const qlonglong b = i < running.size() ? running[i].toLongLong() : 0;
        if (a != b)
            return a > b;
    }
    return false;
}

void TFormMain::CheckForUpdate() {
    MoxelCloud::Start<MoxelCloud::TDownloadUpdateThread>(
        std::make_shared<MoxelCloud::TDownloadUpdateThread>(), this,
        [this](MoxelCloud::TDownloadUpdateThread& check) {
            if (IsNewerVersion(QString::fromStdString(check.Response), AppSettings::GetVersion()))
                BtUpdate->setVisible(true);
        },
        kit::Priority::Lowest);
}

QString TFormMain::WaitingText() const {
    return Document ? waitingText(*Document, Document->WaitingFiles()) : QString();
}

void TFormMain::showWaiting() {
    const TDocument::Waiting waiting = Document->WaitingFiles();
    const QString text = waitingText(*Document, waiting);
    const bool shown = !text.isEmpty();
    const QString caption = waiting.count() == 1
                                ? QStringLiteral("1 change file waits")
                                : QStringLiteral("%1 change files wait").arg(waiting.count());
    const bool captionChanged = QString(BtWaiting->text()).remove(u'&') != caption;
    if (BtWaiting->isVisible() != shown || (shown && captionChanged)) {
        BtWaiting->setText(caption);
        BtWaiting->setVisible(shown);
        kit::addMnemonics(*menuBar());
    }
    BtWaiting->setToolTip(text);
}

void TFormMain::BtWaitingClick() {
    const QString text = WaitingText();
    if (text.isEmpty())
        return;
    // Whoever may change the rights of users administers the book.
    const bool administrator = !Document->isPermissionsDenied(moxel::Permission::kUsers);
    const QString folder = QDir::toNativeSeparators(Document->GetWaitingFolder());
    kit::Message message;
    message.icon = administrator ? kit::Icon::Question : kit::Icon::Warning;
    message.caption = QStringLiteral("Changes wait");
    message.text =
        text + (administrator
                    ? QStringLiteral("\n\nTake them in? Take in only what comes from your own "
                                     "computers: what each writer may change here is merged.")
                    : QStringLiteral("\n\nAn administrator can look at them and take them in."));
    message.details = QStringLiteral("They are kept in %1").arg(folder);
    message.buttons = administrator ? std::vector<kit::Button>{kit::Yes, kit::No}
                                    : std::vector<kit::Button>{kit::Close};
    message.defaultButton = administrator ? kit::No : kit::Close;
    if (kit::MessageBox::show(this, message) != kit::Yes || !administrator || busy_)
        return;
    if (Document->TakeInWaiting() > 0)
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    UpdateUiState();
}

void TFormMain::BtDownloadFromCloudClick() {
    if (Document && !Rights::CheckExport(this, Document.get()))
        return;
    TFormCloudBrowser browser(this);
    if (browser.Execute())
        OpenDocument(browser.DownloadedPath);
}
