// What a flood of files from outside costs the everyday work on a book.
// 1. Waiting files: `waiting` forged change files (213 bytes, unsigned, another copy's) arrive in
//    the book's sync folder as a synchronisation brings them; printed: the open that sets them
//    aside into the waiting folder, beside an open of the same book without them, and then,
//    while an offscreen main window has the book open, the window thread's processor time per
//    edit (a change, its part and the notification, as an editing window makes them), beside
//    the same edits with nothing waiting (the references).
// 2. The waiting dialog: the administrator clicks "N change files wait" with those files waiting
//    (each adds a user and sets the administrator's password as well); printed: how long the
//    window thread did not answer until the dialog showed, beside the longest such gap in a
//    second with nothing asked of it (the reference); the dialog's height beside the screen's,
//    and whether its buttons lie on the screen.
// 3. Unreadable parts: `junk` parts of 213 bytes that no reader takes lie in the sync folder;
//    printed: the open, then each of `saves` saves after one change, beside a save of the same
//    book without them (the reference).
//   waiting_parts_bench [waiting=10000] [junk=90001] [saves=3]

#include <stdlib.h>
#include <time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <random>
#include <string>

#include "MainWindowFixture.h"
#include "WindowHome.h"
#include "accounts/Categories.h"
#include "book/Users.h"
#include "format/SyncFile.h"
#include "kit/TNotificationCenter.h"
#include "kit/TestMode.h"
#include "store/User.h"

namespace {

constexpr qsizetype kFileSize = 213;

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// `count` copies of one change file of the book's copy at `copy`, made before the book had its
// key, padded to kFileSize bytes, named as parts of the book in its sync folder.
void forgeWaiting(const QString& copy, const TDocument& doc, int count) {
    const QString folder = doc.GetSyncFolder();
    TDocument other;
    other.Open(copy);
    other.setCurrentUser(moxel::FixedId::kAdministrator);
    other.categories->create("Forged", moxel::CategoryDirectory::kCategories);
    moxel::User intruder;
    intruder.userName = "Intruder";
    other.users->add(intruder);
    other.changePassword("mine", "");
    other.ExportPart(folder + QStringLiteral(".one"));
    QFile one(folder + QStringLiteral(".one"));
    one.open(QIODevice::ReadOnly);
    QByteArray bytes = one.readAll();
    one.remove();
    if (bytes.size() < kFileSize)
        bytes.append(QByteArray(kFileSize - bytes.size(), '\0'));
    const QString prefix = folder + QString::number(static_cast<int64_t>(doc.stamp)) + u'.';
    for (int i = 0; i < count; ++i) {
        QFile file(prefix + QString::number(2'000'000'000'000LL + i));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
}

// Parts named as the book's own whose body no reader takes.
void writeJunk(const TDocument& doc, int count) {
    const std::string header = moxel::format::SyncHeader{530, doc.stamp}.encode();
    std::mt19937 random(7);
    const QString prefix =
        doc.GetSyncFolder() + QString::number(static_cast<int64_t>(doc.stamp)) + u'.';
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = QByteArray::fromStdString(header) + QByteArray("\x78\x01", 2);
        while (bytes.size() < kFileSize) bytes.append(static_cast<char>(random()));
        QFile file(prefix + QString::number(1'000'000'000'000LL + i));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
}

// The window thread's processor time per edit, over `edits` edits.
double editCpuMs(TFormMain& window, int edits) {
    moxel::settle(window);
    const double start = threadCpuMs();
    for (int i = 0; i < edits; ++i) {
        window.Document->categories->create("Edit " + std::to_string(i),
                                            moxel::CategoryDirectory::kCategories);
        window.Document->ExportSyncData();
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        moxel::settle(window);
    }
    return (threadCpuMs() - start) / edits;
}

// One change and a save, in milliseconds.
double saveMs(TDocument& doc, int n) {
    QElapsedTimer took;
    took.start();
    doc.categories->create("Save " + std::to_string(n), moxel::CategoryDirectory::kCategories);
    doc.ExportSyncData();
    doc.Save();
    return static_cast<double>(took.elapsed());
}

// The dialog the waiting command shows (a message box once, a window of its own now).
QDialog* waitingDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog && dialog->isVisible() &&
            (qobject_cast<QMessageBox*>(dialog) ||
             dialog->objectName() == QStringLiteral("TFormWaitingParts")))
            return dialog;
    return nullptr;
}

