#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace daverost::bench {

// A field of /proc/self/status in KiB: VmRSS (resident now) or VmHWM (peak resident); -1 when
// it is not there.
inline long statusKiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
    return -1;
}

inline long residentKiB() {
    return statusKiB("VmRSS");
}
inline long peakResidentKiB() {
    return statusKiB("VmHWM");
}

// Lowers the recorded peak to the current resident size, so earlier phases don't mask growth.
inline void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace daverost::bench
