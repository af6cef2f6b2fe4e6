// The sync server as an operator and an attacker meet it: many windows holding long polls,
// slow or idle connections, large and compressed bodies, the keeper's commands, two server
// processes on one database.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <csignal>
#include <future>
#include <limits>
#include <random>
#include <nlohmann/json.hpp>
#include <thread>

#include "ServerRequests.h"
#include "format/SyncRecords.h"

namespace {

class SyncServerTest : public ServerRequests {};

// Open windows each hold a long poll; uploads are still answered at once, however many there are.
TEST_F(SyncServerTest, HeldLongPollsLeaveRoomForUploads) {
    SyncServerProcess server({"--hold-ms", "30000"});
    const QString token = signIn(server, "ann");
    const kit::HttpsAnswer first =
        post(server, "/sync", headers(token, 8), R"({"files":[],"timestamp":""})");
    ASSERT_EQ(first.status, 200u);
    ASSERT_TRUE(first.timestamp);
    const QByteArray waiting = R"({"files":[],"timestamp":")" + first.timestamp->toUtf8() + R"("})";

    // More polls than a worker pool of one thread per core holds.
    constexpr int kPolls = 20;
    std::vector<std::future<kit::HttpsAnswer>> polls;
    for (int i = 0; i < kPolls; ++i) {
        polls.push_back(std::async(std::launch::async, [&] {
            return post(server, "/sync", headers(token, 8, "\nlongpoll: 1"), waiting, 40000);
        }));
    }
    QThread::msleep(500);  // let them arrive; the upload below does not depend on it
    EXPECT_EQ(post(server, "/upload", headers(token, 7),
                   QByteArray::fromStdString(records({{11, 10}})), 5000)
                  .status,
              200u);
    // A change of their database ends every poll with it.
    EXPECT_EQ(upload(server, token, 8, records({{12, 10}})), 200u);
    for (auto& poll : polls) {
        const kit::HttpsAnswer answer = poll.get();
        EXPECT_EQ(answer.status, 200u);
        const auto got = moxel::format::decodeSyncRecords(answer.body.toStdString());
        ASSERT_EQ(got.records.size(), 1u);
        EXPECT_EQ(got.records[0].stamp, 12u);
    }
}

// Connections that send nothing, or a byte now and then, are closed at their deadline; others
// are answered meanwhile. One address cannot hold more than its share.
TEST_F(SyncServerTest, SlowConnectionsAreClosedAndOthersAnswered) {
    SyncServerProcess server({"--header-seconds", "1"});
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->sendPlain("\x16");
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        for (int round = 0; round < 20 && trickling; ++round) {
            QThread::msleep(250);
            for (auto& connection : slow) connection->sendPlain("\x03");
        }
    });
    const kit::HttpsAnswer answer =
        post(server, "/list-files", "account: ann\ntoken: none", {}, 3000);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.status, 401u);
    int closed = 0;
    for (auto& connection : slow) closed += connection->closedWithin(4000) ? 1 : 0;
    trickling = false;
    trickle.join();
    EXPECT_EQ(closed, 20);
    EXPECT_TRUE(server.log().contains("closed a slow connection from 127.0.0.1"));

    SyncServerProcess capped({"--max-per-address", "3"});
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 5; ++i) idle.push_back(std::make_unique<RawConnection>(capped.port()));
    int refused = 0;
    QDeadlineTimer deadline(1500);
    for (auto& connection : idle)
        refused += connection->closedWithin(static_cast<int>(deadline.remainingTime())) ? 1 : 0;
    EXPECT_EQ(refused, 2);
}

