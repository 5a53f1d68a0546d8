/*
 * Runs the fake phone as a Python child process and gives tests its port and the requests it
 * received. The constructor writes the inputs to files, starts the child and waits for the port it
 * prints. The child's log then feeds requests(), and a logged request's seq leads body() to its
 * saved file.
 */
#include "FakeMessagesPhone.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/Base64.h"
#include "support/FakePhoneLog.h"

namespace daverost::testing {

FakeMessagesPhone::FakeMessagesPhone(const Bytes& psk, const std::string& token, const nlohmann::json& data,
                                     const nlohmann::json& script, const std::filesystem::path& folder)
    : log_(folder / "phone-log.jsonl"), bodies_(folder / "bodies") {
    const auto dataFile = folder / "phone-data.json";
    const auto scriptFile = folder / "phone-script.json";
    // Each temporary stream closes at the end of its statement, so both files are complete before
    // the child starts.
    std::ofstream(dataFile) << data.dump();
    std::ofstream(scriptFile) << script.dump();
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-u", "-m", "fakephone.messages", "--data",
                                 dataFile.string(), "--script", scriptFile.string(), "--psk",
                                 platform::base64Encode(psk), "--token", token, "--log", log_.string(),
                                 "--save-dir", (folder / "bodies").string(), "--timeout", "20"},
        fakePhoneEnvironment());
    const auto line = process_->readLine(std::chrono::seconds(30));
    // With no line in 30 seconds, port_ stays 0 and the expectation fails without stopping the
    // constructor.
    if (line) port_ = nlohmann::json::parse(*line, nullptr, false).value("port", 0);
    EXPECT_NE(port_, 0) << "the fake phone did not start";
}

std::vector<nlohmann::json> FakeMessagesPhone::requests(std::size_t count,
                                                        std::chrono::milliseconds timeout) const {
    return waitForLoggedRequests(log_, count, timeout);
}

}  // namespace daverost::testing

namespace daverost::testing {

std::string FakeMessagesPhone::body(const nlohmann::json& request) const {
    char name[32];
    // A seq of 7 reads 00007.body; a file that can't be opened gives an empty string.
    std::snprintf(name, sizeof name, "%05d.body", request.value("seq", 0));
    std::ifstream file(bodies_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace daverost::testing
