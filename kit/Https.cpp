/*
 * Sends one HTTPS POST with libcurl and returns its outcome as an HttpsAnswer. post() first
 * refuses a host, path, version or header line with characters that could change the request, then
 * runs a fresh curl handle and blocks until it ends. Meanwhile onHeader and onBody fill a Received
 * on post()'s stack: headers first, then the body, which goes to the caller's sink, if there is
 * one, for status 200 and into memory otherwise. Only a transfer that curl finished is moved into
 * the answer; a failed one returns just its result code.
 */
#include "Https.h"

#include <curl/curl.h>

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <mutex>

namespace kit {

namespace {

// Beyond this an answer is refused rather than held in memory.
constexpr curl_off_t kLargestAnswer = curl_off_t{1} << 30;

// What the two callbacks gather during one transfer. The pointers are borrowed from post(), which
// outlasts the transfer, so a Received must not be kept beyond it.
struct Received {
    QByteArray body;
    std::optional<QString> timestamp;
    QHash<QByteArray, QByteArray> headers;
    bool wantTimestamp = false;
    CURL* curl = nullptr;
    const BodySink* sink = nullptr;
    const AnswerStart* start = nullptr;
    // Whether this answer's body goes to the sink; decided at its first bytes.
    std::optional<bool> sinking;
};

// curl takes any return value other than the length it passed as an error and stops the transfer.
// A `start` or sink that says no therefore ends in a write error, which resultOf() turns into
// kInternalError. The status is looked up once per answer: an error page, say a 500, is gathered
// in `body` and never reaches the sink.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    const size_t length = size * count;
    if (received->sink && !received->sinking) {
        long status = 0;
        curl_easy_getinfo(received->curl, CURLINFO_RESPONSE_CODE, &status);
        received->sinking = status == 200;
        if (status == 200 && received->start && !(*received->start)(received->headers))
            return 0;
    }
    if (received->sinking.value_or(false))
        return (*received->sink)(data, length) ? length : 0;
    received->body.append(data, static_cast<qsizetype>(length));
    return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    const size_t length = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(length)).trimmed();
    // A new status line (after an interim answer) starts a new set of headers.
    if (line.startsWith("HTTP/")) {
        // curl passes the headers of a "100 Continue" through here too. Without the reset they
        // would mix with those of the final answer.
        received->timestamp.reset();
        received->headers.clear();
        received->sinking.reset();
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    // Skips the blank line that ends the headers, and any line without a name.
    if (colon <= 0)
        return length;
    // Names are stored in lower case, so look them up that way; when a name repeats, the later
    // value replaces the earlier one.
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    received->headers.insert(name, value);
    // A timestamp is a few dozen bytes: a value of 1,024 bytes or more counts as absent.
    if (received->wantTimestamp && name == "timestamp" && value.size() < 1024)
        received->timestamp = QString::fromLatin1(value);
    return length;
}

// Folds curl's many codes into the few results callers tell apart. CURLE_FILESIZE_EXCEEDED, the
// answer to kLargestAnswer, counts as an aborted connection. Codes not listed, a write error from
// onBody among them, become kInternalError.
int32_t resultOf(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return HttpsResult::kOk;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpsResult::kTimeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpsResult::kNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return HttpsResult::kCannotConnect;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return HttpsResult::kSecureFailure;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HttpsResult::kInvalidRequest;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HttpsResult::kConnectionAborted;
        default:
            return HttpsResult::kInternalError;
    }
}

// The host is pasted into the URL, so only a name or a bracketed IPv6 address with an optional
// port may pass: "example.com:8443" and "[::1]:8443" match, while "/" or "@" would shift where the
// host ends.
bool isHostSafe(const QString& host) {
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])"
                       "(:[0-9]{1,5})?$"));
    return pattern.match(host).hasMatch();
}

// A "#" would start a fragment, which is not sent to the server, so the request would lose its
// tail. A "?" is let through, so a path may carry a query.
bool isPathSafe(const QString& path) {
    for (const QChar c : path) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == u'#' || c == u'\\')
            return false;
    }
    return true;
}

struct CurlSlist {
    curl_slist* list = nullptr;
    ~CurlSlist() { curl_slist_free_all(list); }
    bool add(const QByteArray& line) {
        // On failure curl_slist_append returns null and leaves the old list as it was, so `list`
        // is replaced only on success and the destructor still frees the lines already added.
        curl_slist* next = curl_slist_append(list, line.constData());
        if (!next)
            return false;
        list = next;
        return true;
    }
};

}  // namespace

