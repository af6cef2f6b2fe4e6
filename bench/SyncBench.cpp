// sync_bench: the sync server under an office of open windows. Starts the real server on
// 127.0.0.1 and N simulated clients (5 to a book); each holds a long poll and makes a change
// every 1-3 s. Prints the upload and sync times, errors, the server's memory and how soon a
// change reached the other clients of its book; beside them, measured in the same run, a
// request that needs no store and a small write synced to the disk under the database, since
// the machine may be shared. Then one client synchronises a whole book of --book-mb MB from the
// start, and the server's memory growth is printed beside the book's size. Last, what bodies
// cost the server: 32 requests for quotes of 1 MB of "[", 8 synchronisations of 4 MB of "[" and
// 8 of 4 MB of blanks before a request at once, then 4 uploads of 120 MB of one account at once;
// each the growth of the server's peak memory and what it still holds afterwards.
//
//   sync_bench [--clients 50] [--seconds 60] [--book-mb 64] [--server PATH] [--dir FOLDER]
//              [--bodies 0|1]
//
// FOLDER holds the server's database (default: the system's temporary folder); every upload
// waits for the database to reach the disk, so the disk under it counts.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/cloud/TestCertificates.h"
#include "ProcessMemory.h"
#include "format/SyncRecords.h"
#include "kit/Https.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClientsPerBook = 5;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Samples {
    std::mutex mutex;
    std::vector<double> values;
    void add(double value) {
        std::lock_guard lock(mutex);
        values.push_back(value);
    }
    double percentile(double p) {
        std::lock_guard lock(mutex);
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
        return values[at];
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return values.size();
    }
};

double memoryMb(qint64 pid, const char* field = "VmHWM:") {
    return moxel::bench::memoryMb(std::to_string(pid), field);
}

bool resetPeak(qint64 pid) {
    return moxel::bench::resetPeak(std::to_string(pid));
}

using moxel::bench::loadAverage;

