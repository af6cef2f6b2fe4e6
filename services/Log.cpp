/*
 * Passes each line to the one watcher held in a function-local static, or drops it when none is
 * set.
 */
#include "Log.h"

namespace Utils {

namespace {
std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> watcher;
    return watcher;
}
}  // namespace

void Log(const QString& line) {
    if (sink())
        sink()(line);
}

void SetLogSink(std::function<void(const QString&)> watcher) {
    sink() = std::move(watcher);
}

}  // namespace Utils