// A body is read only for a signed-in account, only up to the limits, and never inflated.
TEST_F(SyncServerTest, BodiesAreCheckedBeforeTheyAreRead) {
    SyncServerProcess server({"--max-part", "1K", "--max-book", "3K"});
    const QString token = signIn(server, "ann");

    // Headers promising 400 MB with no valid token: answered at once, nothing read.
    RawConnection huge(server.port());
    ASSERT_TRUE(huge.secure(server.caFile()));
    ASSERT_TRUE(
        huge.write("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\naccount: ann\r\ntoken: wrong\r\n"
                   "database_id: 7\r\nContent-Length: 400000000\r\n\r\n" +
                   std::string(1000, 'x')));
    EXPECT_EQ(huge.status(5000), 401);

    // Headers without end: the connection is closed long before they fill the memory.
    RawConnection endless(server.port());
    ASSERT_TRUE(endless.secure(server.caFile()));
    ASSERT_TRUE(endless.write("POST /sync HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    std::string lines;
    for (int i = 0; i < 8; ++i) lines += "X-Filler: " + std::string(8000, 'a') + "\r\n";
    size_t sent = 0;
    while (sent < (size_t{64} << 20) && endless.write(lines)) sent += lines.size();
    EXPECT_LT(sent, size_t{8} << 20);

    // Compressed: refused, not inflated.
    const std::string packed = gzip(records({{5, 200}}));
    RawConnection compressed(server.port());
    ASSERT_TRUE(compressed.secure(server.caFile()));
    ASSERT_TRUE(
        compressed.write("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\naccount: ann\r\n"
                         "token: " +
                         token.toStdString() +
                         "\r\ndatabase_id: 7\r\nContent-Encoding: gzip\r\n"
                         "Content-Length: " +
                         std::to_string(packed.size()) + "\r\n\r\n" + packed));
    EXPECT_EQ(compressed.status(5000), 400);
    EXPECT_TRUE(stamps(server, token, 7).empty());

    // A part over its limit, and a database over its limit, are refused whole.
    EXPECT_EQ(upload(server, token, 7, records({{1, 500}, {2, 2000}})), 413u);
    EXPECT_EQ(upload(server, token, 7, records({{1, 900}, {2, 900}})), 200u);
    EXPECT_EQ(upload(server, token, 7, records({{3, 900}})), 200u);
    EXPECT_EQ(upload(server, token, 7, records({{4, 900}})), 413u);
    EXPECT_EQ(stamps(server, token, 7), (std::set<uint64_t>{1, 2, 3}));
    EXPECT_EQ(upload(server, token, 8, records({{4, 900}})), 200u);
}

TEST_F(SyncServerTest, TranslationsOnlyWhenTheKeeperTakesThem) {
    const QByteArray body =
        R"({"language":"GERMAN","window":"Main","id":7,"translation":[[1,"a"]],)"
        R"("password":"Tz4Nq8Wc2Pm6Yr9Lx3Kv7Bg5Hd","hardware_id":"1"})";
    const QString json = "Content-Type: application/json";
    SyncServerProcess closed;
    EXPECT_EQ(post(closed, "translation/update", json, body).status, 403u);

    SyncServerProcess open({"--accept-translations", "--translations-per-address", "2"});
    EXPECT_EQ(post(open, "translation/update", json, body).status, 200u);
    EXPECT_EQ(post(open, "translation/update", json, body).status, 200u);
    EXPECT_EQ(post(open, "translation/update", json, body).status, 429u);
    const QByteArray large = R"({"translation":[[1,")" + QByteArray(70000, 'a') + R"("]]})";
    // Refused from its length, its body unread: a client still sending may see the connection
    // reset before it reads the answer.
    const auto tooLarge = post(open, "translation/update", json, large).status;
    EXPECT_TRUE(tooLarge == 413u || tooLarge == 0u) << tooLarge;
}

TEST_F(SyncServerTest, KeeperWithdrawsAccess) {
    SyncServerProcess server({"--sign-in-failures", "4"});
    const SyncServerProcess::Account ann = server.addAccount("ann");
    const QString list = "account: ann\ntoken: ";
    ASSERT_EQ(post(server, "/list-files", list + ann.password).status, 200u);
    const auto listed = server.tool({"list-accounts"});
    EXPECT_EQ(listed.code, 0);
    EXPECT_TRUE(listed.out.startsWith("ann\ttokens 1\tlast used ")) << listed.out.toStdString();

    // A new password: the old one stops working, the new one and the new key work.
    const auto reset = server.tool({"reset-password", "ann"});
    ASSERT_EQ(reset.code, 0);
    EXPECT_EQ(post(server, "/list-files", list + ann.password).status, 401u);
    QString password, key;
    for (const QString& line : reset.out.split('\n')) {
        if (line.startsWith("password for a server of your own: "))
            password = line.mid(35);
        if (line.startsWith("sign-in key: "))
            key = line.mid(13);
    }
    EXPECT_EQ(post(server, "/list-files", list + password).status, 200u);
    EXPECT_EQ(post(server, "auth/account", "token: " + ann.key, "{}").status, 404u);
    EXPECT_EQ(post(server, "auth/account", "token: " + key, "{}").status, 200u);

    EXPECT_EQ(server.tool({"revoke-tokens", "ann"}).code, 0);
    EXPECT_EQ(post(server, "/list-files", list + password).status, 401u);
    EXPECT_EQ(server.tool({"remove-account", "ann"}).code, 0);
    EXPECT_EQ(post(server, "auth/account", "token: " + key, "{}").status, 404u);
    EXPECT_NE(server.tool({"remove-account", "ann"}).code, 0);

    // Four failures from this address, two of them naming ann: another name's good password
    // is taken, and ann's name is refused only after two more.
    const SyncServerProcess::Account bob = server.addAccount("bob");
    EXPECT_EQ(post(server, "/list-files", "account: bob\ntoken: " + bob.password).status, 200u);
    EXPECT_EQ(post(server, "/list-files", list + "wrong").status, 401u);
    EXPECT_EQ(post(server, "/list-files", list + "wrong").status, 401u);
    EXPECT_EQ(post(server, "/list-files", list + "wrong").status, 429u);
    const QString log = server.log();
    EXPECT_TRUE(log.contains("failed sign-in from 127.0.0.1 to /list-files as \"ann\""))
        << log.toStdString();
    EXPECT_TRUE(log.contains("refusing sign-ins from 127.0.0.1 as \"ann\" for a while"));
}

TEST_F(SyncServerTest, SmallerFaults) {
    SyncServerProcess server;
    struct stat info {};
    ASSERT_EQ(::stat(server.dbFile().toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const QString& name : QStringList{" ann", "ann ", "a%b", "a\tb"}) {
        const auto made = server.tool({"add-account", name});
        EXPECT_NE(made.code, 0) << name.toStdString();
    }
    EXPECT_FALSE(server.tool({"list-accounts"}).out.contains("ann"));
    // Scripted faults are taken only from an account.
    EXPECT_EQ(post(server, "/_fault", "Content-Type: application/json",
                   R"({"path":"/sync","mode":"status","status":500})")
                  .status,
              401u);

    // The keeper hears of a name that is no account.
    const auto revoked = server.tool({"revoke-tokens", "nobody"});
    EXPECT_NE(revoked.code, 0);
    EXPECT_TRUE(revoked.err.contains("no account: nobody")) << revoked.err.toStdString();
    // A port that is none is refused, not taken modulo 65536.
    const QStringList start{"--cert", server.file("server.pem"), "--key",
                            server.file("server-key.pem"), "--port"};
    for (const char* port : {"84430", "65536", "-1"}) {
        const auto run = server.tool(start + QStringList{port});
        EXPECT_EQ(run.code, 2) << port;
        EXPECT_FALSE(run.out.contains("listening")) << port;
    }
}

// A field of the wrong kind is a refusal like any other: no server error, nothing of what went
// wrong inside in the answer, no line in the log.
TEST_F(SyncServerTest, FieldsOfTheWrongKindAreRefusedQuietly) {
    SyncServerProcess server({"--accept-translations"});
    const QString token = signIn(server, "ann");
    struct Case {
        const char* path;
        QString headers;
        const char* body;
        int status;
    };
    const QString json = "Content-Type: application/json";
    const QString ann = "account: ann\ntoken: " + token + "\n" + json;
    const Case cases[] = {
        {"/quotes/download", json, R"({"password":5,"currencies":["EUR"]})", 401},
        {"/quotes/download", json, R"({"password":"Qv7Lm2Xp9Rt4Wn8Zk3Hb6Jd5Fs1","currencies":7})",
         200},
        {"/translation/update", json,
         R"({"password":"Tz4Nq8Wc2Pm6Yr9Lx3Kv7Bg5Hd","translation":[],"language":1,"id":"x"})",
         200},
        {"/_fault", ann, R"({"path":"/sync","mode":"status","status":"500"})", 400},
        {"/sync", ann + "\ndatabase_id: 7", R"({"files":[1,{}],"timestamp":5})", 200},
    };
    for (const Case& c : cases) {
        const std::string body(c.body);
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.secure(server.caFile()));
        std::string request = "POST " + std::string(c.path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const QString& line : c.headers.split('\n')) request += line.toStdString() + "\r\n";
        ASSERT_TRUE(connection.write(request + "Content-Length: " + std::to_string(body.size()) +
                                     "\r\n\r\n" + body));
        const std::string head = connection.head(5000);
        EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.path << head;
        EXPECT_EQ(QString::fromStdString(head).toLower().indexOf("exception"), -1) << head;
    }
    EXPECT_FALSE(server.log().contains("answered 5")) << server.log().toStdString();
}

// Orders of the fault mode meet only requests of the account that gave them.
TEST_F(SyncServerTest, FaultsMeetOnlyTheirOwnAccount) {
    SyncServerProcess server;
    const QString ann = signIn(server, "ann");
    const QString bob = signIn(server, "bob");
    const QByteArray order = R"({"path":"/sync","mode":"status","status":503,"count":2})";
    ASSERT_EQ(post(server, "/_fault", "account: bob\ntoken: " + bob, order).status, 200u);
    const QByteArray first = R"({"files":[],"timestamp":""})";
    EXPECT_EQ(post(server, "/sync", headers(ann, 7), first).status, 200u);
    const QString bobs = "account: bob\ntoken: " + bob + "\ndatabase_id: 7";
    EXPECT_EQ(post(server, "/sync", bobs, first).status, 503u);
    EXPECT_EQ(post(server, "/sync", headers(ann, 7), first).status, 200u);
    EXPECT_EQ(post(server, "/sync", bobs, first).status, 503u);
    EXPECT_EQ(post(server, "/sync", bobs, first).status, 200u);
}

// An account's books count against it: asking about a book does not make it one, and an account
// holds only so many. The copies of a book are kept to a number, the oldest going first.
TEST_F(SyncServerTest, BooksOfAnAccountAndTheirCopiesAreLimited) {
    SyncServerProcess server({"--max-books", "2", "--keep-copies", "2"});
    const QString token = signIn(server, "ann");
    const QString list = "account: ann\ntoken: " + token;
    for (int database = 100; database < 140; ++database)
        ASSERT_EQ(post(server, "/sync", headers(token, database), R"({"files":[],"timestamp":""})")
                      .status,
                  200u);
    EXPECT_EQ(post(server, "/list-files", list).body, "[]");
    EXPECT_EQ(upload(server, token, 7, records({{1, 10}})), 200u);
    EXPECT_EQ(upload(server, token, 8, records({{1, 10}})), 200u);
    EXPECT_EQ(upload(server, token, 9, records({{1, 10}})), 413u);
    EXPECT_EQ(upload(server, token, 7, records({{2, 10}})), 200u);
    for (size_t size : {300, 200, 100})
        ASSERT_EQ(upload(server, token, 7, records({{0, size}})), 200u) << size;
    const auto files = nlohmann::json::parse(post(server, "/list-files", list).body.toStdString());
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(files[0]["database_id"], "7");
    ASSERT_EQ(files[0]["history"].size(), 2u);
    EXPECT_EQ(files[0]["history"][0]["size"], 100);
    EXPECT_EQ(files[0]["history"][1]["size"], 200);
    EXPECT_TRUE(server.tool({"list-accounts"}).out.contains("databases 2\tbytes 330"));
}

// Two server processes on one database: a client going from timestamp to timestamp, through
// either, sees every part exactly once.
TEST_F(SyncServerTest, OrderHoldsAcrossServerProcesses) {
    SyncServerProcess first;
    SyncServerProcess second({"--db", first.dbFile()});
    const QString token = signIn(first, "ann");
    constexpr int kPerServer = 40;
    auto writer = [&](SyncServerProcess& server, uint64_t base) {
        int refused = 0;
        for (uint64_t i = 0; i < kPerServer; ++i)
            refused += upload(server, token, 7, records({{base + i, 50}})) == 200u ? 0 : 1;
        return refused;
    };
    auto a = std::async(std::launch::async, writer, std::ref(first), 1000);
    auto b = std::async(std::launch::async, writer, std::ref(second), 5000);
    std::set<uint64_t> seen;
    int twice = 0;
    QString since;
    auto readOnce = [&](SyncServerProcess& server) {
        const kit::HttpsAnswer answer =
            post(server, "/sync", headers(token, 7),
                 R"({"files":[],"timestamp":")" + since.toUtf8() + R"("})");
        ASSERT_EQ(answer.status, 200u);
        for (const auto& record :
             moxel::format::decodeSyncRecords(answer.body.toStdString()).records)
            twice += seen.insert(record.stamp).second ? 0 : 1;
        since = answer.timestamp.value_or(since);
    };
    for (int round = 0; a.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
                        b.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
         ++round)
        readOnce(round % 2 ? first : second);
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
    readOnce(first);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(seen.size(), 2u * kPerServer);
}

// No body is read unless its length is stated and within what the path takes: a body without a
// length, in chunks, or for a path that does not exist is refused before a byte of it is read,
// and the connection ends, however much more the client sends.
TEST_F(SyncServerTest, BodiesWithoutAStatedLengthAreRefusedUnread) {
    SyncServerProcess server;
    const std::string host = "Host: 127.0.0.1\r\n";
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const Case cases[] = {
        {"no length", "POST /quotes/download HTTP/1.1\r\n" + host + "\r\n", 411},
        {"no length, no path", "POST /no/such/path HTTP/1.1\r\n" + host + "\r\n", 411},
        {"chunks", "POST /auth/account HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
         411},
        {"a length and chunks",
         "POST /quotes/download HTTP/1.1\r\n" + host +
             "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
         400},
        {"no such path",
         "POST /no/such/path HTTP/1.1\r\n" + host + "Content-Length: 900000\r\n\r\n", 404},
    };
    for (const Case& c : cases) {
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.secure(server.caFile()));
        ASSERT_TRUE(connection.write(c.head));
        EXPECT_EQ(connection.status(3000), c.status) << c.what;
        EXPECT_LT(connection.writeUntilRefused(size_t{64} << 20), size_t{8} << 20) << c.what;
    }
}

// Connections that never begin their TLS handshake are closed at a deadline of their own, and
// only so many handshakes wait at once: idle connections from other addresses leave another
// address answered at once.
TEST_F(SyncServerTest, ConnectionsThatNeverShakeHandsLeaveRoomForOthers) {
    SyncServerProcess server({"--max-connections", "40", "--max-per-address", "20"});
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        for (int i = 0; i < 20; ++i) {
            idle.push_back(std::make_unique<RawConnection>(server.port(), from));
            ASSERT_TRUE(idle.back()->connected()) << from;
        }
    }
    QThread::msleep(300);  // taken by the server; the requests below do not depend on it
    for (int round = 0; round < 3; ++round) {
        const kit::HttpsAnswer answer =
            post(server, "/list-files", "account: ann\ntoken: none", {}, 2000);
        EXPECT_EQ(answer.result, 0) << round;
        EXPECT_EQ(answer.status, 401u) << round;
    }

    SyncServerProcess quick({"--handshake-seconds", "1"});
    RawConnection silent(quick.port());
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(silent.closedWithin(4000));
}

