/*
 * Starts Xvfb and builds the display name from the number it prints: 7 becomes ":7". If five
 * attempts bring no number, the name stays empty, which callers must check.
 */
#include "support/VirtualDisplay.h"

#include <chrono>
#include <thread>
#include <vector>

namespace daverost::testing {

VirtualDisplay::VirtualDisplay(int width, int height, bool blackRoot) {
    std::vector<std::string> command{
        "/usr/bin/Xvfb", "-displayfd", "1",
        "-screen",       "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten",     "tcp"};
    if (blackRoot) command.push_back("-br");
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
        // Waits 100, 200, 300, then 400 ms before the retries, so that racing servers can settle.
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        server_ = std::make_unique<ChildProcess>(command);
        // The display number comes back on the named descriptor once the server listens.
        if (const auto number = server_->readLine(std::chrono::seconds(20)); number && !number->empty()) {
            display_ = ":" + *number;
        } else {
            server_->stop();
        }
    }
}

}  // namespace daverost::testing
