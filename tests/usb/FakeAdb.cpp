/*
 * Builds a temporary install tree around a scripted adb and deals with that script through files
 * beside it: the scenario is written as JSON before a run, and the arguments of past runs are read
 * back from a log with one JSON object per line. The tree is deleted with the object, so a manager
 * using its configuration must be done with adb by then.
 */
#include "FakeAdb.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/TemporaryHome.h"

namespace daverost::testing {

FakeAdb::FakeAdb() {
    std::string pattern = (std::filesystem::temp_directory_path() / "daverost-fakeadb-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern must be a writable string and holds the
    // real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::create_directories(root_ / "libexec" / "daverost");
    std::filesystem::create_symlink(sourceDirectory() / "tests" / "fakes" / "fake_adb.py", adbPath());
}

FakeAdb::~FakeAdb() {
    // Passing an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void FakeAdb::setScenario(const nlohmann::json& scenario) const {
    std::ofstream(root_ / "libexec" / "daverost" / "adb-scenario.json") << scenario.dump();
}

std::vector<std::vector<std::string>> FakeAdb::calls() const {
    std::vector<std::vector<std::string>> result;
    // If adb hasn't run yet there is no log, and the result is empty.
    std::ifstream log(logPath());
    std::string line;
    while (std::getline(log, line)) {
        if (line.empty()) continue;
        result.push_back(nlohmann::json::parse(line)["args"].get<std::vector<std::string>>());
    }
    return result;
}

bool FakeAdb::waitForCalls(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (calls().size() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

UsbBridgeManager::Configuration FakeAdb::configuration() const {
    UsbBridgeManager::Configuration configuration;
    configuration.executableDirectory = root_ / "bin";
    // No system paths, so an adb installed on the machine can't take the place of the scripted
    // one.
    configuration.systemAdbPaths = {};
    configuration.adbTimeout = std::chrono::seconds(10);
    configuration.connectRetryDelay = std::chrono::milliseconds(10);
    return configuration;
}

}  // namespace daverost::testing
