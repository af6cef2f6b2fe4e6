/*
 * Sends the program's HTTPS requests and turns their outcome into values and messages.
 * Config::read gathers hosts, passwords and time limits from the settings file; Post makes one
 * exchange with them and records its outcome in the object's members, and PostSync builds a
 * synchronisation of many pages on Post. Since each Post overwrites those members, they must be
 * read before the next request on the same object. StatusMessage and ConnectionError word an HTTP
 * status and a failed connection for the user.
 */
#include "CloudClient.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

#include "AppSettings.h"
#include "Localization.h"
#include "base/Checksums.h"
#include "format/SyncRecords.h"
#include "kit/RegularFile.h"
#include "store/Settings.h"

namespace MoxelCloud {

namespace {

QString readHost(const kit::IniFile& ini, QStringView key, const char* def) {
    return ini.readString(Keys::kSection, key, QString::fromLatin1(def)).trimmed();
}

// A synchronisation's pages, and their bytes together, beyond which it stops and leaves the rest
// to the next one.
constexpr int kMostSyncPages = 10000;
// 1 GiB. The sum is compared between pages, so the last page taken may carry it past this limit.
constexpr uint64_t kMostSyncBytes = uint64_t{1} << 30;
constexpr int kLongestRetryAfterMs = 3600 * 1000;

// "Retry-After" as seconds; its other form, a date, is taken as no time named.
int retryAfterMs(const QByteArray& value) {
    // A missing header, a date or a number too large for 64 bits fails to convert and gives 0. The
    // sign is tested apart because toLongLong accepts "+5".
    bool ok = false;
    const qlonglong seconds = value.toLongLong(&ok);
    if (!ok || seconds <= 0 || value.startsWith('+'))
        return 0;
    // Capped in seconds before multiplying, so the product fits an int: "120" gives 120000, and
    // "7200" is cut to 3600 and gives 3600000.
    return static_cast<int>(std::min<qlonglong>(seconds, kLongestRetryAfterMs / 1000) * 1000);
}

}  // namespace

Config Config::read(const kit::IniFile& ini) {
    Config config;
    config.cloudHost = readHost(ini, Keys::kCloudHost, kDefaultCloudHost);
    config.syncServer = readHost(ini, Keys::kSyncServer, moxel::Settings::kBuiltInSyncServer);
    config.webHost = readHost(ini, Keys::kWebHost, kDefaultWebHost);
    config.regionalWebHost = readHost(ini, Keys::kRegionalWebHost, kDefaultRegionalWebHost);
    config.quotesPassword = ini.readString(Keys::kSection, Keys::kQuotesPassword,
                                           QString::fromLatin1(kDefaultQuotesPassword));
    config.translationPassword = ini.readString(Keys::kSection, Keys::kTranslationPassword,
                                                QString::fromLatin1(kDefaultTranslationPassword));
    config.https.caFile = ini.readString(Keys::kSection, Keys::kCaFile, QString());
    // The floor of 100 ms keeps a zero or negative setting from becoming the limit itself.
    config.https.connectTimeoutMs =
        std::max(100, ini.readInt(Keys::kSection, Keys::kConnectTimeout, 15000));
    config.https.totalTimeoutMs =
        std::max(100, ini.readInt(Keys::kSection, Keys::kRequestTimeout, 60000));
    config.longPollTimeoutMs =
        std::max(100, ini.readInt(Keys::kSection, Keys::kLongPollTimeout, 90000));
    config.https.version = AppSettings::GetVersion();
    return config;
}

// The setting may be a whole address; this takes the host part alone.
QString Config::defaultSyncHost() const {
    return kit::Https::splitUrl(syncServer).host;
}

// Worked out once per process, also when it fails: 0 then stands for "no id found" until the
// process ends. The value is the low 32 bits of the text's CRC-64.
uint32_t MachineId() {
    static const uint32_t id = [] {
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QByteArray text;
            // A machine id is 32 hexadecimal digits; anything much longer is no machine id.
            if (kit::readRegularFile(QString::fromLatin1(path), 4096, text) == kit::FileRead::Ok) {
                // Without the trim, the newline that ends the file would change the checksum. A
                // file left empty by it sends the loop on to the second path.
                text = text.trimmed();
                if (!text.isEmpty())
                    return static_cast<uint32_t>(moxel::crc64(
                        std::string_view(text.constData(), static_cast<size_t>(text.size()))));
            }
        }
        return uint32_t{0};
    }();
    return id;
}

