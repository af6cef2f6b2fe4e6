#pragma once

// One HTTPS POST, synchronous, on the calling worker thread (never the main thread): fixed
// header lines, the caller's header block and body out; status, body and the "timestamp"
// response header back. Each call has its own connection; nothing is shared between calls.
// Certificate and host name are always verified; an extra CA file may be trusted beside the
// system's (a server of one's own). A connect and a total time-out bound every call.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace kit {

struct HttpsOptions {
    QString caFile;  // extra trusted CA certificates (PEM); empty: the system's only
    int connectTimeoutMs = 15000;
    int totalTimeoutMs = 60000;
    QString version;  // the program version of the user agent
    // Asks the server's leave before a body is sent ("Expect: 100-continue"), so that one that
    // refuses it says so before it comes.
    bool expectContinue = false;
};

// Result codes: 0 a completed exchange (any status), else why not. The numbers follow the
// internet library the protocol was first spoken with, so that 12002 stays the time-out.
namespace HttpsResult {
constexpr int32_t kOk = 0;
constexpr int32_t kTimeout = 12002;
constexpr int32_t kInternalError = 12004;
constexpr int32_t kNameNotResolved = 12007;
constexpr int32_t kInvalidRequest = 12009;  // a header or address we refuse to send
constexpr int32_t kCannotConnect = 12029;
constexpr int32_t kConnectionAborted = 12030;  // dropped or cut before the whole answer came
constexpr int32_t kSecureFailure = 12175;      // certificate or TLS handshake refused
}  // namespace HttpsResult

struct HttpsAnswer {
    int32_t result = HttpsResult::kInternalError;
    uint32_t status = 0;  // 0 when no answer came
    QByteArray body;
    std::optional<QString> timestamp;  // the "timestamp" response header, when present and asked
    // Every header of the final answer, by its name in lower case (the last of a repeated one).
    QHash<QByteArray, QByteArray> headers;
};

// Whether a request reads the answer's "timestamp" header.
enum class TimestampHeader { kIgnored, kWanted };

// Takes the body of an answer of status 200 as it arrives, instead of the answer holding it;
// false stops the exchange (kInternalError).
using BodySink = std::function<bool(const char* data, size_t size)>;
// Told the headers of an answer of status 200 (by their names in lower case) before its body
// goes to the sink; false stops the exchange (kInternalError).
using AnswerStart = std::function<bool(const QHash<QByteArray, QByteArray>& headers)>;

class Https {
  public:
    // host: a host name, optionally with ":port" (kept); path: relative or absolute, sent as
    // "/"+path for a relative one. headers: "key: value" lines joined by LF, may be empty.
    // A header value (or key) holding CR, LF or another control character, or a host that is
    // no plain host name, is refused with kInvalidRequest and nothing is sent.
    static HttpsAnswer post(const QString& host, const QString& path, const QString& headers,
                            const QByteArray& body, TimestampHeader wantTimestamp,
                            const HttpsOptions& options);
    // The same; the body of an answer of status 200 goes to `sink` as it arrives (the answer's
    // body stays empty), that of any other status into the answer.
    static HttpsAnswer post(const QString& host, const QString& path, const QString& headers,
                            const QByteArray& body, TimestampHeader wantTimestamp,
                            const HttpsOptions& options, const BodySink& sink,
                            const AnswerStart& start = {});

    // The host (with its port) and path of an https URL; a URL without a path gives "/"; a text
    // that is no https URL gives two empty texts.
    struct HostPath {
        QString host, path;
    };
    static HostPath splitUrl(const QString& url);

    // False for text holding CR, LF, NUL or another control character (tab allowed).
    static bool isHeaderSafe(QStringView text);
    // The user agent: "Moxel Finance Pro/" version " (Linux)".
    static QString userAgent(const QString& version);
};

}  // namespace kit
