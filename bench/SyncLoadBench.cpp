// sync_load_bench: what large answers cost the sync server, and whether a good client is still
// answered while others crowd it. Starts the real server on 127.0.0.1 (a fresh database for each
// part) and prints each figure beside one measured in the same run:
//  - large reads: one account stores a full copy of --read-mb MB, then --reads clients download
//    it at once, then as many synchronise the book from nothing, as the program does (in pieces
//    where the server sends them); each asks again after the time a busy server names. The
//    server's peak memory beside its memory before, how long until every client had the whole
//    copy, and how many were told to wait.
//  - crowding: a good client synchronises a small book over and over for --seconds, alone and
//    then while another account holds --polls long polls from 8 addresses of its own (each
//    asking again as soon as it is answered) and --idle connections from 8 more send nothing
//    (each connecting again once closed). The good client's p50, p99 and slowest, and its
//    failures, beside the same client alone.
//
//   sync_load_bench [--server PATH] [--reads 32] [--read-mb 60] [--polls 400] [--idle 400]
//                   [--seconds 20] [--part reads|crowd|all]

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/cloud/RawConnection.h"
#include "../tests/cloud/TestCertificates.h"
#include "ProcessMemory.h"
#include "format/SyncRecords.h"
#include "kit/Https.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the values by copy, since sorting must not disturb the caller's list. The index is p times
// the count, rounded down: of 200 values, 0.99 gives index 198, the second largest. No values at
// all gives 0, which in the printed figures looks like a time of 0.0 ms, so read it beside the
// number answered.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With p at 1.0 the product equals the count, one past the end, and the clamp turns it into
    // the last and largest value; that is how the slowest figure is asked for. Up to 100 values,
    // 0.99 lands on the largest as well.
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// The server on a database of its own, with an account or two.
class Server {
  public:
    // Only prepares the directory and certificates; nothing runs yet. Callers add their accounts
    // first and then call start(), and both use the same sync.db in this temporary directory.
    explicit Server(const QString& program) : program_(program) {
        testcerts::make(dir_.path());
        options_.caFile = dir_.filePath("ca.pem");
        options_.totalTimeoutMs = 120000;
    }
    // Asks the process to end and gives it up to 10 seconds. Members are destroyed in reverse
    // order, so process_ is gone before dir_ removes the database and certificates it was using.
    ~Server() {
        process_.terminate();
        process_.waitForFinished(10000);
    }
    // Runs the server program a second time as a tool that writes the account into the same
    // database, and picks the password out of what it prints. That password is what the callers
    // send as the token.
    QString account(const QString& name) {
        QProcess tool;
        tool.start(program_, {"--db", dir_.filePath("sync.db"), "add-account", name});
        tool.waitForFinished(10000);
        for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
            // The prefix is 35 characters long with its closing space, so mid(35) starts at the
            // password. Change the text and the number together.
            if (line.startsWith("password for a server of your own: "))
                return line.mid(35).trimmed();
        }
        // Empty means that the tool did not run, did not finish in time or printed no such line;
        // callers test for it before they start the server.
        return {};
    }
    // No port is passed on the command line: it is read from the line in which the server says
    // where it listens. Waits at most 100 rounds of 100 ms, about 10 seconds, and returns false if
    // no port was seen by then.
    bool start(const QStringList& extra = {}) {
        process_.start(program_, QStringList{"--db", dir_.filePath("sync.db"), "--cert",
                                             dir_.filePath("server.pem"), "--key",
                                             dir_.filePath("server-key.pem")} +
                                     extra);
        static const QRegularExpression listening("listening on [0-9.]+:([0-9]+)");
        QByteArray out;
        for (int i = 0; i < 100 && port_ == 0; ++i) {
            process_.waitForReadyRead(100);
            // Output is gathered over the rounds, because the words before the port may arrive in
            // an earlier read than the port itself.
            out += process_.readAllStandardOutput();
            const auto match = listening.match(QString::fromLatin1(out));
            if (match.hasMatch())
                port_ = match.captured(1).toInt();
        }
        return port_ != 0;
    }
    int port() const { return port_; }
    QString host() const { return "127.0.0.1:" + QString::number(port_); }
    std::string pid() const { return std::to_string(process_.processId()); }
    const kit::HttpsOptions& options() const { return options_; }
    QString caFile() const { return options_.caFile; }

  private:
    QString program_;
    QTemporaryDir dir_;
    QProcess process_;
    kit::HttpsOptions options_;
    int port_ = 0;
};

// Lines are joined by \n with none after the last, so a caller that adds a header must begin it
// with \n.
QString headers(const QString& account, const QString& token, int book) {
    return "account: " + account + "\ntoken: " + token + "\ndatabase_id: " +
           QString::number(book) + "\nContent-Type: application/octet-stream";
}

