#pragma once

// The common frame of the cloud client: every exchange with the cloud service is one worker
// thread (a `MoxelCloud` class) whose constructor runs on the main thread and captures every
// input as texts and numbers, whose `Execute` makes one HTTPS POST on a worker, and whose
// completion runs on the main thread while the object that started it lives.
//
// Where the service is: section "Cloud" of the settings file names the hosts, the default
// synchronisation server, an extra CA certificate file for a server of one's own, the time-outs
// and the two service passwords of the quotes and translation requests, each with a built-in
// default. The cloud account and its token are kept in the settings file (mode 0600), never in a
// database.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "SyncPageStream.h"
#include "kit/Https.h"
#include "kit/IniFile.h"
#include "kit/Worker.h"

namespace MoxelCloud {

// Keys of section "Cloud".
namespace Keys {
inline constexpr QStringView kSection = u"Cloud";
inline constexpr QStringView kCloudHost = u"CloudHost";
inline constexpr QStringView kSyncServer = u"SyncServer";
inline constexpr QStringView kWebHost = u"WebHost";
inline constexpr QStringView kRegionalWebHost = u"RegionalWebHost";
inline constexpr QStringView kCaFile = u"CAFile";
inline constexpr QStringView kConnectTimeout = u"ConnectTimeoutMs";
inline constexpr QStringView kRequestTimeout = u"RequestTimeoutMs";
inline constexpr QStringView kLongPollTimeout = u"LongPollTimeoutMs";
inline constexpr QStringView kQuotesPassword = u"QuotesPassword";
inline constexpr QStringView kTranslationPassword = u"TranslationPassword";
// In the section of a database (its stamp in decimal).
inline constexpr QStringView kSyncTimeStamp = u"syncTimeStamp";
// The "timestamp" the full copy waiting in the upload folder holds every part up to.
inline constexpr QStringView kMainTimeStamp = u"mainTimeStamp";
inline constexpr QStringView kServerConfirmed = u"syncServer";   // the server this computer allows
inline constexpr QStringView kServerAccount = u"syncAccount";    // its account
inline constexpr QStringView kServerPassword = u"syncPassword";  // and password
}  // namespace Keys

inline constexpr char kDefaultCloudHost[] = "cloud.moxel.finance";
inline constexpr char kDefaultWebHost[] = "moxel.finance";
inline constexpr char kDefaultRegionalWebHost[] = "ru.moxel.finance";
inline constexpr char kDefaultQuotesPassword[] = "Qv7Lm2Xp9Rt4Wn8Zk3Hb6Jd5Fs1";
inline constexpr char kDefaultTranslationPassword[] = "Tz4Nq8Wc2Pm6Yr9Lx3Kv7Bg5Hd";

// What every thread reads of the settings, captured on the main thread.
struct Config {
    QString cloudHost, syncServer, webHost, regionalWebHost;
    QString quotesPassword, translationPassword;
    kit::HttpsOptions https;
    int longPollTimeoutMs = 90000;

    static Config read(const kit::IniFile& ini);
    // The host (with port) of the default synchronisation server.
    QString defaultSyncHost() const;
};

// A stable number of this machine (from /etc/machine-id), the same on every run.
uint32_t MachineId();

// Each UTF-16 unit as "\u" and four lower-case hex digits.
QByteArray EscapeText(const QString& text);
// The bytes as UTF-8 text; a NUL ends the text of its 1024-byte chunk.
std::string StreamToText(const QByteArray& bytes);
// The string member `key` of an object, else `def`.
std::string GetJsonString(const nlohmann::json& value, const char* key, const std::string& def);
// The user's text for a status other than 200.
QString StatusMessage(uint32_t status);
// Why no exchange with the host took place, in words: "Can't establish connection.", the cause
// naming the host, then "Error" and the code unsigned for support, separated by empty lines.
QString ConnectionError(int32_t resultCode, const QString& host);

// The frame every thread shares.
class TCloudThread {
  public:
    virtual ~TCloudThread() = default;
    virtual void Execute() = 0;

    int32_t ResultCode = 0;
    uint32_t HttpStatus = 0;
    // How long the server asked to wait before asking again ("Retry-After" in seconds, as with
    // 429 or 503), at most an hour; 0 when it named no time.
    int RetryAfterMs = 0;
    QString Host;  // of the last exchange tried, with its port when one was given

  protected:
    explicit TCloudThread(Config config) : config_(std::move(config)) {}
    // One POST; ResultCode, HttpStatus and RetryAfterMs take its outcome.
    // With a sink, the body of an answer of status 200 goes to it as it arrives.
    kit::HttpsAnswer Post(const QString& host, const QString& path, const QString& headers,
                          const QByteArray& body,
                          kit::TimestampHeader wantTimestamp = kit::TimestampHeader::kIgnored,
                          int timeoutMs = 0, const kit::BodySink& sink = {},
                          const kit::AnswerStart& start = {});
    // The synchronisation request ({"files", "timestamp"}) and its answer, page by page while the
    // server says there is more ("more: 1"): each further page is asked from the "timestamp" the
    // last one ended at, at once (no long poll) and without the full copy. A file larger than a
    // page comes in pieces (a server that sends them is asked with "pieces: 1" among `headers`),
    // each asked for with the request of the page it began in and where the last piece ended.
    // Each page is read as it arrives (see SyncPageStream): a full copy to a temporary file beside
    // `mainPath`, the parts into buffers of their own. A page that ends on a whole record is
    // handed to `takePage` with the stream (which holds the parts that came whole and places the
    // copy), so that a large book is never held whole; the answer returned is that of the last
    // page that left no file half come, its timestamp the one the next synchronisation goes on
    // from. A first page that is not whole, or pieces of a file that never comes whole, are a
    // connection cut (kConnectionAborted); a further page that fails or is not whole ends it
    // with the pages before it. `takePage` returning false ends it too; a server that answers in
    // one piece is asked once.
    using PageTaker = std::function<bool(const kit::HttpsAnswer& page, SyncPageStream& stream)>;
    kit::HttpsAnswer PostSync(const QString& host, const QString& path, const QString& headers,
                              const nlohmann::json& files, const QString& timestamp, int timeoutMs,
                              const QString& mainPath, const PageTaker& takePage);

    Config config_;
};

// Runs `thread` on a worker; `done` runs on the main thread afterwards, only while `context`
// lives. Every thread object is held by the run alone: it is freed after its completion.
template <class T>
void Start(std::shared_ptr<T> thread, QObject* context, std::function<void(T&)> done,
           kit::Priority priority = kit::Priority::Normal) {
    kit::Worker::start<std::shared_ptr<T>>(
        context,
        [thread](const kit::StopToken&) {
            thread->Execute();
            return thread;
        },
        [thread, done = std::move(done)](std::shared_ptr<T>&&) {
            // A worker that threw still completes, with the fields as they stand.
            if (done)
                done(*thread);
        },
        priority);
}

// The object the threads with their own completion are bound to: it lives as long as the
// application.
QObject* ApplicationContext();

}  // namespace MoxelCloud
