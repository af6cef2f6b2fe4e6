#include "CloudSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "AppSettings.h"
#include "BookGate.h"
#include "Document.h"
#include "Log.h"
#include "MainCopyWriter.h"
#include "SyncAdvice.h"
#include "SyncParts.h"
#include "format/DatabaseFile.h"
#include "format/SyncRecords.h"
#include "kit/AtomicWrite.h"
#include "kit/TNotificationCenter.h"

namespace MoxelCloud {

namespace {

// Unit-wide long-poll state; main thread only.
bool longPollRunning = false;
bool longPollStopRequested = false;
uint64_t currentLongPoll = 0;  // serial of the long poll that began last
uint64_t longPollSerial = 0;

// Uploads in flight, by database: a second request waits for the first to end.
struct UploadQueue {
    std::shared_ptr<TUploadThread> waiting;
    std::vector<DoneCallback> callbacks;
};
std::map<int64_t, UploadQueue> uploadsRunning;

// The serial each running long poll was given (by the thread's address while it lives).
std::map<const TSyncThread*, uint64_t> longPollSerials;

// After a long poll that could not reach the server, the next one waits this long, doubled at
// every further failure up to the cap.
constexpr int kRetryFirstMs = 1000;
constexpr int kRetryMostMs = 60000;
// Long polls of each database that failed one after another; present while it cannot reach its
// server.
std::map<int64_t, int> longPollFailures;
bool retryWaiting = false;

// Databases whose next synchronisation asks for every part (see TSyncThread::AskForAll), with the
// number of the latest request.
std::map<int64_t, uint64_t> askForAll;
uint64_t askForAllRequests = 0;

// Uploads that could not reach the server, by database: sent again whenever the long poll tries
// again or is answered, so that a change made while the server was away leaves as soon as it is
// back.
std::map<int64_t, std::shared_ptr<TUploadThread>> uploadRetries;
// Uploads the server refused, by database, each with the number of its timer: sent again when
// that goes off (or with the user's next change, or a copy the server asked for), never by a
// synchronisation's answer, so that refusals are sent less often the longer they last.
struct RefusedUpload {
    std::shared_ptr<TUploadThread> upload;
    uint64_t timer = 0;
};
std::map<int64_t, RefusedUpload> refusedWaiting;
uint64_t refusedTimers = 0;

// Books whose server asked for a full copy: one is written, with what it holds, once no
// synchronisation of the book runs.
std::set<int64_t> copyWanted;
// Synchronisations of each book started and not yet completed.
std::map<int64_t, int> syncsRunning;
// The open documents that synchronise, by database: an upload's completion writes the copy the
// server asked for.
std::map<int64_t, std::weak_ptr<TDocument>> synchronised;

// The server's latest refusal of a book's changes (or of its synchronisation), by database, with
// the limit it named, and how many uploads in a row it refused: a refused upload is sent again,
// less often the longer the refusals last.
struct Refusal {
    uint32_t status = 0;
    QByteArray limit;
    bool operator==(const Refusal&) const = default;
};
std::map<int64_t, Refusal> refusals;
std::map<int64_t, int> refusedUploads;
constexpr int kRefusedRetryFirstMs = 10000;
constexpr int kRefusedRetryMostMs = 3600000;

// Books whose window shows that changes wait to be sent.
std::set<int64_t> shownWaiting;

// Refusals that say the server is busy name when to ask again; others wait longer each time.
int refusedRetryDelayMs(uint32_t status, int retryAfterMs, int refused) {
    if (status == 429 || status == 503)
        return std::max(retryAfterMs, kRetryFirstMs);
    int delay = kRefusedRetryFirstMs;
    for (int i = 1; i < refused && delay < kRefusedRetryMostMs; ++i) delay *= 2;
    return std::max(std::min(delay, kRefusedRetryMostMs), retryAfterMs);
}

// A refusal of the server (not a status the client deals with itself).
bool isRefusal(int32_t result, uint32_t status) {
    return result == 0 && status >= 400 && status < 500 && status != 408 && status != 415;
}

int retryDelayMs(int failures) {
    int delay = kRetryFirstMs;
    for (int i = 1; i < failures && delay < kRetryMostMs; ++i) delay *= 2;
    return std::min(delay, kRetryMostMs);
}

// Of one upload: the sync server takes 10,000 parts and 128 MB by default.
constexpr int kMostUploadParts = 1000;
constexpr size_t kMostUploadBytes = size_t{32} << 20;

// How often one upload renames parts whose stamps clash and sends again before it reports.
constexpr int kClashRounds = 3;

QString section(int64_t databaseId) {
    return QString::number(databaseId);
}

double localDayCount() {
    const QDateTime now = QDateTime::currentDateTime();
    const double localMs =
        static_cast<double>(now.toMSecsSinceEpoch()) + now.offsetFromUtc() * 1000.0;
    return localMs / 86400000.0 + 25569.0;
}

QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString platform() {
    return AppSettings::IsPortable() ? QStringLiteral("usb") : QStringLiteral("win");
}

// The header lines both synchronisation requests begin with, in the upload's order.
QStringList commonHeaders(const TDocument& document, const SyncTarget& target) {
    const auto sync = document.settings->getSyncSettings();
    const QString id = QString::number(static_cast<int64_t>(document.stamp));
    return {QStringLiteral("account: ") + QString::fromUtf8(target.account),
            QStringLiteral("token: ") + QString::fromUtf8(target.token),
            QStringLiteral("filename: ") + QString::fromLatin1(EscapeText(withoutExtension(
                                               QString::fromStdString(sync->cloudFileName)))),
            QStringLiteral("database: ") +
                QString::fromLatin1(EscapeText(QFileInfo(document.FileName).completeBaseName())),
            QStringLiteral("database_id: ") + id,
            QStringLiteral("databaseid: ") + id};
}

// The stamp of a file of the upload folder: 0 for "main", else the number after the last dot;
// nothing for a file that is not sent.
std::optional<int64_t> uploadStamp(const QString& name) {
    if (name == u"main")
        return 0;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    bool ok = false;
    const int64_t stamp = name.mid(dot + 1).left(100).toLongLong(&ok);
    if (!ok || stamp == 0)
        return std::nullopt;
    return stamp;
}

void startUploadThread(const std::shared_ptr<TUploadThread>& thread);

// Sends again the upload of the database that could not reach the server, unless an upload of
// it runs (which takes the same files).
void retryUpload(int64_t databaseId) {
    const auto found = uploadRetries.find(databaseId);
    if (found == uploadRetries.end())
        return;
    std::shared_ptr<TUploadThread> again = std::move(found->second);
    uploadRetries.erase(found);
    again->ReadSettingsAgain();
    if (uploadsRunning.count(databaseId) == 0)
        startUploadThread(again);
}

void askForAllParts(int64_t databaseId) {
    askForAll[databaseId] = ++askForAllRequests;
}

// Sends the refused upload again when its time comes, unless another took its files and was
// refused since (and waits for a time of its own) or was taken.
void scheduleRefusedRetry(int64_t databaseId, const std::shared_ptr<TUploadThread>& upload,
                          int delayMs) {
    const uint64_t timer = ++refusedTimers;
    refusedWaiting[databaseId] = {upload, timer};
    QTimer::singleShot(delayMs, ApplicationContext(), [databaseId, timer] {
        const auto found = refusedWaiting.find(databaseId);
        if (found == refusedWaiting.end() || found->second.timer != timer)
            return;
        std::shared_ptr<TUploadThread> again = std::move(found->second.upload);
        refusedWaiting.erase(found);
        again->ReadSettingsAgain();
        if (uploadsRunning.count(databaseId) == 0)
            startUploadThread(again);
    });
}

void noteRefusal(int64_t databaseId, uint32_t status, const QByteArray& limit = {}) {
    const Refusal refusal{status, limit};
    const auto found = refusals.find(databaseId);
    if (found != refusals.end() && found->second == refusal)
        return;
    refusals[databaseId] = refusal;
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);  // the sync state
}

void clearRefusal(int64_t databaseId) {
    refusedUploads.erase(databaseId);
    refusedWaiting.erase(databaseId);
    if (refusals.erase(databaseId) != 0)
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// The files waiting in a book's upload folder: change parts, and whether a full copy is one.
struct Waiting {
    int changes = 0;
    bool copy = false;
};
Waiting waitingIn(const QString& uploadFolder) {
    Waiting waiting;
    for (const QString& name : QDir(uploadFolder).entryList(QDir::Files)) {
        if (name == u"main")
            waiting.copy = true;
        else if (uploadStamp(name))
            ++waiting.changes;
    }
    return waiting;
}

// Tells the window when whether changes wait to be sent has changed.
void showWaiting(int64_t databaseId, const QString& uploadFolder) {
    const Waiting waiting = waitingIn(uploadFolder);
    const bool waits = waiting.changes > 0 || waiting.copy;
    if (waits == (shownWaiting.count(databaseId) != 0))
        return;
    if (waits)
        shownWaiting.insert(databaseId);
    else
        shownWaiting.erase(databaseId);
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Writes the full copy the server asked for, once no synchronisation of the book runs: every
// part up to the timestamp the last of them reached is then in the book, and the copy says it
// holds them. True when one was written, for the upload that sends it.
bool writeWantedCopy(const std::shared_ptr<TDocument>& document) {
    const auto databaseId = static_cast<int64_t>(document->stamp);
    if (copyWanted.count(databaseId) == 0 || syncsRunning.count(databaseId) != 0)
        return false;
    copyWanted.erase(databaseId);
    const QString section = QString::number(databaseId);
    kit::IniFile& ini = AppSettings::GetIniFile();
    const bool written = document->SaveSnapshot(document->GetUploadFolder() +
                                                QStringLiteral("main")) == moxel::DbResult::Ok;
    ini.writeString(section, Keys::kMainTimeStamp,
                    written ? ini.readString(section, Keys::kSyncTimeStamp, QString()) : QString());
    return written;
}

}  // namespace

std::function<void(const QString& path)> ReceivedPartPlacing;

bool LongPollRunning() {
    return longPollRunning;
}

bool LongPollStopRequested() {
    return longPollStopRequested;
}

bool Unreachable(const TDocument& document) {
    return longPollFailures.count(static_cast<int64_t>(document.stamp)) != 0;
}

QString RefusalText(const TDocument& document) {
    const auto found = refusals.find(static_cast<int64_t>(document.stamp));
    if (found == refusals.end())
        return QString();
    return RefusalAdvice(found->second.status, found->second.limit);
}

uint32_t RefusedStatus(const TDocument& document) {
    const auto found = refusals.find(static_cast<int64_t>(document.stamp));
    return found == refusals.end() ? 0 : found->second.status;
}

QString SyncStateText(const TDocument& document) {
    if (!Unreachable(document)) {
        const QString refused = RefusalText(document);
        if (!refused.isEmpty() || uploadsRunning.count(static_cast<int64_t>(document.stamp)) != 0)
            return refused;
        // Nothing on its way: what waits, waits for the next upload.
        const Waiting waiting = waitingIn(document.GetUploadFolder());
        return WaitingAdvice(waiting.changes, waiting.copy);
    }
    const moxel::DayTime last = document.settings->getSyncSettings()->lastSync;
    return QStringLiteral("Not synchronised since ") +
           (last.days > 0 && document.formatter
                ? QString::fromStdString(document.formatter->formatDateTime(last))
                : QStringLiteral("the book was opened"));
}

bool IsStale(const QString& timestamp, double nowDays) {
    bool ok = false;
    int64_t ms = timestamp.toLongLong(&ok);
    if (!ok)
        ms = 0;
    return nowDays > static_cast<double>(ms) / 86400000.0 + 25569.0 + 2.0;
}

SyncTarget SyncTargetOf(const TDocument& document, const kit::IniFile& ini, const Config& config) {
    SyncTarget target;
    const auto sync = document.settings->getSyncSettings();
    target.customServer = sync->cloudBackup != 0;
    if (!sync->server.empty()) {
        const QString server = QString::fromStdString(sync->server);
        const QString id = QString::number(static_cast<int64_t>(document.stamp));
        target.server = server;
        target.account = ini.readString(id, Keys::kServerAccount, QString()).toUtf8();
        target.token = ini.readString(id, Keys::kServerPassword, QString()).toUtf8();
        target.setUp = true;
        // An address from the books may have come from another computer: it gets this
        // computer's credentials only once confirmed here, and only over https.
        target.allowed = !kit::Https::splitUrl(server).host.isEmpty() &&
                         ini.readString(id, Keys::kServerConfirmed, QString()) == server;
        return target;
    }
    target.server = config.syncServer;
    target.account =
        ini.readString(AppSettings::Keys::kMain, AppSettings::Keys::kSyncAccount, QString())
            .toUtf8();
    target.token =
        ini.readString(AppSettings::Keys::kMain, AppSettings::Keys::kSyncToken, QString()).toUtf8();
    target.setUp = !target.token.isEmpty();
    target.allowed = !kit::Https::splitUrl(target.server).host.isEmpty();
    return target;
}

bool ConfirmServer(kit::IniFile& ini, uint64_t databaseStamp, const QString& server,
                   const QString& account, const QString& password, StoredPassword keepPassword) {
    if (kit::Https::splitUrl(server).host.isEmpty() || !kit::Https::isHeaderSafe(account) ||
        !kit::Https::isHeaderSafe(password))
        return false;
    const QString id = QString::number(static_cast<int64_t>(databaseStamp));
    bool ok = ini.writeString(id, Keys::kServerConfirmed, server) &&
              ini.writeString(id, Keys::kServerAccount, account);
    if (keepPassword == StoredPassword::kReplaced)
        ok = ok && ini.writeString(id, Keys::kServerPassword, password);
    // On disk before it counts as confirmed, also where settings are written behind.
    return ok && ini.flush();
}

// --- the sync thread ---

TSyncThread::TSyncThread(const std::shared_ptr<TDocument>& document, Scope fullSync,
                         Polling longPoll)
    : TCloudThread(Config::read(AppSettings::GetIniFile())), ini_(&AppSettings::GetIniFile()) {
    Document = document;
    MainCopy = document->MainCopy();
    DatabaseId = static_cast<int64_t>(document->stamp);
    LongPollId = static_cast<int64_t>(localDayCount() * 10000.0);
    FullSync = fullSync == Scope::kFull;
    LongPoll = longPoll == Polling::kLong;
    if (const auto asked = askForAll.find(DatabaseId); asked != askForAll.end()) {
        AskForAll = true;
        AskedFor = asked->second;
    }
    const SyncTarget target = SyncTargetOf(*document, *ini_, config_);
    startable_ = target.setUp && target.allowed;
    Server = target.server;
    SyncFolder = document->GetSyncFolder();
    QStringList lines = commonHeaders(*document, target);
    lines.swapItemsAt(2, 3);  // the synchronisation names the database before the file
    lines << QStringLiteral("client_id: ") + QString::number(MachineId())
          << QStringLiteral("version: ") + AppSettings::GetVersion()
          << QStringLiteral("platform: ") + platform()
          << QStringLiteral("Content-Type: application/json")
          // A file larger than the server's page comes in pieces, put together here.
          << QStringLiteral("pieces: 1");
    if (LongPoll)
        lines << QStringLiteral("longpoll: 1");
    if (FullSync && !target.customServer)
        lines << QStringLiteral("include_archive: 1");
    RequestHeaders = lines.join(u'\n');
}

void TSyncThread::Execute() {
    const QString prefix = QString::number(DatabaseId);
    nlohmann::json files = nlohmann::json::array();
    for (const QString& name : QDir(SyncFolder).entryList(QDir::Files)) {
        if (const std::optional<int64_t> time = SyncParts::PartTime(name, DatabaseId))
            files.push_back(std::to_string(*time));
    }
    const QString stored =
        AskForAll ? QString()
                  : ini_->readString(section(DatabaseId), Keys::kSyncTimeStamp, QString());
    nlohmann::json body = nlohmann::json::object();
    body["files"] = files;
    body["timestamp"] = stored.toStdString();
    RequestBody = QByteArray::fromStdString(body.dump());

    // Each page's files go to disk as the page comes: a large book is never held whole.
    bool placingFailed = false;
    const auto takePage = [&](const kit::HttpsAnswer& page, SyncPageStream& stream) {
        const QString timestamp = page.timestamp.value_or(QString());
        if (stream.hasMain()) {
            // Only a full copy of this very database may stand in as "main".
            std::istringstream in(stream.mainHead());
            moxel::format::FileHeader header;
            if (moxel::format::FileHeader::decode(in, moxel::format::FileVersion::kLegacy, header)
                    .ok() &&
                header.stamp == static_cast<uint64_t>(DatabaseId)) {
                // Written whole under a hidden name as it came, and renamed now: a file is
                // listed for the merge only once all of its bytes are on disk.
                MainCopy->wait();
                if (!stream.placeMain()) {
                    placingFailed = true;
                    return false;
                }
                // One that came in pieces is taken in whatever the timestamp: its last piece
                // names where the parts after it begin.
                if (timestamp != stored || stream.mainInPieces())
                    ReceivedFiles << SyncFolder + QStringLiteral("main");
            }
        }
        for (const SyncPageStream::Part& part : stream.takeParts()) {
            const QByteArray& bytes = part.bytes;
            // Named as the document names its parts, in signed decimal. Put in place only
            // where no file holds the name, in one step: a part the window exports meanwhile
            // under the same name is never written over, nor does it write over this one.
            const QString name =
                prefix + u'.' + QString::number(static_cast<int64_t>(part.stamp));
            if (ReceivedPartPlacing)
                ReceivedPartPlacing(SyncFolder + name);
            switch (kit::writeNewFileAtomic(SyncFolder + name, bytes)) {
                case kit::NewFile::kPlaced:
                    ReceivedFiles << SyncFolder + name;
                    break;
                case kit::NewFile::kTaken: {
                    // Another computer's part is never written over one of this computer's.
                    QFile held(SyncFolder + name);
                    if (!held.open(QIODevice::ReadOnly) || held.readAll() != bytes)
                        Clashing.push_back({SyncFolder + name, bytes});
                    break;
                }
                case kit::NewFile::kFailed:
                    placingFailed = true;
                    return false;
            }
        }
        return true;
    };

    const kit::Https::HostPath address = kit::Https::splitUrl(Server + QStringLiteral("/sync"));
    const kit::HttpsAnswer answer =
        PostSync(address.host, address.path, RequestHeaders, files, stored,
                 LongPoll ? config_.longPollTimeoutMs : 0, SyncFolder + QStringLiteral("main"),
                 takePage);
    if (ResultCode != 0 || HttpStatus != 200)
        return;
    if (placingFailed)
        return;
    const QString timestamp = answer.timestamp.value_or(QString());
    Timestamp = timestamp;
    if (!timestamp.isEmpty()) {
        ini_->writeString(section(DatabaseId), Keys::kSyncTimeStamp, timestamp);
        if (IsStale(timestamp, localDayCount()))
            FullSync = true;
    } else {
        FullSync = true;
    }
}

// --- the upload thread ---

TUploadThread::TUploadThread(const TDocument& document)
    : TCloudThread(Config::read(AppSettings::GetIniFile())), ini_(&AppSettings::GetIniFile()) {
    DatabaseId = static_cast<int64_t>(document.stamp);
    UploadFolder = document.GetUploadFolder();
    SyncFolder = document.GetSyncFolder();
    const SyncTarget target = SyncTargetOf(document, *ini_, config_);
    startable_ = target.setUp && target.allowed;
    Server = target.server;
    QStringList lines = commonHeaders(document, target);
    lines << QStringLiteral("version: ") + AppSettings::GetVersion()
          << QStringLiteral("platform: ") + platform()
          << QStringLiteral("Content-Type: application/octet-stream");
    RequestHeaders = lines.join(u'\n');
    // Read before the copy is: a newer copy holds at least as much.
    MainTimestamp = ini_->readString(section(DatabaseId), Keys::kMainTimeStamp, QString());
    // A server that refuses the upload (a book full, an account's uploads under way) says so
    // before the body goes.
    config_.https.expectContinue = true;
}

void TUploadThread::Execute() {
    const kit::Https::HostPath address = kit::Https::splitUrl(Server + QStringLiteral("/upload"));
    // One upload of what was gathered; false when the server did not take it, which ends the run.
    bool carriesMain = false;
    const auto send = [&](const std::string& body) {
        const bool numbered =
            carriesMain && !MainTimestamp.isEmpty() && kit::Https::isHeaderSafe(MainTimestamp);
        const kit::HttpsAnswer answer =
            Post(address.host, address.path,
                 numbered ? RequestHeaders + QStringLiteral("\nmain_timestamp: ") + MainTimestamp
                          : RequestHeaders,
                 QByteArray::fromStdString(body), kit::TimestampHeader::kWanted);
        carriesMain = false;
        MainWanted = MainWanted || answer.headers.value("main_wanted") == "1";
        RefusedLimit = answer.headers.value("limit");
        if (ResultCode == 0 && (HttpStatus == 200 || HttpStatus == 415) && answer.timestamp &&
            !answer.timestamp->isEmpty())
            ini_->writeString(section(DatabaseId), Keys::kSyncTimeStamp, *answer.timestamp);
        if (ResultCode == 0 && HttpStatus == 409) {
            const nlohmann::json refused =
                nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
            if (refused.is_object() && refused.contains("clash") && refused["clash"].is_array()) {
                for (const nlohmann::json& stamp : refused["clash"]) {
                    if (stamp.is_number_integer())
                        Clashing.push_back(static_cast<int64_t>(stamp.get<uint64_t>()));
                }
            }
        }
        return ResultCode == 0 && (HttpStatus == 200 || HttpStatus == 415);
    };
    // A server takes only so many parts and bytes in one upload: parts that waited long (the
    // server away, or the computer) go in several, one after the other.
    std::string body;
    int parts = 0;
    bool sent = false;
    // A full copy goes first, in a request of its own: it lets the server drop the parts it
    // holds, which makes room for the parts that follow.
    QStringList names = QDir(UploadFolder).entryList(QDir::Files);
    if (names.removeAll(QStringLiteral("main")) > 0)
        names.prepend(QStringLiteral("main"));
    for (const QString& name : names) {
        const std::optional<int64_t> stamp = uploadStamp(name);
        if (!stamp)
            continue;
        QFile file(UploadFolder + name);
        if (!file.open(QIODevice::ReadOnly)) {
            // As a file held by another reader: nothing is sent, nothing removed.
            SentPaths.clear();
            SentBytes.clear();
            return;
        }
        const QByteArray bytes = file.readAll();
        if (parts == kMostUploadParts || carriesMain ||
            (parts > 0 && body.size() + static_cast<size_t>(bytes.size()) > kMostUploadBytes)) {
            if (!send(body))
                return;
            body.clear();
            parts = 0;
            sent = true;
        }
        moxel::format::SyncRecord{static_cast<uint64_t>(*stamp), bytes.toStdString()}.appendTo(
            body);
        carriesMain = carriesMain || *stamp == 0;
        ++parts;
        SentPaths << UploadFolder + name;
        SentBytes.push_back(bytes);
    }
    if (parts > 0 || !sent)
        send(body);
}

void TUploadThread::ReadSettingsAgain() {
    ini_ = &AppSettings::GetIniFile();
}

std::shared_ptr<TUploadThread> TUploadThread::Again(Round round) const {
    auto again = std::make_shared<TUploadThread>(*this);
    again->ResultCode = 0;
    again->HttpStatus = 0;
    again->SentPaths.clear();
    again->SentBytes.clear();
    again->Clashing.clear();
    again->MainWanted = false;
    again->RefusedLimit.clear();
    if (round == Round::kNext) {
        again->ClashRounds = ClashRounds + 1;
    } else {
        again->OnDone = nullptr;
    }
    return again;
}

QString RenameOwnPart(const QString& syncFolder, int64_t databaseId, const QString& name,
                      const QByteArray& bytes) {
    const QString uploadFolder = syncFolder + QStringLiteral("upload/");
    int64_t time = static_cast<int64_t>(moxel::DataBase::nowStamp());
    for (const QString& folder : {syncFolder, uploadFolder}) {
        for (const QString& file : QDir(folder).entryList(QDir::Files)) {
            if (const std::optional<int64_t> held = SyncParts::PartTime(file, databaseId);
                held && *held < std::numeric_limits<int64_t>::max())
                time = std::max(time, *held + 1);
        }
    }
    // The new name is taken only where no file holds it (a part that arrives meanwhile may).
    QString renamed;
    for (int tries = 0; renamed.isEmpty() && tries < 1000; ++tries, ++time) {
        const QString name = QString::number(databaseId) + u'.' + QString::number(time);
        const kit::NewFile placed = kit::writeNewFileAtomic(syncFolder + name, bytes);
        if (placed == kit::NewFile::kFailed)
            return QString();
        if (placed == kit::NewFile::kPlaced)
            renamed = name;
    }
    if (renamed.isEmpty() || !kit::writeFileAtomic(uploadFolder + renamed, bytes))
        return QString();
    for (const QString& folder : {syncFolder, uploadFolder}) {
        QFile old(folder + name);
        if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes) {
            old.close();
            old.remove();
        }
    }
    Utils::Log(QStringLiteral("rename clashing part: ") + name + QStringLiteral(" to ") + renamed);
    return renamed;
}

// --- starting and completing ---

bool StartSync(const std::shared_ptr<TDocument>& document, DoneCallback onDone) {
    if (!document)
        return false;
    auto thread = std::make_shared<TSyncThread>(document, TSyncThread::Scope::kFull,
                                                TSyncThread::Polling::kOnce);
    if (!thread->Startable())
        return false;
    thread->OnDone = std::move(onDone);
    synchronised[thread->DatabaseId] = document;
    ++syncsRunning[thread->DatabaseId];
    Start<TSyncThread>(thread, ApplicationContext(), OnSyncTerminate);
    return true;
}

void StartLongPoll(const std::shared_ptr<TDocument>& document) {
    Utils::Log(QStringLiteral("Longpoll start"));
    longPollStopRequested = false;
    if (longPollRunning || !document || document->storage->isReadOnly())
        return;
    const auto sync = document->settings->getSyncSettings();
    if (!sync->autoSync)
        return;
    auto thread = std::make_shared<TSyncThread>(document, TSyncThread::Scope::kChanges,
                                                TSyncThread::Polling::kLong);
    if (!thread->Startable())
        return;
    // Running from here on, not only once the worker begins: a second start in between would
    // put two long polls on one sync folder.
    longPollRunning = true;
    currentLongPoll = ++longPollSerial;
    longPollSerials[thread.get()] = currentLongPoll;
    synchronised[thread->DatabaseId] = document;
    ++syncsRunning[thread->DatabaseId];
    Start<TSyncThread>(thread, ApplicationContext(), OnSyncTerminate);
    // Changes that waited (made while the server was away, or before the program last ended)
    // go now, not with the long poll's first answer.
    if (uploadsRunning.count(thread->DatabaseId) == 0) {
        const Waiting waiting = waitingIn(document->GetUploadFolder());
        if (waiting.changes > 0 || waiting.copy)
            StartUpload(*document, {}, UploadCause::kLongPoll);
    }
}

void StopLongPoll() {
    Utils::Log(QStringLiteral("Longpoll stop"));
    longPollStopRequested = true;
}

void StartUpload(const TDocument& document, DoneCallback onDone, UploadCause cause) {
    auto thread = std::make_shared<TUploadThread>(document);
    if (!thread->Startable())
        return;
    // What the server refused goes again at its time: a synchronisation's answer does not send
    // it sooner.
    const bool waits = cause == UploadCause::kSynchronised || cause == UploadCause::kLongPoll;
    if (waits && refusedWaiting.count(thread->DatabaseId) != 0)
        return;
    // A failed upload that waits to be sent again is sent by this one.
    uploadRetries.erase(thread->DatabaseId);
    auto running = uploadsRunning.find(thread->DatabaseId);
    if (running != uploadsRunning.end()) {
        // One upload of a database at a time: this one follows the running one and takes the
        // files that arrive meanwhile too.
        running->second.waiting = thread;
        if (onDone)
            running->second.callbacks.push_back(std::move(onDone));
        return;
    }
    thread->OnDone = std::move(onDone);
    startUploadThread(thread);
}

namespace {

void startUploadThread(const std::shared_ptr<TUploadThread>& thread) {
    uploadsRunning[thread->DatabaseId];
    Start<TUploadThread>(thread, ApplicationContext(), OnUploadTerminate);
}

}  // namespace

void Install() {
    TDocument::StartUpload = [](TDocument& document) {
        StartUpload(document, {}, UploadCause::kChange);
    };
}

void OnUploadTerminate(TUploadThread& thread) {
    const bool taken =
        thread.ResultCode == 0 && (thread.HttpStatus == 200 || thread.HttpStatus == 415);
    if (taken) {
        for (qsizetype i = 0; i < thread.SentPaths.size(); ++i) {
            QFile file(thread.SentPaths[i]);
            // Only what was sent: a file written anew since goes with the next upload.
            if (file.open(QIODevice::ReadOnly) &&
                file.readAll() == thread.SentBytes[static_cast<size_t>(i)]) {
                file.close();
                file.remove();
            }
        }
        clearRefusal(thread.DatabaseId);
    }
    // The files stay; the long poll's next try sends them.
    if (thread.ResultCode != 0 || thread.HttpStatus >= 500)
        uploadRetries[thread.DatabaseId] = thread.Again(TUploadThread::Round::kSame);
    // A refusal (not a clash of stamps, which is mended below) is shown in the window, and the
    // files go again later, less often the longer the refusals last: once the server has room
    // (a full copy it asked for, written below, makes it), or takes the account again.
    const bool clash = thread.HttpStatus == 409 && !thread.Clashing.empty();
    if (isRefusal(thread.ResultCode, thread.HttpStatus) && !clash) {
        noteRefusal(thread.DatabaseId, thread.HttpStatus, thread.RefusedLimit);
        scheduleRefusedRetry(thread.DatabaseId, thread.Again(TUploadThread::Round::kSame),
                             refusedRetryDelayMs(thread.HttpStatus, thread.RetryAfterMs,
                                                 ++refusedUploads[thread.DatabaseId]));
    }
    if (thread.MainWanted) {
        copyWanted.insert(thread.DatabaseId);
        // Written at once when no synchronisation runs; else when the last one completes.
        const auto open = synchronised.find(thread.DatabaseId);
        if (open != synchronised.end() && !open->second.expired()) {
            BookGate::WhenFree(ApplicationContext(), [book = open->second] {
                const std::shared_ptr<TDocument> document = book.lock();
                if (document && writeWantedCopy(document))
                    StartUpload(*document, {}, UploadCause::kCopy);
            });
        }
    }
    bool renamed = false;
    for (const int64_t stamp : thread.Clashing) {
        const QString name = QString::number(thread.DatabaseId) + u'.' + QString::number(stamp);
        // Only a part still waiting here is this computer's own.
        QFile own(thread.UploadFolder + name);
        if (own.open(QIODevice::ReadOnly))
            renamed |=
                !RenameOwnPart(thread.SyncFolder, thread.DatabaseId, name, own.readAll()).isEmpty();
    }
    if (renamed)
        askForAllParts(thread.DatabaseId);
    std::shared_ptr<TUploadThread> next;
    std::vector<DoneCallback> callbacks;
    auto running = uploadsRunning.find(thread.DatabaseId);
    if (running != uploadsRunning.end()) {
        next = std::move(running->second.waiting);
        callbacks = std::move(running->second.callbacks);
        uploadsRunning.erase(running);
    }
    if (renamed && !next && thread.ClashRounds < kClashRounds) {
        // Sent again under the new names; the starter hears of that upload's outcome.
        next = thread.Again();
        next->OnDone = std::move(thread.OnDone);
        startUploadThread(next);
        return;
    }
    if (thread.OnDone)
        thread.OnDone(thread.ResultCode, thread.HttpStatus);
    if (next) {
        next->OnDone = [callbacks](int32_t result, uint32_t status) {
            for (const DoneCallback& callback : callbacks) callback(result, status);
        };
        startUploadThread(next);
        return;
    }
    showWaiting(thread.DatabaseId, thread.UploadFolder);
}

namespace {

void completeSync(TSyncThread& thread, uint64_t serial);

}  // namespace

void OnSyncTerminate(TSyncThread& thread) {
    uint64_t serial = 0;
    if (const auto found = longPollSerials.find(&thread); found != longPollSerials.end()) {
        serial = found->second;
        longPollSerials.erase(found);
    }
    if (thread.Document.expired())
        return completeSync(thread, serial);
    // What arrived is merged once the book is free: a worker may be writing it. Until then the
    // long poll counts as running, so that none starts beside it. The thread object goes with
    // its completion, so what waits keeps a copy.
    auto ended = std::make_shared<TSyncThread>(thread);
    BookGate::WhenFree(ApplicationContext(), [ended, serial] { completeSync(*ended, serial); });
}

namespace {

void completeSync(TSyncThread& thread, uint64_t serial) {
    if (const auto running = syncsRunning.find(thread.DatabaseId);
        running != syncsRunning.end() && --running->second <= 0)
        syncsRunning.erase(running);
    std::shared_ptr<TDocument> document = thread.Document.lock();
    if (!document) {
        // The document closed meanwhile: nothing is merged or restarted, but the next
        // document's long poll must not wait for this one.
        if (thread.LongPoll && serial == currentLongPoll)
            longPollRunning = false;
        return;
    }
    Utils::Log(QStringLiteral("Sync result: ") +
               QString::number(static_cast<uint32_t>(thread.ResultCode)) +
               QStringLiteral(" status: ") + QString::number(thread.HttpStatus));
    if (thread.ResultCode == 0 && thread.HttpStatus == 200) {
        // Answered whole: the request it was built to answer is done, unless a rename asked
        // anew meanwhile.
        if (const auto asked = askForAll.find(thread.DatabaseId);
            thread.AskForAll && asked != askForAll.end() && asked->second == thread.AskedFor)
            askForAll.erase(asked);
        moxel::SyncSettings settings = *document->settings->getSyncSettings();
        settings.lastSync = moxel::DayTime(moxel::DayTime::today(), moxel::DayTime::msOfDayNow());
        document->settings->saveSyncSettings(settings);
        QStringList arrived = thread.ReceivedFiles;
        for (const TSyncThread::Clash& clash : thread.Clashing) {
            QFile own(clash.path);
            const QString name = QFileInfo(clash.path).fileName();
            if (!own.open(QIODevice::ReadOnly) ||
                RenameOwnPart(thread.SyncFolder, thread.DatabaseId, name, own.readAll()).isEmpty())
                continue;
            // Where the name is free again; a file that took it meanwhile stays.
            if (kit::writeNewFileAtomic(clash.path, clash.bytes) == kit::NewFile::kPlaced)
                arrived << clash.path;
        }
        if (!arrived.isEmpty()) {
            // What one synchronisation brought is one undoable import.
            moxel::Storage::MergeUndo received;
            for (const QString& path : arrived) {
                if (QFileInfo(path).fileName() == u"main")
                    document->ImportMainSnapshot(path, &received);
                else
                    document->ImportPart(path, &received);
            }
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        }
        // A full copy synchronised to a server of one's own; written with the one the server
        // asked for, below.
        if (thread.FullSync && document->settings->getSyncSettings()->cloudBackup)
            copyWanted.insert(thread.DatabaseId);
    }
    // A full copy the server asked for, once the last synchronisation of the book completed:
    // it holds every part up to the timestamp that reached, which the server may then drop.
    const bool copied = writeWantedCopy(document);
    if (thread.ResultCode == 0 && thread.HttpStatus == 200) {
        StartUpload(*document, thread.OnDone,
                    copied           ? UploadCause::kCopy
                    : thread.OnDone ? UploadCause::kUser
                                    : UploadCause::kSynchronised);
    } else if (copied) {
        StartUpload(*document, {}, UploadCause::kCopy);
    }
    // A synchronisation the server refused says so in the window, as an upload it refused does,
    // before the window hears of it.
    if (isRefusal(thread.ResultCode, thread.HttpStatus) && thread.HttpStatus != 429)
        noteRefusal(thread.DatabaseId, thread.HttpStatus);
    if (thread.OnDone)
        thread.OnDone(thread.ResultCode, thread.HttpStatus);
    if (thread.LongPoll) {
        if (serial == currentLongPoll)
            longPollRunning = false;
        if (longPollStopRequested) {
            longPollStopRequested = false;
            return;
        }
    }
    const bool answered =
        thread.ResultCode == 0 &&
        (thread.HttpStatus == 200 || thread.HttpStatus == 204 || thread.HttpStatus == 408);
    if (answered && refusals.count(thread.DatabaseId) != 0 &&
        refusals[thread.DatabaseId].status != 413 && uploadRetries.count(thread.DatabaseId) == 0 &&
        refusedWaiting.count(thread.DatabaseId) == 0)
        clearRefusal(thread.DatabaseId);
    if (answered || thread.ResultCode == kit::HttpsResult::kTimeout) {
        if (answered && longPollFailures.erase(thread.DatabaseId) != 0)
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        if (answered)
            retryUpload(thread.DatabaseId);
        StartLongPoll(document);
        return;
    }
    // The server could not be reached, failed (a restart, a proxy in between) or asked to be
    // asked later (429): the long poll tries again while synchronisation is on, less often the
    // longer that lasts, and not before the time the server named. Statuses that need the user
    // (a refused account, another file name) end the chain as before.
    const bool serverAway =
        thread.ResultCode != 0 || thread.HttpStatus >= 500 || thread.HttpStatus == 429;
    if (!thread.LongPoll || !serverAway)
        return;
    const int failures = ++longPollFailures[thread.DatabaseId];
    if (failures == 1)
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);  // the sync state
    if (retryWaiting)
        return;
    retryWaiting = true;
    std::weak_ptr<TDocument> weak = document;
    const int delayMs = std::max(retryDelayMs(failures), thread.RetryAfterMs);
    QTimer::singleShot(delayMs, ApplicationContext(), [weak] {
        retryWaiting = false;
        std::shared_ptr<TDocument> again = weak.lock();
        if (again && !longPollStopRequested) {
            StartLongPoll(again);
            // The server may be back: what waits to be sent goes with the long poll.
            retryUpload(static_cast<int64_t>(again->stamp));
        }
    });
}

}  // namespace

}  // namespace MoxelCloud
