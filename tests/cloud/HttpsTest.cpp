// The HTTPS transport against the sync server: verification, time-outs, cut answers, refused
// headers, and the text helpers of the cloud frame.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CloudClient.h"
#include "SyncServerProcess.h"
#include "kit/Https.h"

namespace {

using kit::Https;
namespace Result = kit::HttpsResult;

// Googletest builds a new fixture for each test, so each one starts with its own server process.
// Accounts added and faults ordered in one test are unknown to the next, and the tests can run in
// any order.
class HttpsTest : public testing::Test {
  protected:
    // Uses the server's own host and options, which carry the CA file the certificate is verified
    // against. Tests that need a different host, CA file or time limit call Https::post directly.
    // The time stamp is ignored unless a test asks for it.
    kit::HttpsAnswer post(const QString& path, const QString& headers = {},
                          const QByteArray& body = {},
                          kit::TimestampHeader timestamp = kit::TimestampHeader::kIgnored) {
        return Https::post(server.host(), path, headers, body, timestamp, server.options());
    }
    // A request that meets the faults ordered for the test.
    QString faulted() const { return "account: " + server.faultAccount(); }
    SyncServerProcess server;
};

TEST_F(HttpsTest, AnswersOverVerifiedTls) {
    const kit::HttpsAnswer answer = post("quotes/list", "Content-Type: application/json");
    ASSERT_EQ(answer.result, Result::kOk);
    EXPECT_EQ(answer.status, 200u);
    // Parsing with exceptions off turns a malformed body into a value that is not an object, so
    // the next check fails the test instead of an exception ending it.
    const auto list = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
    ASSERT_TRUE(list.is_object());
    EXPECT_GT(list["currencies"].size(), 100u);
}

TEST_F(HttpsTest, CertificateThatDoesNotVerifyIsRefused) {
    kit::HttpsOptions options = server.options();
    // Only the CA file differs from the options that work in the other tests, so the refusal can
    // come from nothing but verification. Status 0 and an empty body show that no answer is handed
    // on from a host that was not verified.
    for (const QString& ca : {QString(), server.otherCaFile()}) {
        options.caFile = ca;
        const kit::HttpsAnswer answer = Https::post(server.host(), "quotes/list", {}, {},
                                                    kit::TimestampHeader::kIgnored, options);
        EXPECT_EQ(answer.result, Result::kSecureFailure) << ca.toStdString();
        EXPECT_EQ(answer.status, 0u);
        EXPECT_TRUE(answer.body.isEmpty());
    }
}

TEST_F(HttpsTest, HeaderInjectionIsRefusedBeforeSending) {
    // LF alone separates header lines, so in the first case it is the CR that gets the text
    // refused: what follows it would be a well-formed line. A lone CR, a control character, the
    // Unicode line separator and a line without a colon are refused as well.
    for (const QString& headers :
         {QStringLiteral("account: a\r\nX-Evil: 1"), QStringLiteral("account: a\rb"),
          QStringLiteral("token: t\x01"), QStringLiteral("token: t") + QChar(0x2028),
          QStringLiteral("no colon here")}) {
        EXPECT_EQ(post("quotes/list", headers).result, Result::kInvalidRequest);
    }
    // A slash in the host would run on into the path, and a space in the path would end the
    // request target early, so both are refused like bad headers.
    EXPECT_EQ(
        Https::post("host/evil", "x", {}, {}, kit::TimestampHeader::kIgnored, server.options())
            .result,
        Result::kInvalidRequest);
    EXPECT_EQ(post("path with space").result, Result::kInvalidRequest);
    // Two lines joined by LF are two header lines, as the protocol sends them.
    EXPECT_EQ(post("quotes/list", "Content-Type: application/json\nx-extra: 1").result,
              Result::kOk);
}

// The result tells how the transport fared and the status what the server said. A caller must
// check both, since a 404 still comes with kOk and its body.
TEST_F(HttpsTest, ErrorStatusIsACompletedExchange) {
    server.fault("/quotes/list", "status", 404);
    const kit::HttpsAnswer answer = post("quotes/list", faulted());
    EXPECT_EQ(answer.result, Result::kOk);
    EXPECT_EQ(answer.status, 404u);
    EXPECT_EQ(answer.body, "scripted fault");
}

TEST_F(HttpsTest, CutOrDroppedAnswerIsAFailure) {
    for (const QString& mode : {QStringLiteral("cut"), QStringLiteral("drop")}) {
        // Ordered anew on each pass, because a fault is spent by one request. Either way the
        // caller gets status 0 and no body, so part of an answer can't be mistaken for a whole
        // one.
        server.fault("/quotes/list", mode);
        const kit::HttpsAnswer answer = post("quotes/list", faulted());
        EXPECT_EQ(answer.result, Result::kConnectionAborted) << mode.toStdString();
        EXPECT_TRUE(answer.body.isEmpty());
        EXPECT_EQ(answer.status, 0u);
    }
    EXPECT_EQ(post("quotes/list", faulted()).status, 200u);  // the fault was for one request only
}

TEST_F(HttpsTest, SlowAnswerTimesOutAs12002) {
    server.fault("/quotes/list", "slow", 200, 1500);
    kit::HttpsOptions options = server.options();
    // The limit of 300 ms is a fifth of the 1500 ordered for the fault, so it runs out well before
    // the answer. The status stays 0 although the fault was ordered with 200.
    options.totalTimeoutMs = 300;
    const kit::HttpsAnswer answer = Https::post(server.host(), "quotes/list", faulted(), {},
                                                kit::TimestampHeader::kIgnored, options);
    EXPECT_EQ(answer.result, Result::kTimeout);
    EXPECT_EQ(answer.status, 0u);
}

TEST_F(HttpsTest, NoServerIsAConnectionError) {
    // Port 1 on loopback is expected to have no listener, so the connection is refused at once.
    // The .invalid domain below is reserved and never resolves, which gives the separate name
    // error.
    const kit::HttpsAnswer closed = Https::post("127.0.0.1:1", "quotes/list", {}, {},
                                                kit::TimestampHeader::kIgnored, server.options());
    EXPECT_EQ(closed.result, Result::kCannotConnect);
    const kit::HttpsAnswer unknown = Https::post("no-such-host.invalid", "quotes/list", {}, {},
                                                 kit::TimestampHeader::kIgnored, server.options());
    EXPECT_EQ(unknown.result, Result::kNameNotResolved);
}

TEST_F(HttpsTest, TimestampHeaderOnlyWhenAsked) {
    const auto account = server.addAccount("ann");
    // The account's key goes in the token header only to sign in; the token that comes back is
    // what the book's requests below carry.
    const kit::HttpsAnswer signIn =
        post("auth/account", "Content-Type: application/json\ntoken: " + account.key, "{}");
    ASSERT_EQ(signIn.status, 200u);
    const auto token = nlohmann::json::parse(signIn.body.toStdString())["token"].get<std::string>();
    const QString headers = "account: ann\ntoken: " + QString::fromStdString(token) +
                            "\ndatabase_id: 7\nContent-Type: application/json";
    const kit::HttpsAnswer with =
        post("/sync", headers, R"({"files":[],"timestamp":""})", kit::TimestampHeader::kWanted);
    ASSERT_EQ(with.status, 200u);
    // Stops the test here when there is no time stamp, since reading an empty optional on the next
    // line would be undefined.
    ASSERT_TRUE(with.timestamp.has_value());
    EXPECT_GT(with.timestamp->toLongLong(), 0);
    // The same request as above but with the default kIgnored: the stamp is left out because the
    // caller did not ask, not because the exchange differed.
    const kit::HttpsAnswer without = post("/sync", headers, R"({"files":[],"timestamp":""})");
    EXPECT_FALSE(without.timestamp.has_value());
    // The upload answers with no time stamp, so none is stored as "seen up to here".
    const kit::HttpsAnswer upload = post("/upload", headers, {}, kit::TimestampHeader::kWanted);
    EXPECT_EQ(upload.status, 200u);
    EXPECT_FALSE(upload.timestamp.has_value());
}

TEST(SplitUrlTest, HostAndPath) {
    struct Case {
        const char* url;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"https://sync.example.org/sync", "sync.example.org", "/sync"},
        {"https://sync.example.org", "sync.example.org", "/"},
        {"https://sync.example.org:8443/books/sync", "sync.example.org:8443", "/books/sync"},
        {"https://[::1]:9/x", "[::1]:9", "/x"},
        {"not a url", "", ""},
        {"http://sync.example.org/sync", "", ""},  // only https is spoken
        {"https://user:pw@sync.example.org/", "", ""},
    };
    for (const Case& c : cases) {
        // The port and the IPv6 brackets stay part of the host, and a missing path becomes "/". A
        // refused address gives both parts empty, so an empty host is the sign of refusal.
        const auto split = Https::splitUrl(QString::fromLatin1(c.url));
        EXPECT_EQ(split.host, QString::fromLatin1(c.host)) << c.url;
        EXPECT_EQ(split.path, QString::fromLatin1(c.path)) << c.url;
    }
}

