#pragma once

// How long the changes of the book waited for the store's lock while readers held it, as the
// lock's watchdog counts them (store/BookLock.h): each write times its own wait, and the most
// processor time a reader used meanwhile is kept beside it. Every benchmark reads its figures
// here, so that they agree with each other and with the tests. The benchmarks run with the
// watchdog on (BookGenerator.cpp); with MOXEL_LOCK_WATCH=0 nothing is counted and the figures
// are negative. The counts are the process's, over every book it has open.

#include <cstdint>

#include "store/BookLock.h"

class WriteWaits {
  public:
    // A new step: its waits start from nothing. A write still waiting counts in the step in
    // which it gets the lock.
    static void restart() { moxel::BookLock::resetWriteWaits(); }
    // The longest wait of a write since the restart, in ms.
    static double longestMs() { return on() ? moxel::BookLock::writeWaits().longestMs : -1; }
    // The most processor time one reader used while a write waited for it, in ms.
    static double longestReaderWorkMs() {
        return on() ? moxel::BookLock::writeWaits().longestReaderWorkMs : -1;
    }
    // The writes since the restart, and how many of them waited past the watchdog's threshold.
    static uint64_t writes() { return moxel::BookLock::writeWaits().writes; }
    static uint64_t late() { return moxel::BookLock::writeWaits().late; }
    static double thresholdMs() { return moxel::BookLock::watchThreshold(); }

  private:
    static bool on() { return moxel::BookLock::watchThreshold() > 0; }
};