// A small write synced to the disk under the database, as each stored upload is.
double syncedWriteMs(const QString& folder) {
    const QByteArray path = (folder + "/reference-write").toLocal8Bit();
    const auto began = Clock::now();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const std::string bytes(2048, 'r');
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::fdatasync(fd);
    ::close(fd);
    return written ? ms(Clock::now() - began) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 50, seconds = 60, bookMb = 64, bodies = 1;
    QString folder;
    QString serverProgram =
        QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + "/../server/moxel-sync-server";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--clients")
            clients = std::max(kClientsPerBook, std::atoi(argv[i + 1]));
        else if (arg == "--seconds")
            seconds = std::max(5, std::atoi(argv[i + 1]));
        else if (arg == "--book-mb")
            bookMb = std::max(0, std::atoi(argv[i + 1]));
        else if (arg == "--server")
            serverProgram = QString::fromLocal8Bit(argv[i + 1]);
        else if (arg == "--dir")
            folder = QString::fromLocal8Bit(argv[i + 1]);
        else if (arg == "--bodies")
            bodies = std::atoi(argv[i + 1]);
    }
    signal(SIGPIPE, SIG_IGN);

    QTemporaryDir dir(folder.isEmpty() ? QDir::tempPath() + "/sync_bench-XXXXXX"
                                       : folder + "/sync_bench-XXXXXX");
    testcerts::make(dir.path());
    const QString db = dir.filePath("sync.db");
    QProcess tool;
    tool.start(serverProgram, {"--db", db, "add-account", "bench"});
    tool.waitForFinished(10000);
    QString token;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("password for a server of your own: "))
            token = line.mid(35).trimmed();
    }
    if (token.isEmpty()) {
        std::fprintf(stderr, "cannot make an account with %s\n", qPrintable(serverProgram));
        return 1;
    }

    // Every book of the run is the one account's; a server that limits an account's books is
    // told to take them all.
    QProcess usage;
    usage.start(serverProgram, {});
    usage.waitForFinished(10000);
    QStringList limits{"--max-per-address", "1000"};
    if (usage.readAllStandardError().contains("--max-books"))
        limits << "--max-books"
               << "100000";
    QProcess server;
    server.start(serverProgram, QStringList{"--db", db, "--cert", dir.filePath("server.pem"),
                                            "--key", dir.filePath("server-key.pem")} +
                                    limits);
    int port = 0;
    static const QRegularExpression listening("listening on [0-9.]+:([0-9]+)");
    QByteArray out;
    for (int i = 0; i < 100 && port == 0; ++i) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
        const auto match = listening.match(QString::fromLatin1(out));
        if (match.hasMatch())
            port = match.captured(1).toInt();
    }
    if (port == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const QString host = "127.0.0.1:" + QString::number(port);
    kit::HttpsOptions options;
    options.caFile = dir.filePath("ca.pem");
    options.totalTimeoutMs = 40000;

    const double loadBefore = loadAverage();
    Samples uploads, syncs, arrivals, plain, disk;
    std::atomic<int> errors{0}, stopped{0};
    std::atomic<bool> running{true};
    std::mutex sentMutex;
    std::map<uint64_t, Clock::time_point> sent;  // stamp -> when its upload began
    std::atomic<long> expected{0};

    auto headers = [&](int book, bool longPoll) {
        return "account: bench\ntoken: " + token + "\ndatabase_id: " + QString::number(book + 1) +
               "\nContent-Type: application/octet-stream" + (longPoll ? "\nlongpoll: 1" : "");
    };
    auto syncBody = [](const QString& since) {
        return QByteArray(R"({"files":[],"timestamp":")") + since.toUtf8() + R"("})";
    };
    auto fine = [&](const kit::HttpsAnswer& answer) {
        if (answer.result == 0 && (answer.status == 200 || answer.status == 204))
            return true;
        if (running)
            ++errors;
        return false;
    };

    std::vector<std::thread> threads;
    // The references: a request the store has no part in, and the disk's own synced write.
    threads.emplace_back([&] {
        while (running) {
            const auto began = Clock::now();
            const kit::HttpsAnswer answer =
                kit::Https::post(host, "/downloads/update.txt", "Content-Type: text/plain", {},
                                 kit::TimestampHeader::kIgnored, options);
            if (answer.result == 0)
                plain.add(ms(Clock::now() - began));
            if (const double written = syncedWriteMs(dir.path()); written >= 0)
                disk.add(written);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    for (int client = 0; client < clients; ++client) {
        const int book = client / kClientsPerBook;
        // The long poll: what the others of the book changed.
        threads.emplace_back([&, client, book] {
            const uint64_t own = static_cast<uint64_t>(client + 1) * 1'000'000'000ULL;
            kit::HttpsAnswer first =
                kit::Https::post(host, "/sync", headers(book, false), syncBody({}),
                                 kit::TimestampHeader::kWanted, options);
            if (!fine(first) || !first.timestamp)
                return;
            QString since = *first.timestamp;
            while (running) {
                const kit::HttpsAnswer answer =
                    kit::Https::post(host, "/sync", headers(book, true), syncBody(since),
                                     kit::TimestampHeader::kWanted, options);
                if (!fine(answer))
                    break;
                if (answer.status != 200)
                    continue;
                const auto now = Clock::now();
                for (const auto& record :
                     moxel::format::decodeSyncRecords(answer.body.toStdString()).records) {
                    if (record.stamp / 1'000'000'000ULL == own / 1'000'000'000ULL)
                        continue;
                    std::lock_guard lock(sentMutex);
                    const auto found = sent.find(record.stamp);
                    if (found != sent.end())
                        arrivals.add(ms(now - found->second));
                }
                if (answer.timestamp)
                    since = *answer.timestamp;
            }
            ++stopped;
        });
        // The changes: one every 1-3 s, each followed by a synchronisation.
        threads.emplace_back([&, client, book] {
            std::mt19937 random(static_cast<unsigned>(client * 7919 + 1));
            std::uniform_int_distribution<int> pause(1000, 3000);
            uint64_t stamp = static_cast<uint64_t>(client + 1) * 1'000'000'000ULL;
            const auto end = Clock::now() + std::chrono::seconds(seconds);
            QString since;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            while (Clock::now() < end) {
                std::string body;
                moxel::format::SyncRecord{++stamp, std::string(2048, 'c')}.appendTo(body);
                const auto began = Clock::now();
                {
                    std::lock_guard lock(sentMutex);
                    sent[stamp] = began;
                }
                const kit::HttpsAnswer upload = kit::Https::post(
                    host, "/upload", headers(book, false), QByteArray::fromStdString(body),
                    kit::TimestampHeader::kIgnored, options);
                if (fine(upload)) {
                    uploads.add(ms(Clock::now() - began));
                    expected += kClientsPerBook - 1;
                }
                const auto syncBegan = Clock::now();
                const kit::HttpsAnswer sync =
                    kit::Https::post(host, "/sync", headers(book, false), syncBody(since),
                                     kit::TimestampHeader::kWanted, options);
                if (fine(sync)) {
                    syncs.add(ms(Clock::now() - syncBegan));
                    since = sync.timestamp.value_or(since);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds) + std::chrono::seconds(3));
    const double memory = memoryMb(server.processId());
    const double loadAfter = loadAverage();
    running = false;
    // Ends the held polls: each answers at once when its book changes.
    for (int book = 0; book * kClientsPerBook < clients; ++book) {
        std::string body;
        moxel::format::SyncRecord{1, "end"}.appendTo(body);
        kit::Https::post(host, "/upload", headers(book, false), QByteArray::fromStdString(body),
                         kit::TimestampHeader::kIgnored, options);
    }
    for (std::thread& thread : threads) thread.join();

    // A whole book from the start: a copy of half of it, and parts of 1 MB, stored in uploads of
    // at most 32 MB; then read page by page while the server follows.
    double bookGrowth = -1, bookMs = 0;
    uint64_t bookBytes = 0, bookRead = 0;
    if (bookMb > 0) {
        const int wholeBook = 1000;
        std::mt19937 random(7);
        auto bytesOf = [&](size_t size) {
            std::string text(size, '\0');
            for (char& c : text) c = static_cast<char>(random());
            return text;
        };
        std::vector<std::string> uploadsOfBook(1);
        moxel::format::SyncRecord{0, bytesOf(size_t(bookMb) << 19)}.appendTo(uploadsOfBook.back());
        bookBytes = uint64_t(bookMb) << 19;
        for (uint64_t stamp = 1; bookBytes < (uint64_t(bookMb) << 20); ++stamp) {
            if (uploadsOfBook.back().size() >= (size_t{32} << 20))
                uploadsOfBook.emplace_back();
            moxel::format::SyncRecord{stamp, bytesOf(size_t{1} << 20)}.appendTo(
                uploadsOfBook.back());
            bookBytes += size_t{1} << 20;
        }
        bool stored = true;
        for (const std::string& body : uploadsOfBook) {
            stored &= kit::Https::post(host, "/upload", headers(wholeBook, false),
                                       QByteArray::fromStdString(body),
                                       kit::TimestampHeader::kIgnored, options)
                          .status == 200;
        }
        uploadsOfBook.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double before = memoryMb(server.processId(), "VmRSS:");
        if (stored && resetPeak(server.processId())) {
            QString since;
            const auto began = Clock::now();
            for (int page = 0; page < 10000; ++page) {
                const kit::HttpsAnswer answer =
                    kit::Https::post(host, "/sync", headers(wholeBook, false), syncBody(since),
                                     kit::TimestampHeader::kWanted, options);
                if (answer.status != 200 || !answer.timestamp) {
                    ++errors;
                    break;
                }
                bookRead += static_cast<uint64_t>(answer.body.size());
                since = *answer.timestamp;
                if (answer.headers.value("more") != "1")
                    break;
            }
            bookMs = ms(Clock::now() - began);
            bookGrowth = memoryMb(server.processId()) - before;
        }
    }
    // What bodies cost: each burst at once, the peak's growth and what stays after it.
    struct Burst {
        const char* what;
        double peak = -1, kept = -1;
        int answered = 0, refused = 0;
    };
    std::vector<Burst> bursts;
    auto burst = [&](const char* what, int count, const QString& path, const QString& head,
                     const QByteArray& body) {
        Burst result{what};
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double before = memoryMb(server.processId(), "VmRSS:");
        if (!resetPeak(server.processId()))
            return result;
        std::vector<std::thread> senders;
        std::atomic<int> ok{0}, no{0};
        for (int i = 0; i < count; ++i) {
            senders.emplace_back([&] {
                kit::HttpsOptions large = options;
                large.totalTimeoutMs = 120000;
                const kit::HttpsAnswer answer =
                    kit::Https::post(host, path, head, body, kit::TimestampHeader::kIgnored, large);
                (answer.result == 0 && answer.status == 200 ? ok : no)++;
            });
        }
        for (std::thread& sender : senders) sender.join();
        result.peak = memoryMb(server.processId()) - before;
        // Long enough for the threads of the burst to end.
        std::this_thread::sleep_for(std::chrono::seconds(12));
        result.kept = memoryMb(server.processId(), "VmRSS:") - before;
        result.answered = ok;
        result.refused = no;
        return result;
    };
    if (bodies) {
        bursts.push_back(burst("32 quotes of 1 MB of \"[\"", 32, "/quotes/download",
                               "Content-Type: application/json", QByteArray(1 << 20, '[')));
        bursts.push_back(burst("8 syncs of 4 MB of \"[\"", 8, "/sync", headers(2000, false),
                               QByteArray(4 << 20, '[')));
        // Read whole and answered: what the buffers of bodies that are let in leave behind.
        bursts.push_back(burst("8 syncs of 4 MB of blanks", 8, "/sync", headers(2000, false),
                               QByteArray((4 << 20) - 64, ' ') + syncBody({})));
        std::string upload;
        std::mt19937 random(11);
        for (uint64_t stamp = 1; stamp <= 2; ++stamp) {
            std::string part(size_t{60} << 20, '\0');
            for (char& c : part) c = static_cast<char>(random());
            moxel::format::SyncRecord{stamp, std::move(part)}.appendTo(upload);
        }
        bursts.push_back(burst("4 uploads of 120 MB", 4, "/upload", headers(3000, false),
                               QByteArray::fromStdString(upload)));
    }
    const double threadsLeft = [&] {
        std::ifstream status("/proc/" + std::to_string(server.processId()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Threads:", 0) == 0)
                return std::stod(line.substr(8));
        }
        return -1.0;
    }();
    server.terminate();
    server.waitForFinished(10000);

    std::printf("sync_bench: %d clients (%d books), %d s, server on %s, database in %s\n", clients,
                clients / kClientsPerBook, seconds, qPrintable(host), qPrintable(dir.path()));
    std::printf("load average %.1f at the start, %.1f at the end, on %u cores\n", loadBefore,
                loadAfter, std::thread::hardware_concurrency());
    std::printf("upload  p50 %7.1f ms  p99 %7.1f ms  (%zu uploads; target p99 < 500 ms)\n",
                uploads.percentile(0.5), uploads.percentile(0.99), uploads.count());
    std::printf("sync    p50 %7.1f ms  p99 %7.1f ms  (%zu syncs; target p99 < 500 ms)\n",
                syncs.percentile(0.5), syncs.percentile(0.99), syncs.count());
    std::printf(
        "arrival p50 %7.1f ms  p99 %7.1f ms  (%zu of %ld at other clients; target p99 "
        "< 1000 ms)\n",
        arrivals.percentile(0.5), arrivals.percentile(0.99), arrivals.count(), expected.load());
    std::printf("errors  %d (target 0)\n", errors.load());
    std::printf("server memory peak %.1f MB (target < 100 MB)\n", memory);
    std::printf("reference: request without the store p50 %7.1f ms  p99 %7.1f ms  (%zu)\n",
                plain.percentile(0.5), plain.percentile(0.99), plain.count());
    std::printf("reference: 2 KB write synced to disk p50 %7.1f ms  p99 %7.1f ms  (%zu)\n",
                disk.percentile(0.5), disk.percentile(0.99), disk.count());
    for (const Burst& b : bursts) {
        std::printf(
            "bodies: %-28s peak grew %7.1f MB, %7.1f MB kept after 12 s (%d answered 200, %d "
            "not)\n",
            b.what, b.peak, b.kept, b.answered, b.refused);
    }
    if (!bursts.empty())
        std::printf("server threads at the end: %.0f\n", threadsLeft);
    if (bookGrowth >= 0) {
        std::printf(
            "whole book: %.1f MB read from the start in %.0f ms; server memory grew %.1f MB "
            "(%.2f times the book)\n",
            double(bookRead) / 1048576.0, bookMs, bookGrowth,
            bookGrowth / (double(bookBytes) / 1048576.0));
    } else if (bookMb > 0) {
        std::printf(
            "whole book: not measured (the book was not stored, or the peak of memory "
            "cannot be reset)\n");
    }
    return 0;
}
