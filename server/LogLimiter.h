#pragma once

// Log lines that anyone who reaches the port can cause (a failed sign-in, an answer with a
// server error) must not let them fill the log: of each kind (such as one address's failed
// sign-ins) a few lines a minute are written, and the next line written after others were left
// out says how many.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace moxelserver {

class LogLimiter {
  public:
    using Clock = std::chrono::steady_clock;
    explicit LogLimiter(size_t perMinute, std::function<Clock::time_point()> now = {});

    // The line to write (with the count of the lines of its kind left out before it), or nothing
    // when it is to be left out. Thread-safe.
    std::optional<std::string> pass(const std::string& kind, const std::string& line);

  private:
    struct Kind {
        Clock::time_point since;
        size_t written = 0;
        size_t leftOut = 0;
    };
    static constexpr std::chrono::minutes kWindow{1};
    static constexpr size_t kKindsKept = 10000;

    const size_t perMinute_;
    const std::function<Clock::time_point()> now_;
    std::mutex mutex_;
    std::map<std::string, Kind> kinds_;
};

}  // namespace moxelserver