// Failed sign-ins are counted per account name and address: past the limit that name is refused
// from that address and told when to come back, while a good token of it, and other names, go
// on, and a long poll held meanwhile is not ended.
TEST_F(SyncServerTest, ThrottlingHoldsBackOnlyTheNameGuessed) {
    SyncServerProcess server({"--sign-in-failures", "3", "--hold-ms", "2000"});
    const SyncServerProcess::Account annAccount = server.addAccount("ann");
    const QString ann = annAccount.password;
    const QString bob = signIn(server, "bob");
    const kit::HttpsAnswer first =
        post(server, "/sync", headers(ann, 7), R"({"files":[],"timestamp":""})");
    ASSERT_TRUE(first.timestamp);
    const QByteArray since = R"({"files":[],"timestamp":")" + first.timestamp->toUtf8() + R"("})";
    auto poll = std::async(std::launch::async, [&] {
        return post(server, "/sync", headers(ann, 7, "\nlongpoll: 1"), since, 10000);
    });
    const QString stale = "account: ann\ntoken: stale";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(post(server, "/list-files", stale).status, 401u) << i;
    const kit::HttpsAnswer refused = post(server, "/list-files", stale);
    EXPECT_EQ(refused.status, 429u);
    const int wait = refused.headers.value("retry-after").toInt();
    EXPECT_GT(wait, 500);
    EXPECT_LE(wait, 600);
    EXPECT_EQ(post(server, "/list-files", "account: ann\ntoken: " + ann).status, 200u);
    EXPECT_EQ(post(server, "/list-files", "account: bob\ntoken: " + bob).status, 200u);
    EXPECT_EQ(post(server, "/list-files", "account: bob\ntoken: stale").status, 401u);
    // Sign-in keys name no account: their guesses count for the address, and a good key goes on.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post(server, "auth/account", "token: WRONG-KEY", "{}").status, 404u) << i;
    EXPECT_EQ(post(server, "auth/account", "token: WRONG-KEY", "{}").status, 429u);
    EXPECT_EQ(post(server, "auth/account", "token: " + annAccount.key, "{}").status, 200u);
    EXPECT_EQ(poll.get().status, 204u);
}