TEST(CloudTextTest, EscapeText) {
    EXPECT_EQ(MoxelCloud::EscapeText(""), "");
    EXPECT_EQ(MoxelCloud::EscapeText("Ab"), "\\u0041\\u0062");
    EXPECT_EQ(MoxelCloud::EscapeText(" "), "\\u0020");
    EXPECT_EQ(MoxelCloud::EscapeText(QString::fromUtf8("é")), "\\u00e9");
    EXPECT_EQ(MoxelCloud::EscapeText(QString::fromUtf8("😀")), "\\ud83d\\ude00");
}

TEST(CloudTextTest, StreamToTextEndsAChunkAtNul) {
    EXPECT_EQ(MoxelCloud::StreamToText({}), "");
    // Exactly one chunk of 1024 bytes. Its NUL at index 3 leaves "aaa" and drops the rest of that
    // chunk, while "tail" starts the next chunk and is kept. Another chunk size would change the
    // result.
    QByteArray bytes(1024, 'a');
    bytes[3] = '\0';
    bytes += "tail";
    EXPECT_EQ(MoxelCloud::StreamToText(bytes), "aaatail");
}

// The default comes back for a member of another type, a missing one, and a value that is no
// object at all, so callers need not check the shape of an answer first. The array holds the very
// text looked up, yet that does not count as a member.
TEST(CloudTextTest, GetJsonStringOnlyForStringMembers) {
    const auto object = nlohmann::json::parse(R"({"a":"x","n":5})");
    EXPECT_EQ(MoxelCloud::GetJsonString(object, "a", "d"), "x");
    EXPECT_EQ(MoxelCloud::GetJsonString(object, "n", "d"), "d");
    EXPECT_EQ(MoxelCloud::GetJsonString(object, "missing", "d"), "d");
    EXPECT_EQ(MoxelCloud::GetJsonString(nlohmann::json::array({"a"}), "a", "d"), "d");
    EXPECT_EQ(MoxelCloud::GetJsonString(nlohmann::json(3), "a", "d"), "d");
}

