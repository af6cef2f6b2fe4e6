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
        // A refusal of the server says what to do about it, as the sync button does.
        text = Document && MoxelCloud::RefusedStatus(*Document) == status
                   ? MoxelCloud::RefusalText(*Document)
                   : MoxelCloud::StatusMessage(status);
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

void TFormMain::BtDownloadFromCloudClick() {
    if (Document && !Rights::CheckExport(this, Document.get()))
        return;
    TFormCloudBrowser browser(this);
    if (browser.Execute())
        OpenDocument(browser.DownloadedPath);
}