// One account cannot stop its own book: an upload and a book hold only so many parts, "/sync"
// answers in pages that go on from timestamp to timestamp (as a client that knows no pages goes
// on at its next synchronisation), a client holding many parts is still answered, and the
// keeper lists and removes an account's parts.
TEST_F(SyncServerTest, PartsAreLimitedAndSentInPages) {
    SyncServerProcess server({"--max-upload-parts", "4", "--max-parts", "6", "--page-parts", "2"});
    const QString token = signIn(server, "ann");
    EXPECT_EQ(upload(server, token, 7, records({{1, 10}, {2, 10}, {3, 10}, {4, 10}, {5, 10}})),
              413u);
    EXPECT_EQ(upload(server, token, 7, records({{1, 10}, {2, 10}, {3, 10}, {4, 10}, {0, 10}})),
              200u);
    EXPECT_EQ(upload(server, token, 7, records({{5, 10}, {6, 10}})), 200u);
    EXPECT_EQ(upload(server, token, 7, records({{7, 10}})), 413u);
    EXPECT_EQ(upload(server, token, 7, records({{6, 10}})), 200u);  // held already: adds nothing
    EXPECT_TRUE(server.log().contains("refused an upload of more than 4 parts from \"ann\""));
    EXPECT_TRUE(server.log().contains("database 7 would hold more parts than its limit"));

    QString since;
    std::vector<uint64_t> seen;
    int pages = 0;
    for (bool more = true; more && pages < 10; ++pages) {
        const kit::HttpsAnswer page =
            post(server, "/sync", headers(token, 7),
                 R"({"files":["3"],"timestamp":")" + since.toUtf8() + R"("})");
        ASSERT_EQ(page.status, 200u);
        ASSERT_TRUE(page.timestamp);
        for (const auto& record : moxel::format::decodeSyncRecords(page.body.toStdString()).records)
            seen.push_back(record.stamp);
        since = *page.timestamp;
        more = page.headers.value("more") == "1";
    }
    EXPECT_EQ(seen, (std::vector<uint64_t>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(pages, 3);

    std::string many = R"({"files":[)";
    for (int i = 0; i < 70000; ++i)
        many += (i ? ",\"" : "\"") + std::to_string(1'700'000'000'000 + i) + "\"";
    many += R"(],"timestamp":")" + since.toStdString() + R"("})";
    ASSERT_GT(many.size(), size_t{1} << 20);
    EXPECT_EQ(post(server, "/sync", headers(token, 7), QByteArray::fromStdString(many)).status,
              200u);

    const auto listed = server.tool({"list-parts", "ann"});
    EXPECT_EQ(listed.code, 0);
    EXPECT_TRUE(listed.out.startsWith("database 7\t\"\"\tparts 6\tcopies 1\tbytes 70\n"))
        << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains("\n  4\tbytes 10\tstored 20")) << listed.out.toStdString();
    const auto removed = server.tool({"remove-parts", "ann", "7", "2..4", "6"});
    EXPECT_EQ(removed.code, 0) << removed.err.toStdString();
    EXPECT_EQ(removed.out, "removed 4 parts of database 7 of ann\n");
    EXPECT_NE(server.tool({"remove-parts", "ann", "8", "1"}).code, 0);
    EXPECT_NE(server.tool({"remove-parts", "ann", "7", "9..1"}).code, 0);
    EXPECT_NE(server.tool({"list-parts", "nobody"}).code, 0);
    EXPECT_EQ(upload(server, token, 7, records({{7, 10}, {8, 10}})), 200u);
}

}  // namespace

