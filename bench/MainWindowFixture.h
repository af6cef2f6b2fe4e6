#pragma once

// What the benchmarks of the main window share: the windows in test mode past the first start, a
// new book, waiting for the window to be idle, and the meter of the window thread's stalls.

#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "AppSettings.h"
#include "Document.h"
#include "SettingsKeys.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "ui/common/ResourcesForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/PasswordForm.h"

namespace moxel {

// The windows' resources, test mode, and not the first start (no quick start, no licence).
// REQUIRES: the application object was made.
inline void prepareMainWindow() {
    static TFormResources resources;
    kit::setTestMode(true);
    AppSettings::WriteMainInteger(AppSettings::GetIniFile(), AppSettings::Keys::kStartDate, 45000);
}

// The next modal dialog is the password of the built-in user, whose empty password is confirmed.
inline void confirmEmptyPassword() {
    kit::setNextModalHandler([](QDialog& dialog) {
        static_cast<TFormPassword&>(dialog).BtOk->click();
        return dialog.result();
    });
}

// A new book of the defaults, saved at `path` and named by it; null when it cannot be made.
inline std::shared_ptr<TDocument> newBook(const QString& path) {
    // A template that holds no book: the new book is made of the defaults.
    const QString notABook = path + QStringLiteral(".template");
    QFile text(notABook);
    if (!text.open(QIODevice::WriteOnly) || text.write("not a database") < 0)
        return nullptr;
    text.close();
    auto doc = std::make_shared<TDocument>();
    if (doc->New(notABook) != DbResult::Ok || doc->SaveTo(path) != DbResult::Ok)
        return nullptr;
    doc->FileName = path;
    return doc;
}

// Runs the event loop until the window is idle again.
inline void settle(TFormMain& window) {
    while (window.IsBusy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
}

// The longest gap between the ticks of a fast timer on the window thread while it runs.
class StallMeter {
  public:
    StallMeter() {
        ticker_.setInterval(2);
        ticker_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        lastWork_ = threadTime();
        ticker_.start();
    }
    // The longest stall in ms.
    double stop() {
        tick();
        ticker_.stop();
        return static_cast<double>(longest_) / 1e6;
    }
    // When the longest stall began, in ms from the start.
    double longestAt() const { return static_cast<double>(longestAt_) / 1e6; }
    // The processor time the window thread itself spent in the longest stall: what is left of
    // the stall was waiting for a processor (the machine busy), not work on the window thread.
    double longestWork() const { return static_cast<double>(longestWork_) / 1e6; }

  private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 work = threadTime();
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestAt_ = last_;
            longestWork_ = work - lastWork_;
        }
        last_ = now;
        lastWork_ = work;
    }
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestAt_ = 0;
    qint64 lastWork_ = 0;
    qint64 longestWork_ = 0;

    static qint64 threadTime() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
};

}  // namespace moxel
