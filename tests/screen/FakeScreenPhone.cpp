/*
 * Starts a fake phone as a child process, learns its port from the first line it prints, and
 * follows what it does through a log file of JSON lines. The process appends to that file while
 * the test rereads it from the start on every query.
 */
#include "FakeScreenPhone.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "ScreenTestSupport.h"

namespace daverost::testing {

FakePhoneProcess::FakePhoneProcess(std::vector<std::string> arguments, const std::filesystem::path& log)
    : log_(log) {
    arguments.push_back("--log");
    arguments.push_back(log.string());
    process_ = std::make_unique<ChildProcess>(fakePhoneCommand(arguments), fakePhoneEnvironment());
    if (const auto line = process_->readLine(std::chrono::seconds(30)))
        port_ = nlohmann::json::parse(*line, nullptr, false).value("port", 0);
    EXPECT_NE(port_, 0) << "the fake phone did not start";
}

std::vector<nlohmann::json> FakePhoneProcess::entries(const std::string& event) const {
    std::vector<nlohmann::json> out;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);) {
        auto entry = nlohmann::json::parse(line, nullptr, false);
        // A line that is still being written doesn't parse and is skipped; a later call reads it
        // whole.
        if (entry.is_object() && (event.empty() || entry.value("event", "") == event)) out.push_back(entry);
    }
    return out;
}

std::vector<nlohmann::json> FakePhoneProcess::waitFor(std::size_t count, const std::string& event,
                                                      std::chrono::milliseconds timeout) const {
    waitUntil([&] { return entries(event).size() >= count; }, timeout);
    return entries(event);
}

}  // namespace daverost::testing