namespace {

// A body is counted before it is read and read within the shape of its request: a request for
// quotes (which anyone may send) is small, and neither it nor a synchronisation of a signed-in
// account is made into a tree of whatever it nests.
TEST_F(SyncServerTest, BodiesAreReadWithinTheShapeOfTheirRequest) {
    SyncServerProcess server;
    const QString token = signIn(server, "ann");
    const QString json = "Content-Type: application/json";
    const QByteArray password = R"("password":"Qv7Lm2Xp9Rt4Wn8Zk3Hb6Jd5Fs1")";
    struct Case {
        const char* what;
        const char* path;
        QString headers;
        QByteArray body;
        uint32_t status;
    };
    // Past the size of a request for quotes: refused from its headers, its body unread.
    RawConnection large(server.port());
    ASSERT_TRUE(large.secure(server.caFile()));
    ASSERT_TRUE(
        large.write("POST /quotes/download HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "Content-Length: 1048576\r\n\r\n" +
                    std::string(1000, '[')));
    EXPECT_EQ(large.status(3000), 413);

    // A synchronisation within its size that nests past any request: refused as soon as it does,
    // while the rest of what its headers promise is still to come.
    RawConnection deep(server.port());
    ASSERT_TRUE(deep.secure(server.caFile()));
    ASSERT_TRUE(deep.write("POST /sync HTTP/1.1\r\nHost: 127.0.0.1\r\naccount: ann\r\ntoken: " +
                           token.toStdString() +
                           "\r\ndatabase_id: 7\r\nContent-Length: 4000000\r\n\r\n" +
                           std::string(1000, '[')));
    EXPECT_EQ(deep.status(5000), 400);

    const Case cases[] = {
        {"quotes, openings within the size", "/quotes/download", json, QByteArray(60000, '['), 401},
        {"quotes, the password nested too deep", "/quotes/download", json,
         "{" + password + R"(,"currencies":[[[["EUR"]]]]})", 401},
        {"quotes, a request", "/quotes/download", json,
         "{" + password + R"(,"currencies":["EUR","USD","EUR"]})", 200},
        {"synchronisation, openings past any request", "/sync", headers(token, 7),
         QByteArray(100, '['), 400},
        {"synchronisation, no JSON", "/sync", headers(token, 7), "files", 400},
        {"synchronisation, a request", "/sync", headers(token, 7),
         R"({"files":["1"],"timestamp":""})", 200},
    };
    for (const Case& c : cases) {
        const kit::HttpsAnswer answer = post(server, c.path, c.headers, c.body);
        EXPECT_EQ(answer.status, c.status) << c.what;
    }
}

}  // namespace

