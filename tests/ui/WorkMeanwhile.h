#pragma once

// A long change of the books on a worker (BookWork) that writes them in two steps, as an import
// does, inside the one action begun before it, with something done on the window's thread in
// between: what the tests of deliveries that arrive while the books are being written need.

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "kit/Worker.h"
#include "services/Document.h"
#include "store/VersionHistory.h"
#include "ui/common/BookWork.h"

// Calls `meanwhile` once on the window's thread between the work's two categories, "First half"
// and "Second half".
inline void runImportLike(TDocument& document, const std::function<void()>& meanwhile) {
    document.storage->beginAction(moxel::kActionImport);
    std::atomic<bool> halfway{false}, delivered{false};
    bool called = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!halfway || called)
            return;
        called = true;  // `meanwhile` may run the event loop itself
        meanwhile();
        delivered = true;
    });
    poll.start(1);
    BookWork::Run<bool>(nullptr, [&](std::atomic<int>&) {
        document.categories->create("First half", moxel::CategoryDirectory::kCategories);
        halfway = true;
        while (!delivered) std::this_thread::yield();
        document.categories->create("Second half", moxel::CategoryDirectory::kCategories);
        return true;
    });
}

// Until every worker but the one of the work running now has ended and handed its result to
// the window's thread.
inline void deliverOtherWorkers() {
    while (kit::Worker::running() > 1) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
