#pragma once

#include <cstdio>
#include <cstdlib>

namespace daverost::bench {

// Prints the machine's load average (over 1, 5 and 15 minutes) beside a benchmark's figures:
// the same binary measures far apart on a quiet and on a busy machine.
inline void printLoadAverage() {
    double load[3] = {};
    if (::getloadavg(load, 3) == 3)
        std::printf("load average (1, 5, 15 min): %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    else
        std::printf("load average: unknown\n");
    std::fflush(stdout);
}

}  // namespace daverost::bench