// An empty `since` asks for the book from nothing. The value goes into the JSON as it is, without
// escaping, so it must be a timestamp the server gave or empty.
QByteArray syncBody(const QString& since) {
    return QByteArray(R"({"files":[],"timestamp":")") + since.toUtf8() + R"("})";
}

// One client's whole read: the answer asked again after a busy server's time, a synchronisation
// followed page by page and piece by piece. The bytes it got, and how often it was told to wait.
struct Read {
    // Counts whole bodies of successful answers, record headers included, so a complete copy comes
    // to slightly more than its own size.
    uint64_t bytes = 0;
    int waits = 0;
    bool failed = false;
};

// Two cursors drive the loop: `since` moves on from page to page, and `piece` moves within one
// page while `since` stays put. A /download ends with its first good answer; a /sync goes on until
// the server announces no more.
Read readAll(const Server& server, const QString& path, const QString& head) {
    Read read;
    QString since, piece;
    // A ceiling of 4 GiB, tested before each request, so that a server which always announces more
    // cannot keep the client here for ever.
    while (read.bytes < (uint64_t{4} << 30)) {
        uint64_t got = 0;
        const QString lines =
            head + (path == "/sync" ? "\npieces: 1" : "") + (piece.isEmpty() ? "" : "\npiece: " + piece);
        // The callback only counts the bytes and lets them go, so dozens of clients do not each
        // hold a copy in this process.
        const kit::HttpsAnswer answer = kit::Https::post(
            server.host(), path, lines, path == "/sync" ? syncBody(since) : QByteArray(),
            kit::TimestampHeader::kWanted, server.options(), [&got](const char*, size_t size) {
                got += size;
                return true;
            });
        // A busy server is not a failure. Neither cursor has changed, so after the pause the very
        // same request is sent again.
        if (answer.result == 0 && answer.status == 429) {
            ++read.waits;
            // A missing or unreadable header converts to 0, which becomes 1 second, so the client
            // never asks again without a pause.
            const int seconds = std::max(1, answer.headers.value("retry-after").toInt());
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            continue;
        }
        // Anything else ends the read. The bytes of this answer are left out, while those of
        // earlier pages and pieces stay counted.
        if (answer.result != 0 || answer.status != 200) {
            read.failed = true;
            return read;
        }
        read.bytes += got;
        if (path != "/sync")
            return read;
        // The header has three fields: a name, the offset where this piece starts and the full
        // length. Without the header the split gives one field, and the answer counts as a whole
        // page.
        const QList<QByteArray> pieceOf = answer.headers.value("piece").split(' ');
        if (pieceOf.size() == 3) {
            // Each piece comes with a record header of its own, which is no part of the offset.
            // For "K 1000 5000" and 2000 bytes after that header, end is 3000; that is below 5000,
            // so the next request carries "piece: K 3000". An end of 5000 falls through to the
            // next page.
            const uint64_t end = pieceOf[1].toULongLong() + got - moxel::format::SyncRecord::kHeaderSize;
            if (end < pieceOf[2].toULongLong()) {
                piece = QString::fromLatin1(pieceOf[0]) + ' ' + QString::number(end);
                continue;
            }
        }
        // Must be emptied before `since` moves on, or the next page would be asked for with an
        // offset into this one.
        piece.clear();
        if (answer.headers.value("more") != "1" || !answer.timestamp)
            return read;
        since = *answer.timestamp;
    }
    return read;
}

// Stores one random copy, finds its id and then runs the same crowd of readers over /download and
// /sync against one server process. Returns early with a printed line if the server or the upload
// fails.
void largeReads(const QString& program, int readers, int megabytes) {
    Server server(program);
    const QString token = server.account("reader");
    if (token.isEmpty() || !server.start()) {
        std::printf("large reads: the server did not start\n");
        return;
    }
    // The fixed seed gives the same bytes in every run, and random bytes leave compression nothing
    // to gain, so the size sent stays close to the size asked for.
    std::mt19937 random(5);
    std::string copy(size_t(megabytes) << 20, '\0');
    for (char& c : copy) c = static_cast<char>(random());
    std::string body;
    moxel::format::SyncRecord{0, std::move(copy)}.appendTo(body);
    const kit::HttpsAnswer stored =
        kit::Https::post(server.host(), "/upload", headers("reader", token, 1),
                         QByteArray::fromStdString(body), kit::TimestampHeader::kIgnored,
                         server.options());
    // The upload is done, so this process gives back its copy of the body before the readers
    // start.
    body.clear();
    body.shrink_to_fit();
    // The upload's answer is not searched for an id; the id comes from the account's file list,
    // and /download needs it as history_id.
    const kit::HttpsAnswer listed =
        kit::Https::post(server.host(), "/list-files", "account: reader\ntoken: " + token, {},
                         kit::TimestampHeader::kIgnored, server.options());
    static const QRegularExpression version(R"re("id":"([0-9]+)")re");
    const auto found = version.match(QString::fromUtf8(listed.body));
    if (stored.status != 200 || !found.hasMatch()) {
        std::printf("large reads: the copy was not stored (%u)\n", stored.status);
        return;
    }
    std::printf("large reads: a copy of %d MB, %d clients at once, load %.1f\n", megabytes,
                readers, moxel::bench::loadAverage());
    for (const QString& path : {QStringLiteral("/download"), QStringLiteral("/sync")}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The order matters: memory at rest is read first, then the peak is reset, then the
        // clients start. Without the reset, the upload or the /download round would show in the
        // peak of the round after it.
        const double before = moxel::bench::memoryMb(server.pid(), "VmRSS:");
        moxel::bench::resetPeak(server.pid());
        const QString head = headers("reader", token, 1) +
                             (path == "/download" ? "\nhistory_id: " + found.captured(1) : "");
        // Sized before any thread starts and not resized afterwards, so each thread can write to
        // its own element without a lock. The elements are read only after all joins.
        std::vector<Read> reads(static_cast<size_t>(readers));
        const auto began = Clock::now();
        std::vector<std::thread> clients;
        for (Read& read : reads)
            clients.emplace_back([&] { read = readAll(server, path, head); });
        for (std::thread& client : clients) client.join();
        const double took = ms(Clock::now() - began);
        const double peak = moxel::bench::memoryMb(server.pid());
        int whole = 0, waits = 0;
        for (const Read& read : reads) {
            // At least, not exactly, because the count includes record headers. For 60 MB the
            // threshold is 62914560 bytes.
            whole += !read.failed && read.bytes >= (uint64_t(megabytes) << 20) ? 1 : 0;
            waits += read.waits;
        }
        std::printf(
            "  %-9s %2d of %2d whole in %7.0f ms, %3d times told to wait; server %6.1f MB "
            "before, peak %7.1f MB (load %.1f)\n",
            qPrintable(path), whole, readers, took, waits, before, peak,
            moxel::bench::loadAverage());
    }
}

struct Timings {
    std::vector<double> values;
    int failures = 0;
};

// The good client: a synchronisation of a small book after another, for `seconds`.
Timings goodClient(const Server& server, const QString& token, int seconds) {
    Timings timings;
    kit::HttpsOptions options = server.options();
    // Shorter than the 120 seconds the large reads are allowed, so a request that gets stuck ends
    // as a failure here.
    options.totalTimeoutMs = 30000;
    // Looked at only between requests, so the last one may run past the end by as much as its own
    // timeout.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const auto began = Clock::now();
        const kit::HttpsAnswer answer =
            kit::Https::post(server.host(), "/sync", headers("good", token, 7), syncBody({}),
                             kit::TimestampHeader::kWanted, options);
        // Only answered requests enter the timings. A 429 counts as a failure and is not waited
        // out, so the percentiles must be read together with the failures.
        if (answer.result == 0 && answer.status == 200)
            timings.values.push_back(ms(Clock::now() - began));
        else
            ++timings.failures;
    }
    return timings;
}

