// first_sync_bench: the memory of a book's first synchronisation on a new computer. The real
// server holds a book of `mb` MB as a large one is held: a full copy ("main") of half of it and
// parts of 1 MB for the rest. A second computer with a copy of the book's file, never
// synchronised, runs the program's own synchronisation (its pages, the files placed in the sync
// folder, their merge or setting aside). Printed: the growth of the process's peak memory
// through it, beside the book's size and beside what the server sent; and the growth of the
// server's peak while it stored the full copy, beside the copy's size.
//   first_sync_bench [mb=200]
//
// The copy and the parts are random bytes behind the book's header: the merge refuses them at
// once, so the figure is what the transport and the placing cost, not a model's.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>

#include "../tests/cloud/SyncServerProcess.h"
#include "../tests/services/TempHome.h"
#include "AppSettings.h"
#include "CloudClient.h"
#include "CloudSync.h"
#include "Document.h"
#include "ProcessMemory.h"
#include "format/DatabaseFile.h"
#include "format/SyncRecords.h"
#include "kit/Worker.h"

namespace {

// Points this computer's settings at the server, signed in.
void useServer(const SyncServerProcess& server, const QString& account, const QString& token) {
    AppSettings::ReleaseIniFile();
    kit::IniFile& ini = AppSettings::GetIniFile();
    using namespace MoxelCloud::Keys;
    ini.writeString(kSection, kCaFile, server.caFile());
    ini.writeString(kSection, kSyncServer, server.url());
    for (const QStringView key : {kCloudHost, kWebHost, kRegionalWebHost})
        ini.writeString(kSection, key, server.host());
    ini.writeInt(kSection, kRequestTimeout, 600000);
    ini.writeString(AppSettings::Keys::kMain, AppSettings::Keys::kSyncAccount, account);
    ini.writeString(AppSettings::Keys::kMain, AppSettings::Keys::kSyncToken, token);
}

}  // namespace

