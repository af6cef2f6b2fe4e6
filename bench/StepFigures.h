#pragma once

// What window_bench measures of each step of a window session: the longest stall of the window
// thread from inside (an event posted every 10 ms) and from outside (keys through the X server,
// XKeyProbe.h), the window thread's own share of it, the longest wait of a change for a reader
// (as the lock's watchdog counts it, WriteWaits.h), the time until the window is quiet, the memory and the load average; and what
// it looks for meanwhile (the book's title, the overview's rows). One table row per step.

#include <time.h>

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Settle.h"
#include "WriteWaits.h"
#include "XKeyProbe.h"
#include "kit/MemoryReturn.h"
#include "kit/Worker.h"
#include "ui/main/MainForm.h"

namespace window_bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline int64_t statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0)
            return std::stoll(line.substr(length)) * 1024;
    return 0;
}
inline int64_t residentBytes() {
    return statusBytes("VmRSS:");
}
inline int64_t peakBytes() {
    return statusBytes("VmHWM:");
}
// Starts a new peak from the memory resident now.
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}
// The load average over the last minute.
inline double loadAverageNow() {
    std::ifstream file("/proc/loadavg");
    double one = 0;
    file >> one;
    return one;
}

inline int64_t threadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Posts a timestamped event to the window thread every 10 ms from a thread of its own; the
// window thread notes how late each one arrived and how much processor time it spent itself
// since the one before.
class Probe : public QObject {
  public:
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    struct Tick : QEvent {
        explicit Tick(Clock::time_point at) : QEvent(Probe::type()), sent(at) {}
        Clock::time_point sent;
    };

