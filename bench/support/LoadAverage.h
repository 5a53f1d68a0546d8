#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace daverost::bench {

// The machine's load average over 1, 5 and 15 minutes: the same binary measures far apart on a
// quiet and on a busy machine, so every figure is printed beside it.
inline std::string loadAverageText() {
    double load[3] = {};
    if (::getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

inline void printLoadAverage() {
    std::printf("load average (1, 5, 15 min): %s\n", loadAverageText().c_str());
    std::fflush(stdout);
}

}  // namespace daverost::bench