int main(int argc, char** argv) {
    const int mb = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TempHome home;
    QApplication app(argc, argv);
    MoxelCloud::Install();
    SyncServerProcess server({"--max-part", "1G", "--max-request", "1G", "--max-book", "4G"});
    const SyncServerProcess::Account account = server.addAccount("bench");
    const kit::HttpsAnswer signIn = kit::Https::post(
        server.host(), "auth/account", "Content-Type: application/json\ntoken: " + account.key,
        "{}", kit::TimestampHeader::kIgnored, server.options());
    if (signIn.status != 200) {
        std::fprintf(stderr, "cannot sign in\n");
        return 1;
    }
    const QString token = QString::fromStdString(
        nlohmann::json::parse(signIn.body.toStdString())["token"].get<std::string>());
    useServer(server, account.name, token);

    // The book, linked, on the first computer.
    QDir().mkpath(home.path("a"));
    QFile text(home.path("template.txt"));
    text.open(QIODevice::WriteOnly);
    text.write("not a database");
    text.close();
    {
        TDocument made;
        made.New(home.path("template.txt"));
        made.SaveTo(home.path("a/Books.mfd"));
    }
    auto first = std::make_shared<TDocument>();
    first->Open(home.path("a/Books.mfd"));
    first->setCurrentUser(moxel::FixedId::kAdministrator);
    first->storage->beginAction(moxel::kActionEdit);
    first->settings->setSyncAccount(account.name.toStdString(), "", "Books.mfd");
    first->Save();
    const int64_t stamp = static_cast<int64_t>(first->stamp);

    // What the server holds: a copy of half the book behind the book's header, and parts.
    QFile book(home.path("a/Books.mfd"));
    book.open(QIODevice::ReadOnly);
    const std::string header =
        book.read(moxel::format::FileHeader::kSize).toStdString();
    std::mt19937 random(5);
    auto bytesOf = [&](size_t size) {
        std::string out(size, '\0');
        for (char& c : out) c = static_cast<char>(random());
        return out;
    };
    const QString headers = "account: " + account.name + "\ntoken: " + token +
                            "\ndatabase_id: " + QString::number(stamp) +
                            "\nfilename: Books\nContent-Type: application/octet-stream";
    kit::HttpsOptions options = server.options();
    options.totalTimeoutMs = 600000;
    uint64_t sent = 0;
    bool stored = true;
    // What storing the copy costs the server, beside its size.
    double serverGrew = -1;
    {
        std::string body;
        moxel::format::SyncRecord{0, header + bytesOf((size_t(mb) << 19) - header.size())}
            .appendTo(body);
        sent += body.size();
        const std::string pid = std::to_string(server.pid());
        const double serverBefore = moxel::bench::memoryMb(pid, "VmRSS:");
        const bool reset = moxel::bench::resetPeak(pid);
        stored &= kit::Https::post(server.host(), "/upload", headers,
                                   QByteArray::fromStdString(body), kit::TimestampHeader::kIgnored,
                                   options)
                      .status == 200;
        if (reset)
            serverGrew = moxel::bench::memoryMb(pid) - serverBefore;
    }
    for (uint64_t part = 1; part <= uint64_t(mb) / 2 && stored;) {
        std::string body;
        for (int i = 0; i < 32 && part <= uint64_t(mb) / 2; ++i, ++part)
            moxel::format::SyncRecord{1'700'000'000'000 + part, bytesOf(size_t{1} << 20)}.appendTo(
                body);
        sent += body.size();
        stored &= kit::Https::post(server.host(), "/upload", headers,
                                   QByteArray::fromStdString(body), kit::TimestampHeader::kIgnored,
                                   options)
                      .status == 200;
    }
    first.reset();
    if (!stored) {
        std::fprintf(stderr, "the server did not take the book\n");
        return 1;
    }

    // The second computer: a copy of the file, never synchronised.
    QDir().mkpath(home.path("b"));
    QFile::copy(home.path("a/Books.mfd"), home.path("b/Books.mfd"));
    qputenv("XDG_CONFIG_HOME", home.path("config-b").toUtf8());
    useServer(server, account.name, token);
    auto second = std::make_shared<TDocument>();
    second->Open(home.path("b/Books.mfd"));
    second->setCurrentUser(moxel::FixedId::kAdministrator);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const double load = moxel::bench::loadAverage();
    const double before = moxel::bench::memoryMb("self", "VmRSS:");
    if (!moxel::bench::resetPeak("self")) {
        std::fprintf(stderr, "the peak of memory cannot be reset\n");
        return 1;
    }
    QElapsedTimer took;
    took.start();
    int32_t result = -1;
    uint32_t status = 0;
    bool done = false;
    MoxelCloud::StartSync(second, [&](int32_t r, uint32_t s) {
        if (!done) {
            result = r;
            status = s;
        }
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ms = static_cast<double>(took.elapsed());
    const double grew = moxel::bench::memoryMb("self", "VmHWM:") - before;
    MoxelCloud::StopLongPoll();
    kit::Worker::waitForIdle(60000);
    QApplication::processEvents();

    const qsizetype placed =
        QDir(second->GetSyncFolder()).entryList(QDir::Files).size() +
        QDir(second->GetSyncFolder() + QStringLiteral("unreadable/")).entryList(QDir::Files).size();
    std::printf("first_sync_bench: load average %.1f, %u cores\n", load,
                std::thread::hardware_concurrency());
    std::printf(
        "first synchronisation of a %d MB book (a copy of %d MB and %d parts of 1 MB; %.1f MB "
        "sent): result %d status %u in %.0f ms, %lld files placed; peak memory grew %.1f MB "
        "(%.2f times the book)\n",
        mb, mb / 2, mb / 2, double(sent) / 1048576.0, result, status, ms,
        static_cast<long long>(placed), grew, grew / mb);
    if (serverGrew >= 0)
        std::printf("the server's peak memory grew %.1f MB while it stored the copy of %d MB\n",
                    serverGrew, mb / 2);
    second.reset();
    return 0;
}
