#include "BookGate.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <utility>

namespace BookGate {

namespace {

struct Held {
    QPointer<const QObject> context;
    std::function<void()> change;
};

// Main thread only.
int holds = 0;
std::deque<Held> waiting;
bool running = false;  // a change runs (it may spin an event loop)
bool runPosted = false;

// Marks a change running for its scope, also when it throws.
struct Running {
    Running() { running = true; }
    ~Running() { running = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

void runWaiting();

// From the event loop, not from where the hold ended: that is inside the work that held the
// book, which goes on with its own steps after the hold.
void postRun() {
    if (runPosted || waiting.empty() || !QCoreApplication::instance())
        return;
    runPosted = true;
    QTimer::singleShot(0, QCoreApplication::instance(), runWaiting);
}

void runWaiting() {
    runPosted = false;
    // One at a time: a change that shows a dialog lets the event loop run the next one only
    // after it.
    if (running)
        return;
    while (holds == 0 && !waiting.empty()) {
        Held next = std::move(waiting.front());
        waiting.pop_front();
        if (next.context) {
            Running scope;
            next.change();
        }
    }
}

}  // namespace

Hold::Hold() {
    ++holds;
}

Hold::~Hold() {
    if (--holds == 0)
        postRun();
}

bool IsFree() {
    return holds == 0;
}

void WhenFree(const QObject* context, std::function<void()> change) {
    if (holds == 0 && waiting.empty() && !running) {
        {
            Running scope;
            change();
        }
        // What arrived while it ran (a dialog's event loop) follows it.
        if (holds == 0)
            postRun();
        return;
    }
    waiting.push_back({context, std::move(change)});
    if (holds == 0 && !running)
        postRun();
}

size_t Waiting() {
    return waiting.size();
}

}  // namespace BookGate
