#pragma once

// A process's memory and the machine's load, as Linux reports them, for the benchmarks that
// print figures beside them.

#include <cstring>
#include <fstream>
#include <string>

namespace moxel::bench {

// A field of /proc/<pid>/status ("VmRSS:", "VmHWM:") in MB, -1 when it cannot be read; `pid`
// "self" is this process.
inline double memoryMb(const std::string& pid, const char* field = "VmHWM:") {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    }
    return -1;
}

// Starts the peak of resident memory afresh ("5" to clear_refs); false when it cannot.
inline bool resetPeak(const std::string& pid) {
    std::ofstream clear("/proc/" + pid + "/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The load average of the last minute.
inline double loadAverage() {
    std::ifstream load("/proc/loadavg");
    double value = -1;
    load >> value;
    return value;
}

}  // namespace moxel::bench
