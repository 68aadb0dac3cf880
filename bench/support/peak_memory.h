#pragma once
// Resident memory of the benchmark process, from /proc.
#include <cstdint>
#include <fstream>
#include <string>

namespace tarnel::bench {

// "VmRSS" now, "VmHWM" the peak since the last reset, in kB.
inline std::int64_t status_kb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::stoll(line.substr(line.find(':') + 1));
    return -1;
}

// Starts a new peak; returns the resident memory it starts from, in kB.
inline std::int64_t reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kb("VmRSS:");
}

}  // namespace tarnel::bench