// Clicks the waiting command as the administrator and measures the window until its dialog
// shows, which is then closed without taking anything in.
void waitingDialogCase(TFormMain& window) {
    moxel::settle(window);
    // The menu bar's count comes from a worker.
    QElapsedTimer counting;
    counting.start();
    while (
        !window.WaitingText().startsWith(QString::number(window.Document->WaitingFiles().parts)) &&
        counting.elapsed() < 300'000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    moxel::StallMeter idle;
    idle.start();
    QElapsedTimer second;
    second.start();
    while (second.elapsed() < 1000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double reference = idle.stop();

    kit::setTestMode(false);  // the real dialog, as a person sees it
    moxel::StallMeter meter;
    double stall = -1;
    QRect box, screen;
    bool buttonsShown = true;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QDialog* dialog = waitingDialog();
        if (!dialog)
            return;
        look.stop();
        stall = meter.stop();
        box = dialog->frameGeometry();
        screen = dialog->screen()->availableGeometry();
        for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (!button->isVisible())
                continue;
            const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
            buttonsShown = buttonsShown && screen.contains(place);
        }
        dialog->reject();
    });
    QElapsedTimer took;
    took.start();
    meter.start();
    look.start();
    window.BtWaitingClick();
    kit::setTestMode(true);
    std::printf(
        "the waiting dialog: the window did not answer for %.0f ms until it showed (reference, "
        "idle: %.0f ms); %.0f ms from the click until it closed; dialog %d x %d px on a screen "
        "of %d x %d; its buttons %s\n",
        stall, reference, static_cast<double>(took.elapsed()), box.width(), box.height(),
        screen.width(), screen.height(), buttonsShown ? "on the screen" : "off the screen");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int waiting = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int junk = argc > 2 ? std::atoi(argv[2]) : 90001;
    const int saves = argc > 3 ? std::atoi(argv[3]) : 3;
    constexpr int kEdits = 10;
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);

    QTemporaryDir home;
    moxel::prepareWindowHome(home);
    QApplication app(argc, argv);
    moxel::useProgramFolder(home);
    moxel::prepareMainWindow();
    moxel::confirmEmptyPassword();

    // 1. Waiting files.
    const QString book = home.filePath("Waiting.mfd");
    if (!moxel::newBook(book)) {
        std::fprintf(stderr, "the book could not be made\n");
        return 1;
    }
    // A copy from before the key: what it writes waits.
    const QString copy = book + QStringLiteral(".copy.mfd");
    QFile::copy(book, copy);
    {
        TFormMain window;
        window.Activated = true;
        window.show();
        window.OpenDocument(book);
        moxel::settle(window);
        if (!window.Document) {
            std::fprintf(stderr, "the book did not open\n");
            return 1;
        }
        window.SaveDocument([](int) {});  // the book gets its key
        moxel::settle(window);
        const double reference = editCpuMs(window, kEdits);
        QElapsedTimer took;
        took.start();
        window.OpenDocument(book);
        moxel::settle(window);
        const double referenceOpenMs = static_cast<double>(took.elapsed());
        forgeWaiting(copy, *window.Document, waiting);
        took.restart();
        window.OpenDocument(book);
        moxel::settle(window);
        const double openMs = static_cast<double>(took.elapsed());
        const double flooded = editCpuMs(window, kEdits);
        std::printf(
            "waiting files: %d; open setting them aside %.0f ms (reference, nothing to set "
            "aside: %.0f ms); window-thread CPU per edit %.2f ms (reference, nothing waiting: "
            "%.2f ms)\n",
            window.Document->WaitingFiles().count(), openMs, referenceOpenMs, flooded, reference);
        std::fflush(stdout);

        // 2. The waiting dialog.
        waitingDialogCase(window);
        window.Document.reset();
    }

    // 3. Unreadable parts.
    TDocument doc;
    const QString second = home.filePath("Junk.mfd");
    if (!moxel::newBook(second)) {
        std::fprintf(stderr, "the book could not be made\n");
        return 1;
    }
    doc.Open(second);
    doc.setCurrentUser(moxel::FixedId::kAdministrator);
    double reference = 0;
    for (int i = 0; i < saves; ++i) reference += saveMs(doc, i) / saves;
    writeJunk(doc, junk);
    QElapsedTimer took;
    took.start();
    TDocument again;
    again.Open(second);
    again.setCurrentUser(moxel::FixedId::kAdministrator);
    std::printf("junk parts: %d; open %.0f ms\n", junk, static_cast<double>(took.elapsed()));
    for (int i = 0; i < saves; ++i) {
        std::printf("save %d after one change: %.0f ms (reference, no junk: %.0f ms)\n", i + 1,
                    saveMs(again, 100 + i), reference);
        std::fflush(stdout);
    }
    std::printf("parts left in the sync folder: %lld\n",
                static_cast<long long>(again.ListSyncParts().size()));
    return 0;
}
