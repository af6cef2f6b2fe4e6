// Saves killed part-way: a child process opens a book and saves it after a change, again and
// again, until it is killed (SIGKILL) at a random moment; `kills` such children in turn. Printed:
// the temporary files of the book left beside it after the kills, then after one more save of
// the book by a process that runs to its end; beside them, the book's size and the time of one
// save (the reference that the kills are spread over).
//   killed_saves_bench [kills=462] [transactions=100000]

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <string>

#include "BookGenerator.h"
#include "Document.h"
#include "accounts/Categories.h"
#include "format/Codes.h"

namespace {

// The temporary files a whole-file write makes beside the book.
int leftovers(const QString& book) {
    const QFileInfo info(book);
    const QRegularExpression temporary(QStringLiteral("^%1\\.[0-9a-f]{12}\\.tmp$")
                                           .arg(QRegularExpression::escape(info.fileName())));
    int count = 0;
    for (const QString& name : QDir(info.path()).entryList(QDir::Files | QDir::Hidden))
        count += temporary.match(name).hasMatch() ? 1 : 0;
    return count;
}

// One change and a save; its time in ms, or -1 when it failed.
double changeAndSave(TDocument& doc, int n) {
    QElapsedTimer took;
    took.start();
    doc.categories->create("Save " + std::to_string(n), moxel::CategoryDirectory::kCategories);
    return doc.Save() == moxel::DbResult::Ok ? static_cast<double>(took.elapsed()) : -1;
}

// The child: opens the book, says so on `ready`, then saves until it is killed.
int saveForEver(const QString& book, int ready) {
    TDocument doc;
    if (doc.Open(book) != moxel::DbResult::Ok ||
        !doc.setCurrentUser(moxel::FixedId::kAdministrator))
        return 1;
    const char byte = 1;
    if (::write(ready, &byte, 1) != 1)
        return 1;
    for (int n = 0;; ++n) changeAndSave(doc, n);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        if (argc < 2 || std::string(argv[1]) != "--child")
            qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--child")
        return saveForEver(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));

    const int kills = argc > 1 ? std::atoi(argv[1]) : 462;
    moxel::BookSpec shape;
    shape.transactions = argc > 2 ? std::atoll(argv[2]) : 100'000;
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);

    const QString book = home.filePath("book.mfd");
    double saveMs = 0;
    {
        TDocument doc;
        const QString notABook = home.filePath("template");
        QFile text(notABook);
        if (!text.open(QIODevice::WriteOnly) || text.write("not a database") < 0)
            return 2;
        text.close();
        if (doc.New(notABook) != moxel::DbResult::Ok)
            return 2;
        moxel::generateBook(doc, shape);
        if (doc.SaveTo(book) != moxel::DbResult::Ok)
            return 2;
        doc.FileName = book;
        doc.setCurrentUser(moxel::FixedId::kAdministrator);
        for (int i = 0; i < 3; ++i) saveMs += changeAndSave(doc, -1 - i) / 3;
    }
    std::printf("book of %lld transactions, %.1f MB; one save %.0f ms\n",
                static_cast<long long>(shape.transactions),
                static_cast<double>(QFileInfo(book).size()) / 1e6, saveMs);
    std::fflush(stdout);

    std::mt19937 random(88);
    std::uniform_real_distribution<double> moment(0.0, 2.0 * saveMs);
    for (int i = 0; i < kills; ++i) {
        int ready[2];
        if (::pipe(ready) != 0)
            return 2;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execl(argv[0], argv[0], "--child", qPrintable(book), fd.c_str(),
                    static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool opened = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (opened)
            ::usleep(static_cast<useconds_t>(moment(random) * 1000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    const int afterKills = leftovers(book);

    TDocument doc;
    if (doc.Open(book) != moxel::DbResult::Ok ||
        !doc.setCurrentUser(moxel::FixedId::kAdministrator))
        return 2;
    const double lastSave = changeAndSave(doc, 1'000'000);
    std::printf(
        "%d kills: %d temporary files of the book left; after the next save (%.0f ms): "
        "%d\n",
        kills, afterKills, lastSave, leftovers(book));
    return 0;
}