namespace {

// Long polls have budgets of their own, of each account and of all: an account holding more than
// it may is answered at once and told when to ask again, and another account's requests and long
// polls are answered meanwhile.
TEST_F(SyncServerTest, LongPollsLeaveConnectionsForRequests) {
    // The polls connect at once: on a busy machine their handshakes would otherwise outnumber
    // those that may wait together (a quarter of the connections), and some would be closed.
    SyncServerProcess server({"--max-connections", "40", "--max-handshakes", "40",
                              "--long-polls-per-account", "10", "--hold-ms", "20000"});
    const QString ann = signIn(server, "ann");
    const QString mallory = signIn(server, "mallory");
    const QString hers = "account: mallory\ntoken: " + mallory + "\ndatabase_id: 9";
    const kit::HttpsAnswer first = post(server, "/sync", hers, R"({"files":[],"timestamp":""})");
    ASSERT_TRUE(first.timestamp);
    const QByteArray since = R"({"files":[],"timestamp":")" + first.timestamp->toUtf8() + R"("})";

    constexpr int kPolls = 20;
    std::vector<std::future<kit::HttpsAnswer>> polls;
    for (int i = 0; i < kPolls; ++i) {
        polls.push_back(std::async(std::launch::async, [&] {
            return post(server, "/sync", hers + "\nlongpoll: 1", since, 40000);
        }));
    }
    // Those past the account's budget come back at once.
    const auto ready = [&] {
        int count = 0;
        for (auto& poll : polls)
            count += poll.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? 1 : 0;
        return count;
    };
    QDeadlineTimer deadline(10000);
    while (ready() < kPolls / 2 && !deadline.hasExpired()) QThread::msleep(20);
    EXPECT_EQ(ready(), kPolls / 2);
    for (auto& poll : polls) {
        if (poll.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            continue;
        const kit::HttpsAnswer answer = poll.get();
        EXPECT_EQ(answer.status, 429u);
        EXPECT_EQ(answer.headers.value("retry-after"), "20");
    }

    EXPECT_EQ(post(server, "/list-files", "account: ann\ntoken: " + ann, {}, 3000).status, 200u);
    const kit::HttpsAnswer annFirst =
        post(server, "/sync", headers(ann, 7), R"({"files":[],"timestamp":""})");
    ASSERT_TRUE(annFirst.timestamp);
    auto annPoll = std::async(std::launch::async, [&] {
        return post(server, "/sync", headers(ann, 7, "\nlongpoll: 1"),
                    R"({"files":[],"timestamp":")" + annFirst.timestamp->toUtf8() + R"("})", 40000);
    });
    EXPECT_EQ(upload(server, ann, 7, records({{21, 10}})), 200u);
    EXPECT_EQ(annPoll.get().status, 200u);

    EXPECT_EQ(post(server, "/upload", hers, QByteArray::fromStdString(records({{22, 10}}))).status,
              200u);
    for (auto& poll : polls) {
        if (poll.valid()) {
            EXPECT_EQ(poll.get().status, 200u);
        }
    }
}

// One account's uploads at once are few: each holds its body while it is stored. A place is
// given back when the upload ends, or its connection.
TEST_F(SyncServerTest, OneAccountSendsFewUploadsAtOnce) {
    SyncServerProcess server({"--upload-bytes-per-account", "2100"});
    const QString token = signIn(server, "ann");
    const std::string body = records({{1, 1000}});
    const std::string head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\naccount: ann\r\ntoken: " +
                             token.toStdString() + "\r\ndatabase_id: 7\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> sending;
    for (int i = 0; i < 2; ++i) {
        sending.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(sending.back()->secure(server.caFile()));
        ASSERT_TRUE(sending.back()->write(head + body.substr(0, 100)));
    }
    // Both are being read: a third waits for one of them.
    QDeadlineTimer deadline(5000);
    kit::HttpsAnswer third;
    do {
        third = post(server, "/upload", headers(token, 7), QByteArray::fromStdString(body));
    } while (third.status == 200u && !deadline.hasExpired());
    EXPECT_EQ(third.status, 429u);
    EXPECT_EQ(third.headers.value("retry-after"), "1");

    ASSERT_TRUE(sending[0]->write(body.substr(100)));
    EXPECT_EQ(sending[0]->status(5000), 200);
    sending[1].reset();  // its connection ends while its body is read
    // With one upload under way, another of its size fits only when both places were given back.
    RawConnection another(server.port());
    ASSERT_TRUE(another.secure(server.caFile()));
    ASSERT_TRUE(another.write(head + body.substr(0, 100)));
    // Taken once a slightly larger one does not fit beside it.
    deadline.setRemainingTime(5000);
    while (upload(server, token, 9, records({{3, 1084}})) == 200u && !deadline.hasExpired()) {
    }
    uint32_t status = 0;
    do {
        status = upload(server, token, 8, body);
    } while (status == 429u && !deadline.hasExpired());
    EXPECT_EQ(status, 200u);
}

}  // namespace

namespace {

// The threads of a burst end once it is over, but for a few.
TEST_F(SyncServerTest, ThreadsOfABurstEnd) {
    SyncServerProcess server({"--hold-ms", "30000"});
    const QString token = signIn(server, "ann");
    const kit::HttpsAnswer first = sync(server, token, 7);
    ASSERT_TRUE(first.timestamp);
    const QByteArray since = R"({"files":[],"timestamp":")" + first.timestamp->toUtf8() + R"("})";
    const auto threads = [&] {
        return QDir(QStringLiteral("/proc/%1/task").arg(server.pid()))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    };
    const qsizetype before = threads();
    constexpr int kPolls = 40;
    std::vector<std::future<kit::HttpsAnswer>> polls;
    for (int i = 0; i < kPolls; ++i) {
        polls.push_back(std::async(std::launch::async, [&] {
            return post(server, "/sync", headers(token, 7, "\nlongpoll: 1"), since, 40000);
        }));
    }
    QDeadlineTimer deadline(10000);
    while (threads() < before + kPolls / 2 && !deadline.hasExpired()) QThread::msleep(20);
    ASSERT_GE(threads(), before + kPolls / 2);
    EXPECT_EQ(upload(server, token, 7, records({{1, 10}})), 200u);
    for (auto& poll : polls) EXPECT_EQ(poll.get().status, 200u);

    deadline.setRemainingTime(30000);
    while (threads() > before + 10 && !deadline.hasExpired()) QThread::msleep(100);
    EXPECT_LE(threads(), before + 10);
}

}  // namespace

namespace {

// An upload is read record by record as it arrives: a record that claims more than the body
// holds is refused at once, the rest unread; parts past their limits are refused while the body
// is read; a body larger than a few buffers is kept on disk until it is stored, and comes back
// whole, and its parts sent again are held or clash as any others.
TEST_F(SyncServerTest, UploadsAreReadRecordByRecord) {
    SyncServerProcess server({"--max-part", "2M", "--max-upload-parts", "3"});
    const QString token = signIn(server, "ann");

    // The header of a record of 1.5 MB, in a body of 1 MB.
    std::string claim;
    for (const uint64_t value : {uint64_t{1}, uint64_t{1500000}}) {
        for (int i = 0; i < 8; ++i) claim += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    RawConnection cut(server.port());
    ASSERT_TRUE(cut.secure(server.caFile()));
    ASSERT_TRUE(cut.write("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\naccount: ann\r\ntoken: " +
                          token.toStdString() +
                          "\r\ndatabase_id: 7\r\nContent-Length: 1000000\r\n\r\n" + claim));
    EXPECT_EQ(cut.status(5000), 400);

    std::mt19937 random(3);
    auto bytesOf = [&](size_t size) {
        std::string text(size, '\0');
        for (char& c : text) c = static_cast<char>(random());
        return text;
    };
    const std::string first = bytesOf(1500000), second = bytesOf(1200000);
    std::string body;
    moxel::format::SyncRecord{11, first}.appendTo(body);
    moxel::format::SyncRecord{12, second}.appendTo(body);
    EXPECT_EQ(upload(server, token, 7, body), 200u);
    const kit::HttpsAnswer back =
        post(server, "/sync", headers(token, 7), R"({"files":[],"timestamp":""})");
    const auto read = moxel::format::decodeSyncRecords(back.body.toStdString()).records;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0].stamp == 11 && read[0].content == first);
    EXPECT_TRUE(read[1].stamp == 12 && read[1].content == second);
    EXPECT_EQ(upload(server, token, 7, body), 200u);  // held already
    std::string other = body;
    other[other.size() - 10] = static_cast<char>(other[other.size() - 10] ^ 1);
    const kit::HttpsAnswer clash = post(server, "/upload", headers(token, 7),
                                        QByteArray::fromStdString(other));
    EXPECT_EQ(clash.status, 409u);
    EXPECT_EQ(nlohmann::json::parse(clash.body.toStdString(), nullptr, false),
              nlohmann::json::parse(R"({"clash":[12]})"));