// A line break inside a value would start a header line of its own. Tab is the one control
// character below 0x20 that passes.
bool Https::isHeaderSafe(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || u == 0x7F || u == 0x2028 || u == 0x2029 || u == 0x85)
            return false;
    }
    return true;
}

QString Https::userAgent(const QString& version) {
    return QStringLiteral("Moxel Finance Pro/") + version + QStringLiteral(" (Linux)");
}

Https::HostPath Https::splitUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().compare(u"https", Qt::CaseInsensitive) != 0 ||
        parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return {};
    QString host = parsed.host(QUrl::FullyEncoded);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    if (parsed.port() != -1)
        host += u':' + QString::number(parsed.port());
    QString path = parsed.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    return {host, path};
}

HttpsAnswer Https::post(const QString& host, const QString& path, const QString& headers,
                        const QByteArray& body, TimestampHeader wantTimestamp,
                        const HttpsOptions& options) {
    return post(host, path, headers, body, wantTimestamp, options, BodySink());
}

HttpsAnswer Https::post(const QString& host, const QString& path, const QString& headers,
                        const QByteArray& body, TimestampHeader wantTimestamp,
                        const HttpsOptions& options, const BodySink& sink,
                        const AnswerStart& start) {
    // curl's global setup must be complete before any handle is made; call_once makes simultaneous
    // first calls wait for it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpsAnswer answer;
    const QStringList lines = headers.isEmpty() ? QStringList() : headers.split(u'\n');
    if (!isHostSafe(host) || !isPathSafe(path) || !isHeaderSafe(options.version)) {
        answer.result = HttpsResult::kInvalidRequest;
        return answer;
    }
    // One bad line refuses the whole request before anything is sent. The lines are separated by
    // "\n" alone: a "\r" is refused as a control character, and a trailing "\n" yields an empty
    // last line, which has no colon and is refused too.
    for (const QString& line : lines) {
        if (!isHeaderSafe(line) || line.indexOf(u':') <= 0) {
            answer.result = HttpsResult::kInvalidRequest;
            return answer;
        }
    }

    CURL* curl = curl_easy_init();
    if (!curl)
        return answer;
    const QByteArray url =
        (QStringLiteral("https://") + host + (path.startsWith(u'/') ? path : u'/' + path)).toUtf8();
    CurlSlist list;
    // Leave to send is asked only where it was wanted: elsewhere it costs a round trip.
    const bool askLeave = options.expectContinue && !body.isEmpty();
    // "Expect:" without a value removes the header that curl might otherwise add by itself for a
    // larger body.
    bool listed = list.add("Accept: */*") && list.add("Keep-Alive: 120") &&
                  list.add("Connection: keep-alive") &&
                  list.add(askLeave ? "Expect: 100-continue" : "Expect:");
    for (const QString& line : lines) listed = listed && list.add(line.toUtf8());
    const QByteArray agent = userAgent(options.version).toUtf8();
    const QByteArray caFile = options.caFile.toUtf8();
    Received received;
    received.wantTimestamp = wantTimestamp == TimestampHeader::kWanted;
    received.curl = curl;
    received.sink = sink ? &sink : nullptr;
    received.start = sink && start ? &start : nullptr;
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Keeps curl from using signals for its timeouts, which would be unsound in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        // Beside the system's store, not instead of it: a server of one's own is trusted
        // without losing the public authorities.
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps only the pointer, so `body` must stay unchanged until the transfer ends. The
    // explicit size lets it contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &received);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, kLargestAnswer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

    // If a header line could not be added, nothing is sent: a request lacking one must not go out.
    const CURLcode code = listed ? curl_easy_perform(curl) : CURLE_OUT_OF_MEMORY;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);

    answer.result = resultOf(code);
    // A cut or failed answer is a failure: nothing of it may be taken for the whole.
    if (answer.result != HttpsResult::kOk)
        return answer;
    // kOk says only that the transfer finished: a 404 arrives here as well, and so does a
    // redirect, since curl is not told to follow one. Callers must check the status.
    answer.status = static_cast<uint32_t>(status);
    answer.body = std::move(received.body);
    answer.timestamp = std::move(received.timestamp);
    answer.headers = std::move(received.headers);
    return answer;
}

}  // namespace kit
