/*
 * Rereads the whole log every 20 ms until it holds enough requests or time runs out. A time-out
 * returns the shorter list, not an error.
 */
#include "support/FakePhoneLog.h"

#include <fstream>
#include <string>
#include <thread>

namespace daverost::testing {

std::vector<nlohmann::json> waitForLoggedRequests(const std::filesystem::path& log, std::size_t count,
                                                  std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<nlohmann::json> entries;
    for (;;) {
        entries.clear();
        std::ifstream file(log);
        for (std::string line; std::getline(file, line);) {
            // With exceptions off, a half-written line parses to a discarded value, is skipped,
            // and counts on a later pass once complete.
            auto entry = nlohmann::json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("event", "") == "request")
                entries.push_back(std::move(entry));
        }
        if (entries.size() >= count || std::chrono::steady_clock::now() > deadline) return entries;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace daverost::testing
