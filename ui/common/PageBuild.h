#pragma once

// A page's rows built on a worker thread on a large book, so that the window goes on painting
// and answering while the page shows that it is busy (a busy cursor over it). The build runs
// under the store's read lock, which the caller's build takes, and writes only into its own rows;
// the page takes the result on the main thread. The newest start wins: a result that a later
// start overtook, or that comes after cancel, is dropped. A result that comes while the page's
// list is being edited waits until the edit ends. On a small book the build runs at once, as a
// call. Main thread only.

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "kit/FreeLater.h"
#include "kit/Worker.h"

class TDocument;

class PageBuild {
  public:
    // Books of more transactions than this build their pages on a worker.
    static int64_t WorkerThreshold;

    explicit PageBuild(QWidget* page) : page_(page) {}

    // Runs `build` (on a worker for a large book) and hands its result to `show`, unless a later
    // start or a cancel came first, or the page is gone. One build of a page runs at a time: a
    // start while one runs waits for it (its result is dropped), so that a burst of starts (the
    // keystrokes of a search) costs two builds at most, not one each at once.
    template <class R>
    void start(const TDocument& document, std::function<R()> build,
               std::function<void(R&&)> show) {
        const uint64_t serial = ++started_;
        dropHeld();
        queued_ = nullptr;
        if (!onWorker(document)) {
            show(build());
            return;
        }
        latest_->store(serial, std::memory_order_relaxed);
        auto launch = [this, serial, giveWay = givingWay(document), build = std::move(build),
                       show = std::move(show)]() mutable {
            this->launch<R>(serial, std::move(giveWay), std::move(build), std::move(show));
        };
        if (running_ > 0) {
            queued_ = std::move(launch);
            return;
        }
        launch();
    }
    // What is under way, or held, is dropped when it comes; what waits is not started.
    void cancel() {
        latest_->store(++started_, std::memory_order_relaxed);
        dropHeld();
        queued_ = nullptr;
    }
    bool isBusy() const { return running_ > 0; }
    // While `wait` answers true (an edit open in the page's list) a result that came is held:
    // showing it would end the edit and drop what was typed. resume() shows it once it may.
    void holdWhile(std::function<bool()> wait) { wait_ = std::move(wait); }
    void resume() {
        if (!held_ || (wait_ && wait_()))
            return;
        std::function<void()> show = std::move(held_);
        held_ = nullptr;
        heldResult_.reset();
        show();
    }
    bool isHolding() const { return static_cast<bool>(held_); }
    // Whether the page's builds run on a worker on this book (a large one).
    bool onWorker(const TDocument& document) const;

  private:
    // Runs attempt(); while it gives way to a writer of the book (see format/GiveWay.h), waits
    // for the writer and runs it again, as long as wanted() says its result is still wanted.
    using GiveWay = std::function<void(const std::function<void()>& attempt,
                                       const std::function<bool()>& wanted)>;
    static GiveWay givingWay(const TDocument& document);
    template <class R>
    void launch(uint64_t serial, GiveWay giveWay, std::function<R()> build,
                std::function<void(R&&)> show) {
        if (running_++ == 0)
            busy(true);
        kit::Worker::start<R>(
            page_.data(),
            [build = std::move(build), giveWay = std::move(giveWay), latest = latest_,
             serial](const kit::StopToken& stop) {
                R result{};
                giveWay([&] { result = build(); }, [&] {
                    return !stop.stop_requested() &&
                           latest->load(std::memory_order_relaxed) == serial;
                });
                return result;
            },
            [this, serial, show = std::move(show)](R&& result) {
                --running_;
                if (queued_) {
                    std::function<void()> next = std::move(queued_);
                    queued_ = nullptr;
                    next();
                }
                if (running_ == 0)
                    busy(false);
                // A result nobody shows (a long list's rows) is freed off the window thread.
                if (serial != started_)
                    return kit::freeLater(std::make_shared<R>(std::move(result)));
                auto kept = std::make_shared<R>(std::move(result));
                held_ = [show, kept] { show(std::move(*kept)); };
                heldResult_ = kept;
                resume();
            },
            // It only reads: the end of the program need not wait for it. The window's own
            // thread comes first: it answers input while pages are built.
            kit::Priority::Lower, kit::AtExit::Leave);
    }
    // The busy cursor over the page.
    void busy(bool on);

    QPointer<QWidget> page_;
    uint64_t started_ = 0;
    // The newest start, as the workers read it: one overtaken while it gave way ends at once.
    std::shared_ptr<std::atomic<uint64_t>> latest_ = std::make_shared<std::atomic<uint64_t>>(0);
    int running_ = 0;
    std::function<bool()> wait_;
    std::function<void()> held_;
    // The newest start, waiting for the build under way to end.
    std::function<void()> queued_;
    // What held_ shows, shared with it: dropped unshown, it is freed off the window thread.
    std::shared_ptr<const void> heldResult_;
    void dropHeld() {
        held_ = nullptr;
        kit::freeLater(std::move(heldResult_));
    }
};