// Measures the same good client twice on one server, first alone and then with the crowd's threads
// running, so that both lines of figures come from one machine state and one database.
void crowding(const QString& program, int polls, int idle, int seconds) {
    Server server(program);
    const QString good = server.account("good");
    const QString crowd = server.account("crowd");
    if (good.isEmpty() || crowd.isEmpty() || !server.start()) {
        std::printf("crowding: the server did not start\n");
        return;
    }
    kit::Https::post(server.host(), "/upload", headers("good", good, 7),
                     QByteArray::fromStdString([] {
                         std::string body;
                         moxel::format::SyncRecord{1, std::string(2048, 'g')}.appendTo(body);
                         return body;
                     }()),
                     kit::TimestampHeader::kIgnored, server.options());
    // One ordinary synchronisation gives the crowd its current timestamp, so that its polls ask
    // for what is newer than that instead of the book from nothing.
    const kit::HttpsAnswer first =
        kit::Https::post(server.host(), "/sync", headers("crowd", crowd, 9), syncBody({}),
                         kit::TimestampHeader::kWanted, server.options());
    // Despite its name this is the whole JSON body, with the timestamp inside it.
    const std::string since = syncBody(first.timestamp.value_or(QString())).toStdString();
    // Written out by hand because RawConnection sends plain bytes. Content-Length must match the
    // body exactly; with an empty timestamp it would be 27. All poll threads share this one string
    // and only read it.
    const std::string poll = "POST /sync HTTP/1.1\r\nHost: 127.0.0.1\r\naccount: crowd\r\ntoken: " +
                             crowd.toStdString() +
                             "\r\ndatabase_id: 9\r\nlongpoll: 1\r\nContent-Length: " +
                             std::to_string(since.size()) + "\r\n\r\n" + since;

    const double loadAlone = moxel::bench::loadAverage();
    const Timings alone = goodClient(server, good, seconds);

    std::atomic<bool> crowding{true};
    std::atomic<long> asked{0}, connected{0};
    std::vector<std::thread> others;
    for (int i = 0; i < polls; ++i) {
        others.emplace_back([&, i] {
            const std::string from = "127.0.0." + std::to_string(2 + i % 8);
            while (crowding) {
                RawConnection connection(server.port(), from.c_str());
                // The short pause keeps a refused client from spinning. Going round the loop
                // destroys this connection and opens a new one.
                if (!connection.secure(server.caFile()) || !connection.write(poll)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                ++asked;
                while (crowding && !connection.closed()) {
                    // Status 0 is treated as no answer yet: the loop looks again at `crowding` and
                    // at the connection. Any other status counts as an answer, and the same poll
                    // goes out again on the same connection.
                    if (connection.answer(200).status == 0)
                        continue;
                    ++asked;
                    if (!connection.write(poll))
                        break;
                }
            }
        });
    }
    for (int i = 0; i < idle; ++i) {
        others.emplace_back([&, i] {
            const std::string from = "127.0.0." + std::to_string(10 + i % 8);
            while (crowding) {
                RawConnection connection(server.port(), from.c_str());
                ++connected;
                // Nothing is sent, not even a TLS handshake, since secure() is not called. The
                // wait is cut into short turns so that the thread notices when `crowding` ends.
                while (crowding && !connection.closedWithin(200)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // Time for the crowd to connect before anything is measured. The counters are then noted, so
    // that what happened in these seconds is left out of the differences below.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double loadBefore = moxel::bench::loadAverage();
    const long askedBefore = asked, connectedBefore = connected;
    const Timings crowded = goodClient(server, good, seconds);
    const long askedDuring = asked - askedBefore, connectedDuring = connected - connectedBefore;
    const double loadAfter = moxel::bench::loadAverage();
    crowding = false;
    // The threads hold references to the server, the counters and the poll text, so all of them
    // must have ended before this function returns.
    for (std::thread& other : others) other.join();

    std::printf("crowding: %d long polls of another account from 8 addresses, %d idle connections "
                "from 8 more, %d s each\n",
                polls, idle, seconds);
    std::printf("  good client alone:   p50 %7.1f ms  p99 %7.1f ms  slowest %7.1f ms  %zu answered, "
                "%d failed (load %.1f)\n",
                percentile(alone.values, 0.5), percentile(alone.values, 0.99),
                percentile(alone.values, 1.0), alone.values.size(), alone.failures, loadAlone);
    std::printf("  good client crowded: p50 %7.1f ms  p99 %7.1f ms  slowest %7.1f ms  %zu answered, "
                "%d failed (load %.1f to %.1f)\n",
                percentile(crowded.values, 0.5), percentile(crowded.values, 0.99),
                percentile(crowded.values, 1.0), crowded.values.size(), crowded.failures,
                loadBefore, loadAfter);
    std::printf("  meanwhile: %ld long polls asked again after an answer (%.0f a second), %ld idle "
                "connections made\n",
                askedDuring, double(askedDuring) / seconds, connectedDuring);
}

}  // namespace

int main(int argc, char** argv) {
    int reads = 32, readMb = 60, polls = 400, idle = 400, seconds = 20;
    std::string part = "all";
    QString program =
        QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/../server/moxel-sync-server";
    // Arguments are read in pairs, so a last option without a value is ignored, and so is an
    // unknown option with its value. Text that is not a number reads as 0 and is raised to the
    // minimum: 1 for the reads, size and seconds (which later divides), 0 for polls and idle.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--server")
            program = QString::fromLocal8Bit(argv[i + 1]);
        else if (arg == "--reads")
            reads = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--read-mb")
            readMb = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--polls")
            polls = std::max(0, std::atoi(argv[i + 1]));
        else if (arg == "--idle")
            idle = std::max(0, std::atoi(argv[i + 1]));
        else if (arg == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--part")
            part = argv[i + 1];
    }
    // Writing to a connection the server has closed would otherwise end the whole process with
    // this signal; ignored, it becomes a failed write that the poll threads handle by connecting
    // again.
    signal(SIGPIPE, SIG_IGN);
    std::printf("sync_load_bench: server %s, %u cores\n", qPrintable(program),
                std::thread::hardware_concurrency());
    if (part == "all" || part == "reads")
        largeReads(program, reads, readMb);
    if (part == "all" || part == "crowd")
        crowding(program, polls, idle, seconds);
    return 0;
}