QByteArray EscapeText(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 6);
    for (const QChar c : text) {
        out += "\\u";
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    return out;
}

// Reads the bytes as blocks of 1024 and ends each block at its first zero byte. With 2048 bytes
// and a zero at offset 10, the result is the first 10 bytes followed by the second block up to its
// own first zero, if it has one.
std::string StreamToText(const QByteArray& bytes) {
    std::string text;
    for (qsizetype at = 0; at < bytes.size(); at += 1024) {
        const QByteArray chunk = bytes.mid(at, 1024);
        const qsizetype end = chunk.indexOf('\0');
        text.append(chunk.constData(), static_cast<size_t>(end < 0 ? chunk.size() : end));
    }
    return text;
}

std::string GetJsonString(const nlohmann::json& value, const char* key, const std::string& def) {
    if (!value.is_object())
        return def;
    const auto found = value.find(key);
    // The type is tested first because get throws on a value that is no string; a number or null
    // under the key gives the default.
    return found != value.end() && found->is_string() ? found->get<std::string>() : def;
}

// The message for 409 ends in a colon and leaves out the status number, unlike the others.
QString StatusMessage(uint32_t status) {
    const QString line =
        Localization::TranslateId(9018, QStringLiteral("Error")) + u' ' + QString::number(status);
    switch (status) {
        case 401:
            return Localization::TranslateId(1058, QStringLiteral("Invalid password!")) +
                   QStringLiteral("\n\n") + line;
        case 404:
            return Localization::TranslateId(1204, QStringLiteral("Connection failed")) +
                   QStringLiteral("\n\n") + line;
        case 409:
            return Localization::TranslateId(619, QStringLiteral("File name mismatch! Must be:"));
        default:
            return Localization::TranslateId(
                       9023, QStringLiteral("Unknown server response, please try again later")) +
                   QStringLiteral("\n\n") + line;
    }
}

// Translations must keep the %1, which is where the host goes. The code is shown unsigned, so a
// result of -1 would read 4294967295.
QString ConnectionError(int32_t resultCode, const QString& host) {
    const auto text = [](uint32_t id, const char* english) {
        return Localization::TranslateId(id, QString::fromUtf8(english));
    };
    QString cause;
    switch (resultCode) {
        case kit::HttpsResult::kNameNotResolved:
            cause = text(67010, "%1 cannot be found: this computer has no connection to the "
                                "internet, or the name is wrong.");
            break;
        case kit::HttpsResult::kCannotConnect:
            cause = text(67011, "%1 does not answer: this computer has no connection to it, or "
                                "the service is down.");
            break;
        case kit::HttpsResult::kTimeout:
            cause = text(67012, "%1 did not answer in time.");
            break;
        case kit::HttpsResult::kConnectionAborted:
            cause = text(67013, "The connection to %1 was cut before its answer came whole.");
            break;
        case kit::HttpsResult::kSecureFailure:
            cause = text(67014, "%1 was refused: its certificate does not show that it is that "
                                "host.");
            break;
        default:
            cause = text(67015, "No exchange with %1 took place.");
            break;
    }
    return text(27003, "Can't establish connection.") + QStringLiteral("\n\n") +
           cause.arg(host) + QStringLiteral("\n\n") + text(9018, "Error") + u' ' +
           QString::number(static_cast<uint32_t>(resultCode));
}

kit::HttpsAnswer TCloudThread::Post(const QString& host, const QString& path,
                                    const QString& headers, const QByteArray& body,
                                    kit::TimestampHeader wantTimestamp, int timeoutMs,
                                    const kit::BodySink& sink, const kit::AnswerStart& start) {
    // A copy, so that a time limit given for one call does not stay in the configuration. Zero or
    // less keeps the configured limit.
    kit::HttpsOptions options = config_.https;
    if (timeoutMs > 0)
        options.totalTimeoutMs = timeoutMs;
    kit::HttpsAnswer answer =
        kit::Https::post(host, path, headers, body, wantTimestamp, options, sink, start);
    Host = host;
    ResultCode = answer.result;
    HttpStatus = answer.status;
    RetryAfterMs = retryAfterMs(answer.headers.value("retry-after"));
    return answer;
}

