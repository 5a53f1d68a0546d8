#pragma once

// Runs the fake phone's command line from the tunnel and HTTP tests: its API server with a
// script and a request log, and one-shot commands (vectors, calls) whose JSON output is read.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Base64.h"
#include "platform/Bytes.h"
#include "support/ChildProcess.h"

namespace daverost::testing {

// The whole standard output of a fake phone command that ends by itself, parsed as JSON.
inline nlohmann::json runFakePhone(const std::vector<std::string>& arguments) {
    ChildProcess child(fakePhoneCommand(arguments), fakePhoneEnvironment());
    std::string output;
    while (auto line = child.readLine(std::chrono::seconds(30))) output += *line + "\n";
    child.stop();
    return nlohmann::json::parse(output, nullptr, false);
}

inline Bytes fromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string toHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}
inline std::string toHex(const Bytes& bytes) {
    return toHex(bytes.data(), bytes.size());
}

// `fakephone serve` in tunnel mode with a route script; stopped by its id when the test ends.
class FakePhoneServer {
  public:
    FakePhoneServer(const Bytes& psk, const std::string& token, const nlohmann::json& script,
                    const std::filesystem::path& folder, const std::string& host = "127.0.0.1",
                    const std::vector<std::string>& moreArguments = {})
        : logFile_(folder / "phone-log.jsonl") {
        const auto scriptFile = folder / "phone-script.json";
        std::ofstream(scriptFile) << script.dump();
        std::vector<std::string> arguments = {"serve",
                                              "--psk",
                                              platform::base64Encode(psk),
                                              "--token",
                                              token,
                                              "--host",
                                              host,
                                              "--script",
                                              scriptFile.string(),
                                              "--log",
                                              logFile_.string(),
                                              "--timeout",
                                              "10"};
        arguments.insert(arguments.end(), moreArguments.begin(), moreArguments.end());
        process_ = std::make_unique<ChildProcess>(fakePhoneCommand(arguments), fakePhoneEnvironment());
        const auto line = process_->readLine(std::chrono::seconds(20));
        if (line) port_ = nlohmann::json::parse(*line, nullptr, false).value("port", 0);
        EXPECT_NE(port_, 0) << "the fake phone did not start";
    }

    int port() const { return port_; }

    // The log entries once `count` exist (or whatever is there after the time-out).
    std::vector<nlohmann::json> waitForLog(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<nlohmann::json> entries;
        for (;;) {
            entries.clear();
            std::ifstream file(logFile_);
            std::string line;
            while (std::getline(file, line))
                if (!line.empty()) entries.push_back(nlohmann::json::parse(line, nullptr, false));
            if (entries.size() >= count || std::chrono::steady_clock::now() > deadline) return entries;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

  private:
    std::filesystem::path logFile_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

}  // namespace daverost::testing
