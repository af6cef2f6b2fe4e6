/*
 * Runs one write at a time on a worker thread, repeating it from the start each time it gives way.
 */
#include "MainCopyWriter.h"

#include <utility>

#include "format/GiveWay.h"
#include "store/Storage.h"

MainCopyWriter::~MainCopyWriter() {
    wait();
}

void MainCopyWriter::start(std::shared_ptr<const moxel::Storage> store,
                           std::function<void()> write) {
    const std::lock_guard<std::mutex> lock(mutex_);
    joinLocked();
    // Reset only after the join, so the previous thread cannot set it to true again for the new
    // write.
    done_.store(false);
    thread_ = std::thread([this, store = std::move(store), write = std::move(write)] {
        for (;;) {
            {
                const moxel::format::GiveWayScope mayGiveWay;
                try {
                    write();
                    break;
                } catch (const moxel::format::GaveWay&) {
                }
            }
            store->waitForWriters();
        }
        done_.store(true);
    });
}

bool MainCopyWriter::running() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return thread_.joinable() && !done_.load();
}

void MainCopyWriter::wait() {
    const std::lock_guard<std::mutex> lock(mutex_);
    joinLocked();
}

// The caller holds mutex_ throughout the join, so `write` must not call start, running or wait on
// this object.
void MainCopyWriter::joinLocked() {
    if (thread_.joinable())
        thread_.join();
}
