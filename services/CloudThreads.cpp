/*
 * Runs single request-and-answer exchanges with the cloud server, each as a thread object.
 * Constructors gather settings and input beforehand, so Execute works without touching the
 * document; an answer counts only with ResultCode 0 and HttpStatus 200. Quotes and currencies go
 * further: their completion copies the thread object, waits on BookGate until the book is free,
 * then stores the answer as one action, exports it and sends DataChanged. Both hold the document
 * weakly, so an answer for a document that is gone is dropped. The other exchanges leave their
 * outcome in the thread object, or in a local file for a download, and change no document.
 */
#include "CloudThreads.h"

#include <QFile>
#include <QThread>

#include "AppSettings.h"
#include "BookGate.h"
#include "Document.h"
#include "accounts/Currencies.h"
#include "base/DayTime.h"
#include "kit/AtomicWrite.h"
#include "kit/TNotificationCenter.h"
#include "rows/Node.h"

namespace MoxelCloud {

namespace {

using json = nlohmann::json;

// A download the server is too busy for (the account reads other large copies) is asked again
// after the time it names, so many times at most, when that is no longer than this.
constexpr int kBusyTries = 5;
constexpr int kLongestBusyWaitMs = 30000;

// Every constructor here calls this, so the settings are read on the constructing thread, before
// Execute runs on a worker.
Config currentConfig() {
    return Config::read(AppSettings::GetIniFile());
}

QString platform() {
    return AppSettings::IsPortable() ? QStringLiteral("usb") : QStringLiteral("win");
}

// Reads a JSON number of whatever kind as 64 bits, and gives nothing for a string, a boolean or
// null. Callers use that to reject a malformed entry. Negative numbers wrap: -1 comes out as
// 18446744073709551615, and a caller wanting a signed value casts it back to -1.
std::optional<uint64_t> numberOf(const json& value) {
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    // Must come after the unsigned test: the library counts unsigned numbers as integers too, and
    // one above the int64_t maximum would not survive this branch.
    if (value.is_number_integer())
        return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_number_float()) {
        // Truncated toward zero; a value no 64-bit integer holds is a bad answer.
        const double number = value.get<double>();
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // along with the infinities. Without this check the cast below would be undefined for
        // values out of range.
        if (!(number > -9223372036854775808.0 - 1.0 && number < 9223372036854775808.0))
            return std::nullopt;
        // Goes through the signed type because casting a negative double straight to unsigned is
        // undefined. So 12.9 gives 12, and -1.5 gives -1, wrapped like any negative integer.
        return static_cast<uint64_t>(static_cast<int64_t>(number));
    }
    return std::nullopt;
}

// The elements of an array, the member values of an object, nothing for null, anything else
// once as itself.
std::vector<const json*> walk(const json& value) {
    // The pointers lead into `value`, which must outlive the returned vector; callers keep the
    // parsed document in a local for the whole loop.
    std::vector<const json*> items;
    if (value.is_array() || value.is_object()) {
        for (const json& item : value) items.push_back(&item);
    } else if (!value.is_null()) {
        items.push_back(&value);
    }
    return items;
}

// The header lines that name the account and one of its cloud files, in the order both file
// requests send them; `more` (lines of its own) goes before the content type.
QString fileHeaders(const QString& account, const QString& token, const QByteArray& escapedName,
                    const QString& databaseId, const QString& more) {
    // Each header goes on a line of its own without a trailing newline, so `more` has to begin
    // with one, as the download's history_id does. The name arrives escaped as bytes, and Latin-1
    // turns each byte into exactly one character.
    return QStringLiteral("account: ") + account + QStringLiteral("\ntoken: ") + token +
           QStringLiteral("\ndatabase: ") + QString::fromLatin1(escapedName) +
           QStringLiteral("\ndatabase_id: ") + databaseId + more +
           QStringLiteral("\nContent-Type: application/json");
}

// Null when the key is absent, and also when `object` is no JSON object, since find then returns
// end(). The pointer is valid only as long as `object` lives unchanged.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Runs from BookGate, possibly long after the answer came, so the document may be gone by now. A
// failed request also ends here, before an action is begun.
void storeQuotes(const TDownloadQuotesThread& thread) {
    const std::shared_ptr<TDocument> document = thread.Document.lock();
    if (!document || thread.ResultCode != 0 || thread.HttpStatus != 200)
        return;
    // An answer without quotes changes nothing: no empty rate entry for the day.
    if (!thread.Quotes.is_object() || thread.Quotes.empty())
        return;
    // The action is opened before the merge so that the rates and the time stamp below belong to
    // the same one.
    document->storage->beginAction(moxel::kActionEdit);
    // The time is stamped only when mergeJson reports true; otherwise the book keeps its earlier
    // lastQuotesTime.
    if (document->currencies->mergeJson(thread.Quotes, thread.Date))
        StampQuotesTime(*document);
    document->ExportSyncData();
    // Sent last, so that whoever redraws on it finds the new rates already in the document.
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

// Same order as storeQuotes, but the answer is handed over as unparsed text and no time is
// stamped.
void storeCurrencies(const TDownloadCurrenciesThread& thread) {
    const std::shared_ptr<TDocument> document = thread.Document.lock();
    if (!document || thread.ResultCode != 0 || thread.HttpStatus != 200)
        return;
    document->storage->beginAction(moxel::kActionEdit);
    document->currencies->importJson(thread.Response);
    document->ExportSyncData();
    TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
}

}  // namespace

// --- sign-in ---

TGetAccountThread::TGetAccountThread(const QString& key)
    : TCloudThread(currentConfig()), Key(key) {}

// Key changes its meaning here: it is sent as the sign-in key and replaced by the token from the
// answer. After a failed request it still holds the sign-in key, and Account is left as it was.
void TGetAccountThread::Execute() {
    const kit::HttpsAnswer answer =
        Post(config_.cloudHost, QStringLiteral("auth/account"),
             QStringLiteral("Content-Type: application/json\ntoken: ") + Key, "{}");
    if (ResultCode != 0 || HttpStatus != 200)
        return;
    const json body = json::parse(StreamToText(answer.body), nullptr, false);
    Account = QString::fromStdString(GetJsonString(body, "account", ""));
    Key = QString::fromStdString(GetJsonString(body, "token", ""));
}

bool StoreAccount(kit::IniFile& ini, const QString& account, const QString& token) {
    // Both go out as header values later: a value that would break a header line is refused.
    if (account.isEmpty() || !kit::Https::isHeaderSafe(account) || !kit::Https::isHeaderSafe(token))
        return false;
    // On disk before it counts as kept, also where settings are written behind.
    return ini.writeString(AppSettings::Keys::kMain, AppSettings::Keys::kSyncAccount, account) &&
           ini.writeString(AppSettings::Keys::kMain, AppSettings::Keys::kSyncToken, token) &&
           ini.flush();
}

// --- cloud files ---

std::vector<CloudFile> ParseFileList(const std::string& text) {
    std::vector<CloudFile> files;
    // Parsing without exceptions: broken text gives a discarded value, which walk returns once as
    // itself. It is no object, so the list comes back empty.
    const json listing = json::parse(text, nullptr, false);
    for (const json* item : walk(listing)) {
        if (!item->is_object())
            return files;
        // All three fields are needed. If the second of three files lacks its size, only the first
        // is returned, and the third is not looked at.
        const json* name = member(*item, "name");
        const json* id = member(*item, "database_id");
        const json* size = member(*item, "size");
        if (!name || !name->is_string() || !id || !id->is_string() || !size || !numberOf(*size))
            return files;
        CloudFile file{QString::fromStdString(name->get<std::string>()),
                       QString::fromStdString(id->get<std::string>()),
                       static_cast<int64_t>(*numberOf(*size)),
                       {}};
        // A file without a history, or with a null one, is still listed, with no versions.
        if (const json* history = member(*item, "history")) {
            for (const json* version : walk(*history)) {
                // Returning here also drops the file being read, since it joins the list only
                // after its whole history has been accepted.
                if (!version->is_object())
                    return files;
                const json* versionId = member(*version, "id");
                const json* date = member(*version, "date_ms");
                const json* versionSize = member(*version, "size");
                if (!versionId || !versionId->is_string() || !date || !numberOf(*date) ||
                    !versionSize || !numberOf(*versionSize))
                    return files;
                file.versions.push_back({QString::fromStdString(versionId->get<std::string>()),
                                         *numberOf(*date), *numberOf(*versionSize)});
            }
        }
        files.push_back(std::move(file));
    }
    return files;
}

TListFilesThread::TListFilesThread(const QString& account, const QString& token)
    : TCloudThread(currentConfig()), account_(account), token_(token) {}

void TListFilesThread::Execute() {
    // Cleared first, so that after a failed request no earlier list can pass for the current one.
    Files.clear();
    const QString headers = QStringLiteral("account: ") + account_ + QStringLiteral("\ntoken: ") +
                            token_ + QStringLiteral("\nContent-Type: application/json");
    const kit::HttpsAnswer answer =
        Post(config_.defaultSyncHost(), QStringLiteral("list-files"), headers, {});
    if (ResultCode == 0 && HttpStatus == 200)
        Files = ParseFileList(StreamToText(answer.body));
}

TDownloadFileThread::TDownloadFileThread(const QString& account, const QString& token,
                                         const QString& databaseName, const QString& databaseId,
                                         const QString& versionId, const QString& localPath)
    : TCloudThread(currentConfig()),
      LocalPath(localPath),
      account_(account),
      token_(token),
      databaseId_(databaseId),
      versionId_(versionId),
      databaseName_(EscapeText(databaseName)) {}

void TDownloadFileThread::Execute() {
    ResultCode = 0;
    HttpStatus = 0;
    const QString headers = fileHeaders(account_, token_, databaseName_, databaseId_,
                                        QStringLiteral("\nhistory_id: ") + versionId_);
    kit::HttpsAnswer answer =
        Post(config_.defaultSyncHost(), QStringLiteral("download"), headers, {});
    // The account reads other large copies just now: asked again when the server says.
    for (int tries = 1; tries < kBusyTries && ResultCode == 0 && HttpStatus == 429 &&
                        RetryAfterMs > 0 && RetryAfterMs <= kLongestBusyWaitMs;
         ++tries) {
        // Sleeping blocks only the thread that runs Execute. The first request counts as a try, so
        // four more can follow: at most 4 waits of 30000 ms, two minutes in all. A wait of 0 or
        // one above the limit ends the loop with status 429 still set.
        QThread::msleep(static_cast<unsigned long>(RetryAfterMs));
        answer = Post(config_.defaultSyncHost(), QStringLiteral("download"), headers, {});
    }
    // Checked before writing, so that the body of an error answer, a last 429 included, never
    // replaces the local file.
    if (ResultCode != 0 || HttpStatus != 200)
        return;
    // Whole or not at all: a failed write leaves the file that was there.
    if (!kit::writeFileAtomic(LocalPath, answer.body))
        ResultCode = kCannotWrite;
}

TDeleteFileThread::TDeleteFileThread(const QString& account, const QString& token,
                                     const QString& databaseName, const QString& databaseId)
    : TCloudThread(currentConfig()),
      account_(account),
      token_(token),
      databaseId_(databaseId),
      databaseName_(EscapeText(databaseName)) {}

// Sends the same headers as the download but no history_id, so it names the database and no single
// version. The outcome is left in ResultCode and HttpStatus.
void TDeleteFileThread::Execute() {
    ResultCode = 0;
    HttpStatus = 0;
    Post(config_.defaultSyncHost(), QStringLiteral("delete"),
         fileHeaders(account_, token_, databaseName_, databaseId_, QString()), {});
}

// --- quotes ---

TDownloadQuotesThread::TDownloadQuotesThread(const std::shared_ptr<TDocument>& document,
                                             int32_t date)
    : TCloudThread(currentConfig()), Document(document), Date(date) {
    // Noted when asking, so it is set even if the request later fails. StampQuotesTime copies it
    // into the book once quotes are stored.
    document->quotesAskedAt = moxel::DayTime::nowSeconds();
    const std::shared_ptr<moxel::Node> listed =
        document->currencies->sortedList(moxel::Currencies::Shown::kFavourites, 0);
    for (const auto& row : listed->children) {
        // A row whose currency is not found, or has no code, is left out of the request.
        const auto currency = document->currencies->findCurrency(row->id);
        if (currency && !currency->code.empty())
            CurrencyCodes.push_back(currency->code);
    }
    const kit::IniFile& ini = AppSettings::GetIniFile();
    language_ = AppSettings::GetLanguageName(ini);
    startDate_ = ini.readInt(AppSettings::Keys::kMain, AppSettings::Keys::kStartDate, 0);
}

void TDownloadQuotesThread::Execute() {
    // With fewer than two currencies nothing is sent. The exchange ends as a success, Quotes stays
    // null, and storeQuotes therefore leaves the book alone.
    if (CurrencyCodes.size() < 2) {
        HttpStatus = 200;
        return;
    }
    json request = json::object();
    request["password"] = config_.quotesPassword.toStdString();
    request["hardware_id"] = std::to_string(MachineId());
    // Turns the day number into milliseconds. The cast comes before the multiplication because the
    // product exceeds 32 bits: day 45000 gives 19431 * 86400000 = 1678838400000.
    request["first_launch"] = (static_cast<int64_t>(startDate_) - 25569) * 86400000;
    request["version"] = config_.https.version.toStdString();
    request["platform"] = platform().toStdString();
    request["build"] = 0;
    // The first two letters of the language name in lower case: "English" is sent as "en".
    request["language"] = language_.toLower().left(2).toStdString();
    request["currencies"] = CurrencyCodes;
    request["date"] = Date;
    RequestBody = request.dump();
    const kit::HttpsAnswer answer = Post(config_.cloudHost, QStringLiteral("quotes/download"),
                                         QStringLiteral("Content-Type: application/json"),
                                         QByteArray::fromStdString(RequestBody));
    if (ResultCode != 0 || HttpStatus != 200)
        return;
    Response = StreamToText(answer.body);
    const json body = json::parse(Response, nullptr, false);
    // Quotes stays null for such an answer, although HttpStatus is 200; storeQuotes checks for
    // that.
    if (!body.is_object())
        return;
    if (const json* invalid = member(body, "invalid"); invalid && invalid->is_array()) {
        for (const json& code : *invalid) {
            if (code.is_string())
                InvalidCodes << QString::fromStdString(code.get<std::string>());
        }
    }
    if (const json* quotes = member(body, "quotes"))
        Quotes = *quotes;
}

void OnQuotesTerminate(TDownloadQuotesThread& thread) {
    // Stored once the book is free: the answer may arrive while a worker writes the books. The
    // thread object goes with its completion, so what waits keeps a copy.
    auto answer = std::make_shared<TDownloadQuotesThread>(thread);
    // The copy holds the document only by weak pointer, so waiting for the gate does not keep a
    // closed document alive.
    BookGate::WhenFree(ApplicationContext(), [answer] { storeQuotes(*answer); });
}

// Edits a copy of the settings and saves it back. It begins no action itself, so the caller must
// have one open, as storeQuotes does.
bool StampQuotesTime(TDocument& document) {
    moxel::DBSettings settings = *document.settings->getDBSettings();
    settings.lastQuotesTime = static_cast<int32_t>(document.quotesAskedAt);
    return document.settings->saveDBSettings(settings);
}

// The thread object is built here, on the calling thread, because its constructor reads the
// document's currencies; only Execute goes to the worker.
void StartQuotes(const std::shared_ptr<TDocument>& document, int32_t date) {
    Start<TDownloadQuotesThread>(std::make_shared<TDownloadQuotesThread>(document, date),
                                 ApplicationContext(), OnQuotesTerminate, kit::Priority::Lowest);
}

// --- currencies ---

TDownloadCurrenciesThread::TDownloadCurrenciesThread(const std::shared_ptr<TDocument>& document)
    : TCloudThread(currentConfig()), Document(document) {}

// Response stays empty unless the answer is accepted; storeCurrencies tests the codes again before
// using it.
void TDownloadCurrenciesThread::Execute() {
    const kit::HttpsAnswer answer = Post(config_.cloudHost, QStringLiteral("quotes/list"),
                                         QStringLiteral("Content-Type: application/json"), {});
    if (ResultCode == 0 && HttpStatus == 200)
        Response = StreamToText(answer.body);
}

void OnCurrenciesTerminate(TDownloadCurrenciesThread& thread) {
    // As the quotes: once the book is free.
    auto answer = std::make_shared<TDownloadCurrenciesThread>(thread);
    BookGate::WhenFree(ApplicationContext(), [answer] { storeCurrencies(*answer); });
}

void StartCurrencies(const std::shared_ptr<TDocument>& document) {
    Start<TDownloadCurrenciesThread>(std::make_shared<TDownloadCurrenciesThread>(document),
                                     ApplicationContext(), OnCurrenciesTerminate,
                                     kit::Priority::Lowest);
}

// --- translation ---

TUploadTranslationThread::TUploadTranslationThread(int64_t id, const QString& language,
                                                   const QString& window,
                                                   std::map<uint32_t, std::string> translation)
    : TCloudThread(currentConfig()),
      Id(id),
      Language(language.toStdString()),
      Window(window.toStdString()),
      Translation(std::move(translation)) {}

void TUploadTranslationThread::Execute() {
    json pairs = json::array();
    // Pairs in an array keep the ids as numbers, where the keys of a JSON object would be strings:
    // {7: "Save", 9: "Open"} goes out as [[7,"Save"],[9,"Open"]], in ascending order of id.
    for (const auto& [textId, text] : Translation) pairs.push_back(json::array({textId, text}));
    json request = json::object();
    request["language"] = Language;
    request["window"] = Window;
    request["id"] = Id;
    request["translation"] = pairs;
    request["password"] = config_.translationPassword.toStdString();
    request["hardware_id"] = std::to_string(MachineId());
    // Texts that are no valid UTF-8 are replaced rather than refused: nothing waits for this.
    RequestBody = request.dump(-1, ' ', false, json::error_handler_t::replace);
    Post(config_.cloudHost, QStringLiteral("translation/update"),
         QStringLiteral("Content-Type: application/json"), QByteArray::fromStdString(RequestBody));
}

void StartTranslationUpload(int64_t id, const QString& language, const QString& window,
                            std::map<uint32_t, std::string> translation) {
    // No completion is passed, so nobody learns whether the upload succeeded.
    Start<TUploadTranslationThread>(
        std::make_shared<TUploadTranslationThread>(id, language, window, std::move(translation)),
        ApplicationContext(), {}, kit::Priority::Lowest);
}

// --- update text ---

TDownloadUpdateThread::TDownloadUpdateThread() : TCloudThread(currentConfig()) {
    // Upper case makes the search below independent of how the language name is written: "Russian"
    // and "russian" both select the regional host.
    const QString language = AppSettings::GetLanguageName(AppSettings::GetIniFile()).toUpper();
    Host = language.contains(u"RUSSIAN") ? config_.regionalWebHost : config_.webHost;
}

void TDownloadUpdateThread::Execute() {
    const kit::HttpsAnswer answer = Post(Host, QStringLiteral("downloads/update.txt"),
                                         QStringLiteral("Content-Type: application/html"), {});
    if (ResultCode == 0 && HttpStatus == 200)
        Response = StreamToText(answer.body);
}

}  // namespace MoxelCloud