// Asks for page after page until the server has no more, a limit is reached or a page fails. A
// failure on the first page is returned as it is; a later one ends the loop and keeps what came
// before. The answer returned is that of the last page taken that left no file unfinished, so its
// timestamp never runs ahead of a half-received file.
kit::HttpsAnswer TCloudThread::PostSync(const QString& host, const QString& path,
                                        const QString& headers, const nlohmann::json& files,
                                        const QString& timestamp, int timeoutMs,
                                        const QString& mainPath, const PageTaker& takePage) {
    const auto bodyFrom = [&files](const QString& since) {
        nlohmann::json body = nlohmann::json::object();
        body["files"] = files;
        body["timestamp"] = since.toStdString();
        return QByteArray::fromStdString(body.dump());
    };
    // Every page read through the one stream, which puts the pieces of a large file together.
    SyncPageStream stream(mainPath);
    const auto ask = [&](const QString& lines, const QString& since, int ms) {
        stream.newPage();
        return Post(host, path, lines, bodyFrom(since), kit::TimestampHeader::kWanted, ms,
                    [&stream](const char* data, size_t size) { return stream.take(data, size); },
                    [&stream](const QHash<QByteArray, QByteArray>& answer) {
                        return stream.begin(answer);
                    });
    };
    // Further pages are asked at once and without the full copy; the piece of a file goes on
    // with the request of the page it began in, without waiting.
    QStringList further, again;
    // From "longpoll: 1", "include_archive: 1" and "x: 2", again keeps the last two and further
    // keeps just "x: 2".
    for (const QString& line : headers.split(u'\n')) {
        if (!line.startsWith(u"longpoll:")) {
            again << line;
            if (!line.startsWith(u"include_archive:"))
                further << line;
        }
    }
    kit::HttpsAnswer answer = ask(headers, timestamp, timeoutMs);
    if (ResultCode != 0 || HttpStatus != 200)
        return answer;
    if (!stream.whole()) {
        // Not read whole: nothing of it is taken, as for a connection that broke.
        ResultCode = kit::HttpsResult::kConnectionAborted;
        return answer;
    }
    if (!takePage(answer, stream))
        return answer;
    // The last page that left no file half come: what the synchronisation reached.
    std::optional<kit::HttpsAnswer> reached;
    if (!stream.assembling())
        reached = answer;
    // Until a new page is asked for, these describe the first request, so a file cut off in the
    // first page goes on with the original timestamp.
    QString pageLines = again.join(u'\n'), pageSince = timestamp;
    uint64_t taken = stream.bytes();
    // Counting starts at 1 because the first page is already taken, so at most 10000 pages are
    // read in all.
    for (int page = 1; page < kMostSyncPages && taken < kMostSyncBytes; ++page) {
        const bool piece = stream.assembling();
        // An unfinished file is continued whatever "more" says. Otherwise the server must announce
        // more and name the timestamp to go on from.
        if (!piece && (answer.headers.value("more") != "1" || !answer.timestamp))
            break;
        // For a piece, lines and timestamp stay those of the page the file began in. A file spread
        // over three pages repeats the same request, with a fresh resume value each time.
        if (!piece) {
            pageLines = further.join(u'\n');
            pageSince = *answer.timestamp;
        }
        const QString lines =
            piece ? pageLines + QStringLiteral("\npiece: ") + stream.resume() : pageLines;
        kit::HttpsAnswer next = ask(lines, pageSince, 0);
        // A page must also make progress: one with no bytes and an unchanged timestamp would lead
        // to the same request again, up to the page limit.
        const bool goesOn = next.result == 0 && next.status == 200 && next.timestamp &&
                            stream.whole() &&
                            (stream.bytes() > 0 || *next.timestamp != pageSince);
        // What came before stands.
        ResultCode = 0;
        // Post has just stored this page's outcome in the members; a failure here must not make
        // the pages already taken look failed.
        HttpStatus = 200;
        if (!goesOn || !takePage(next, stream))
            break;
        taken += stream.bytes();
        answer = std::move(next);
        if (!stream.assembling())
            reached = answer;
    }
    if (!reached) {
        // Only pieces of a file that never came whole: as a connection that broke.
        ResultCode = kit::HttpsResult::kConnectionAborted;
        return answer;
    }
    // May be older than the last page read: if page 3 ends whole, page 4 breaks off inside a file
    // and page 5 fails, the answer of page 3 is returned.
    return *reached;
}

// Null while no application object exists, so callers need one before using it as a context.
QObject* ApplicationContext() {
    return QCoreApplication::instance();
}

}  // namespace MoxelCloud
