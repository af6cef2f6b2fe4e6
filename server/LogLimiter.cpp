/*
 * Each kind has its own entry under one mutex, whose counts decide whether a line passes, is left
 * out, or passes with a note.
 */
#include "LogLimiter.h"

namespace moxelserver {

LogLimiter::LogLimiter(size_t perMinute, std::function<Clock::time_point()> now)
    : perMinute_(perMinute), now_(now ? std::move(now) : [] { return Clock::now(); }) {}

std::optional<std::string> LogLimiter::pass(const std::string& kind, const std::string& line) {
    const Clock::time_point now = now_();
    std::lock_guard lock(mutex_);
    if (kinds_.size() >= kKindsKept) {
        // Kinds whose minute is over and that left nothing out are as good as new.
        for (auto it = kinds_.begin(); it != kinds_.end();) {
            it = now - it->second.since >= kWindow && it->second.leftOut == 0 ? kinds_.erase(it)
                                                                              : std::next(it);
        }
    }
    Kind& entry = kinds_[kind];
    // A new entry has no start time yet, so a zero count opens its minute; leftOut outlasts the
    // reset for the next written line to report.
    if (entry.written == 0 || now - entry.since >= kWindow) {
        entry.since = now;
        entry.written = 0;
    }
    // With perMinute_ at 2, five quick lines leave leftOut at 3.
    if (entry.written >= perMinute_) {
        ++entry.leftOut;
        return std::nullopt;
    }
    ++entry.written;
    if (entry.leftOut == 0)
        return line;
    const std::string note = " (" + std::to_string(entry.leftOut) + " more such lines left out)";
    entry.leftOut = 0;
    return line + note;
}

}  // namespace moxelserver