    Probe() {
        lastCpu_ = threadCpuNs();
        thread_ = std::thread([this] {
            while (running_) {
                QCoreApplication::postEvent(this, new Tick(Clock::now()));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~Probe() override {
        running_ = false;
        thread_.join();
        QCoreApplication::removePostedEvents(this);
    }
    // A new step: its longest stall starts from nothing.
    void restart() {
        longest_ = 0;
        longestWork_ = 0;
    }
    double longestMs() const { return longest_; }
    double longestWorkMs() const { return longestWork_; }

    bool event(QEvent* e) override {
        if (e->type() != type())
            return QObject::event(e);
        const double late = msSince(static_cast<Tick*>(e)->sent);
        const int64_t cpu = threadCpuNs();
        if (late > longest_) {
            longest_ = late;
            longestWork_ = std::min(late, static_cast<double>(cpu - lastCpu_) / 1e6);
        }
        lastCpu_ = cpu;
        return true;
    }

  private:
    std::atomic<bool> running_{true};
    std::thread thread_;
    double longest_ = 0;
    double longestWork_ = 0;
    int64_t lastCpu_ = 0;
};

class Bench {
  public:
    // A step's figures (negative: not measured).
    struct Row {
        std::string name;
        double stall, outside, work, writeWait, settled, seen, rss, peak, load;
    };

    Bench(TFormMain& window, double bodyBytes) : window_(window), body_(bodyBytes) {}

    // The window is quiet: nothing busy, no worker running, the memory the work freed given
    // back, for `hold` ms together.
    bool quiet() const {
        return !window_.IsBusy() && kit::Worker::running() == 0 &&
               kit::MemoryReturn::instance().waitForIdle(0);
    }

    // Something to look for from now on while the window runs: the ms until it first held are
    // noted (see watched).
    void watch(const std::string& name, const std::function<bool()>& seen) {
        watches_.push_back({name, seen, Clock::now(), -1});
    }
    // The ms from watch until it first held; negative while it has not.
    double watched(const std::string& name) const {
        for (const Watch& w : watches_)
            if (w.name == name)
                return w.ms;
        return -1;
    }

    // Runs the event loop until the window is quiet; the ms from `start` until it became so.
    // `seen`, when given, is asked on the way: the ms until it first held go to seenMs.
    double settle(Clock::time_point start, const std::function<bool()>& seen = nullptr,
                  double* seenMs = nullptr) {
        constexpr double kHoldMs = 250;
        return moxel::settleFrom(
            start, kHoldMs, [this] { return quiet(); },
            [&] {
                look();
                if (seen && seenMs && *seenMs < 0 && seen())
                    *seenMs = msSince(start);
            });
    }

    // Lets the window run for `ms` as a person's pause.
    void pause(double ms) {
        const auto start = Clock::now();
        while (msSince(start) < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            look();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Lets the window run until `done` holds or `limitMs` passed; whether it held.
    bool pauseUntil(const std::function<bool()>& done, double limitMs) {
        const auto start = Clock::now();
        while (!done() && msSince(start) < limitMs) pause(5);
        return done();
    }

    // Opens a step: what was late before it is taken first, then its figures start.
    void begin(const std::string& name) {
        QApplication::processEvents();
        name_ = name;
        resetPeak();
        // The reset waits for the process's mapping lock, which a worker may hold a while: the
        // probes it kept waiting are the bench's own delay, not the step's.
        QApplication::processEvents();
        probe_.restart();
        keys_.restart();
        WriteWaits::restart();
        start_ = Clock::now();
    }
    // Closes the step opened last, after its action ran and the window became quiet.
    void end(double settledMs, double seenMs = -1) {
        QApplication::processEvents();
        rows_.push_back({name_, probe_.longestMs(), keys_.available() ? keys_.longestMs() : -1,
                         probe_.longestWorkMs(), WriteWaits::longestMs(), settledMs, seenMs,
                         static_cast<double>(residentBytes()), static_cast<double>(peakBytes()),
                         loadAverageNow()});
        const Row& row = rows_.back();
        const auto figure = [](double value) {
            return value < 0 ? std::string() : std::to_string(static_cast<int>(value));
        };
        std::printf("%-52s %8.1f %8s %8.1f %8s %8s %8s %7.0f %7.0f %6.2f %5.2f\n", row.name.c_str(),
                    row.stall,
                    row.outside < 0 ? "" : QByteArray::number(row.outside, 'f', 1).constData(),
                    row.work,
                    row.writeWait < 0 ? "" : QByteArray::number(row.writeWait, 'f', 1).constData(),
                    figure(row.settled).c_str(), figure(row.seen).c_str(), row.rss / 1e6,
                    row.peak / 1e6, row.rss / body_, row.load);
        std::fflush(stdout);
    }
    static void header() {
        std::printf("%-52s %8s %8s %8s %8s %8s %8s %7s %7s %6s %5s\n", "step", "stall ms",
                    "outside", "own work", "write ms", "quiet ms", "seen ms", "RSS MB", "peak MB",
                    "x body", "load");
    }
    // A step of one action: begun, run, settled, closed.
    void step(const std::string& name, const std::function<void()>& action,
              const std::function<bool()>& seen = nullptr) {
        begin(name);
        action();
        double seenMs = -1;
        const double settled = settle(start_, seen, seen ? &seenMs : nullptr);
        end(settled, seenMs);
    }
    // A step at a person's pace: the action, then the pause before the next one, whatever the
    // window still does; no quiet time.
    void paced(const std::string& name, const std::function<void()>& action, double pauseMs) {
        begin(name);
        action();
        pause(pauseMs);
        end(-1);
    }
    Clock::time_point started() const { return start_; }

    // Escape, as a person presses it: through the X server where the session runs on one, else
    // to the widget that has the focus.
    void pressEscape(QWidget* fallback) {
        constexpr uint32_t kEscape = 0xff1b;
        if (!keys_.press(kEscape))
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : fallback,
                            Qt::Key_Escape);
    }
    const XKeyProbe& keys() const { return keys_; }

    // The worst of a figure over the steps, and the step it was met in.
    std::pair<double, std::string> worst(double Row::*figure) const {
        std::pair<double, std::string> worst{-1, ""};
        for (const Row& row : rows_)
            if (row.*figure > worst.first)
                worst = {row.*figure, row.name};
        return worst;
    }

  private:
    struct Watch {
        std::string name;
        std::function<bool()> seen;
        Clock::time_point start;
        double ms;
    };
    void look() {
        for (Watch& w : watches_)
            if (w.ms < 0 && w.seen())
                w.ms = msSince(w.start);
    }

    TFormMain& window_;
    double body_;
    Probe probe_;
    XKeyProbe keys_;
    std::string name_;
    Clock::time_point start_;
    std::vector<Row> rows_;
    std::vector<Watch> watches_;
};

}  // namespace window_bench
