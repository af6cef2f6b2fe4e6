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

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <csignal>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "SyncServerProcess.h"
#include "format/SyncRecords.h"

namespace {

// A TCP connection to the server that sends only what a test tells it to.
class RawConnection {
  public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (ssl_)
            SSL_free(ssl_);
        if (context_)
            SSL_CTX_free(context_);
        ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool sendPlain(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // True when the server closed the connection within `ms`.
    bool closedWithin(int ms) {
        QDeadlineTimer deadline(ms);
        do {
            pollfd wait{fd_, POLLIN, 0};
            if (::poll(&wait, 1, 50) > 0) {
                char byte;
                const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                    return true;
            }
        } while (!deadline.hasExpired());
        return false;
    }

    // TLS to the server, verified against the test CA.
    bool secure(const QString& caFile) {
        // A write after the server closed the connection fails instead of ending the program.
        std::signal(SIGPIPE, SIG_IGN);
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(context_, caFile.toLocal8Bit().constData(), nullptr);
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        SSL_set1_host(ssl_, "127.0.0.1");
        return SSL_connect(ssl_) == 1;
    }
    bool write(const std::string& bytes) {
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    }
    // The status of the answer that comes within `ms`, 0 when none comes.
    int status(int ms) {
        std::string got;
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && got.find("\r\n") == std::string::npos) {
            pollfd wait{fd_, POLLIN, 0};
            if (SSL_pending(ssl_) == 0 && ::poll(&wait, 1, 50) <= 0)
                continue;
            char buffer[512];
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        if (got.rfind("HTTP/1.1 ", 0) != 0 || got.size() < 12)
            return 0;
        return std::stoi(got.substr(9, 3));
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

std::string records(std::initializer_list<std::pair<uint64_t, size_t>> parts) {
    std::string out;
    for (const auto& [stamp, size] : parts)
        moxel::format::SyncRecord{stamp, std::string(size, 'x')}.appendTo(out);
    return out;
}

std::string gzip(const std::string& bytes) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class SyncServerTest : public testing::Test {
  protected:
    // A signed-in account on the server: its token.
    static QString signIn(SyncServerProcess& server, const QString& name) {
        const SyncServerProcess::Account account = server.addAccount(name);
        return account.password;
    }

    static kit::HttpsAnswer post(SyncServerProcess& server, const QString& path,
                                 const QString& headers, const QByteArray& body = {},
                                 int timeoutMs = 10000) {
        kit::HttpsOptions options = server.options();
        options.totalTimeoutMs = timeoutMs;
        return kit::Https::post(server.host(), path, headers, body, kit::TimestampHeader::kWanted,
                                options);
    }

    static QString headers(const QString& token, int database, const QString& more = {}) {
        return "account: ann\ntoken: " + token + "\ndatabase_id: " + QString::number(database) +
               "\nContent-Type: application/octet-stream" + more;
    }

    static uint32_t upload(SyncServerProcess& server, const QString& token, int database,
                           const std::string& body) {
        return post(server, "/upload", headers(token, database), QByteArray::fromStdString(body))
            .status;
    }

    // The stamps a first synchronisation of the database brings.
    static std::set<uint64_t> stamps(SyncServerProcess& server, const QString& token,
                                     int database) {
        const kit::HttpsAnswer answer =
            post(server, "/sync", headers(token, database), R"({"files":[],"timestamp":""})");
        std::set<uint64_t> out;
        for (const auto& record :
             moxel::format::decodeSyncRecords(answer.body.toStdString()).records)
            out.insert(record.stamp);
        return out;
    }
};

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

    // Four failures so far from this address: now even a good password waits.
    const SyncServerProcess::Account bob = server.addAccount("bob");
    EXPECT_EQ(post(server, "/list-files", "account: bob\ntoken: " + bob.password).status, 429u);
    const QString log = server.log();
    EXPECT_TRUE(log.contains("failed sign-in from 127.0.0.1 to /list-files as \"ann\""))
        << log.toStdString();
    EXPECT_TRUE(log.contains("refusing sign-ins from 127.0.0.1"));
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

}  // namespace
