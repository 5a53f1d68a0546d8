#pragma once

#include <fstream>
#include <string>

namespace daverost::bench {

// The machine's load average over 1, 5 and 15 minutes, as /proc/loadavg gives it.
inline std::string loadAverageText() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace daverost::bench