    // Past a limit: refused and heard, nothing of it stored.
    EXPECT_EQ(upload(server, token, 8, records({{1, 10}, {2, 3000000}, {3, 10}})), 413u);
    EXPECT_EQ(upload(server, token, 8, records({{1, 10}, {2, 10}, {0, 10}, {3, 10}, {4, 10}})),
              413u);
    EXPECT_TRUE(stamps(server, token, 8).empty());
    EXPECT_TRUE(server.log().contains("refused a part of 3000000 bytes from \"ann\""));
    EXPECT_TRUE(server.log().contains("refused an upload of more than 3 parts from \"ann\""));
    EXPECT_EQ(upload(server, token, 8, records({{1, 10}, {2, 10}, {0, 10}, {3, 10}})), 200u);
}

}  // namespace

namespace {

// A full copy lets go only the parts its sender had been handed: a token of the account that
// never received them (one taken from a computer, say) cannot make the book lose them by
// claiming a copy that holds everything, while a computer's own copy still lets go what it
// and every other computer received, and no more.
TEST_F(SyncServerTest, AFullCopyLetsGoOnlyWhatItsSenderWasHanded) {
    SyncServerProcess server;
    const SyncServerProcess::Account ann = server.addAccount("ann");
    const QString second = anotherToken(server, ann.key);
    ASSERT_FALSE(second.isEmpty());

    ASSERT_EQ(upload(server, ann.password, 7, records({{1, 10}, {2, 10}})), 200u);
    const auto mainClaiming = [&](const QString& token, const QString& claim) {
        return post(server, "/upload", headers(token, 7, "\nmain_timestamp: " + claim),
                    QByteArray::fromStdString(records({{0, 50}})))
            .status;
    };
    EXPECT_EQ(mainClaiming(second, QString::number(std::numeric_limits<int64_t>::max())), 200u);
    EXPECT_EQ(stamps(server, ann.password, 7), (std::set<uint64_t>{0, 1, 2}));

    // Handed the book, then a part comes after: the copy lets go what it was handed.
    const kit::HttpsAnswer reached =
        post(server, "/sync", headers(second, 7), R"({"files":[],"timestamp":""})");
    ASSERT_TRUE(reached.timestamp);
    ASSERT_EQ(upload(server, ann.password, 7, records({{3, 10}})), 200u);
    const QString later = QString::number(QDateTime::currentMSecsSinceEpoch() + 60000);
    EXPECT_EQ(mainClaiming(second, later), 200u);
    EXPECT_EQ(stamps(server, ann.password, 7), (std::set<uint64_t>{0, 3}));
    // The other computer, handed everything, lets go with its own copy what every computer
    // was handed: the part the first has not received stays until it has.
    const kit::HttpsAnswer all =
        post(server, "/sync", headers(ann.password, 7), R"({"files":[],"timestamp":""})");
    ASSERT_TRUE(all.timestamp);
    EXPECT_EQ(mainClaiming(ann.password, *all.timestamp), 200u);
    EXPECT_EQ(stamps(server, ann.password, 7), (std::set<uint64_t>{0, 3}));
    ASSERT_EQ(post(server, "/sync", headers(second, 7),
                   R"({"files":[],"timestamp":")" + reached.timestamp->toUtf8() + R"("})")
                  .status,
              200u);
    EXPECT_EQ(mainClaiming(ann.password, *all.timestamp), 200u);
    EXPECT_EQ(stamps(server, ann.password, 7), (std::set<uint64_t>{0}));
}

}  // namespace