TEST(CloudTextTest, StatusMessages) {
    // The 409 text ends in a colon and has no error number, unlike the other three, which close
    // with a blank line and the number.
    EXPECT_EQ(MoxelCloud::StatusMessage(409), "File name mismatch! Must be:");
    EXPECT_EQ(MoxelCloud::StatusMessage(500),
              "Unknown server response, please try again later\n\nError 500");
    EXPECT_EQ(MoxelCloud::StatusMessage(401), "Invalid password!\n\nError 401");
    EXPECT_EQ(MoxelCloud::StatusMessage(404), "Connection failed\n\nError 404");
}

// A connection that failed says which host and why, in words, with the number for support.
TEST(CloudTextTest, ConnectionErrorsNameTheHostAndTheCause) {
    // The codes are written as numbers, not taken from the result names, so a changed value there
    // would show up here.
    const struct {
        int32_t code;
        const char* cause;
    } cases[] = {
        {12007, "books.example:8443 cannot be found: this computer has no connection to the "
                "internet, or the name is wrong."},
        {12029, "books.example:8443 does not answer: this computer has no connection to it, or "
                "the service is down."},
        {12002, "books.example:8443 did not answer in time."},
        {12030, "The connection to books.example:8443 was cut before its answer came whole."},
        {12175, "books.example:8443 was refused: its certificate does not show that it is that "
                "host."},
        {12004, "No exchange with books.example:8443 took place."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The host is passed with its port and appears whole in the cause. For 12002 the text is
        // the opening line, a blank line, "books.example:8443 did not answer in time.", another
        // blank line and "Error 12002".
        EXPECT_EQ(MoxelCloud::ConnectionError(c.code, "books.example:8443"),
                  QString("Can't establish connection.\n\n") + c.cause + "\n\nError " +
                      QString::number(c.code));
    }
}

}  // namespace
