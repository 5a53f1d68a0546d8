/*
 * Runs a real MacSyncManager inside the test process and talks to it from child processes, as a
 * phone would. Requests reach the receiver over a local port, while the effects meant for the main
 * thread wait in a manual queue until the test pumps it. A test therefore sends first, then pumps,
 * then looks at the fakes. SetUp builds the fakes before the manager that uses them, and TearDown
 * removes the queue before the manager.
 */
#include "sync/ReceiverFixture.h"

#include <algorithm>
#include <thread>

#include "platform/Base64.h"
#include "platform/Crypto.h"
#include "support/ChildProcess.h"

namespace daverost::testing {

void ReceiverFixture::SetUp() {
    key = *platform::crypto::randomBytes(32);
    mainQueue = std::make_shared<platform::ManualMainQueue>();
    // Installed before the manager exists, so that main-thread work from its start onwards lands
    // in the queue the test pumps.
    platform::MainQueue::install(mainQueue);
    banner = std::make_shared<sync::RecordingBannerPresenter>();
    pasteboard = std::make_shared<platform::MemoryPasteboard>();
    opener = std::make_shared<platform::RecordingUrlOpener>();

    MacSyncManager::Dependencies dependencies;
    // Port 0 lets the system pick a free port, which port() reads back after the start.
    dependencies.receiverPort = 0;
    dependencies.appState = &appState;
    dependencies.banner = banner;
    dependencies.urlOpener = opener;
    dependencies.pasteboard = pasteboard;
    // The key is copied, but `keyStored` is read at each call, so a test can take the key away
    // while the receiver runs.
    dependencies.storedKey = [this, k = key] {
        return keyStored ? std::optional<SymmetricKey>(SymmetricKey(k)) : std::nullopt;
    };
    dependencies.receiverKeys = [this, k = key] {
        // Without the stored key the other paired keys are not offered either.
        if (!keyStored) return std::vector<Bytes>{};
        auto keys = otherPairedKeys;
        keys.push_back(k);
        return keys;
    };
    dependencies.downloadsFolder = [d = downloads()] { return d; };
    manager = std::make_unique<MacSyncManager>(std::move(dependencies));
    // The token is set before the server starts, so no request can arrive ahead of it.
    manager->updateToken(token);
    manager->startReceiverServer();
    // A fatal failure here skips the test body, but GoogleTest still runs TearDown.
    ASSERT_TRUE(manager->isRunning());
}

void ReceiverFixture::TearDown() {
    // Effects still queued are dropped unrun: they may name the manager, which goes here.
    platform::MainQueue::install(nullptr);
    manager.reset();
    platform::MainQueue::install(nullptr);
}

std::string ReceiverFixture::keyBase64() const {
    return platform::base64Encode(key);
}

nlohmann::json ReceiverFixture::phoneCall(const std::vector<std::string>& arguments, bool tunnel) {
    std::vector<std::string> command{"call", "--port", std::to_string(port()), "--timeout", "40"};
    if (tunnel) {
        command.insert(command.end(), {"--psk", keyBase64()});
    } else {
        command.push_back("--plain");
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string output = run(fakePhoneCommand(command), fakePhoneEnvironment());
    // A connection that ends without a reply may leave the fake phone without a report.
    auto report = nlohmann::json::parse(output, nullptr, false);
    // Parsing without exceptions gives a discarded value for empty or broken output, and that is
    // not an object either.
    if (!report.is_object()) report = nlohmann::json::object();
    // Reading a missing key from a const json object is not allowed, so these are filled with null
    // for callers that index the report.
    for (const char* key : {"status", "body_text", "body_sent"}) {
        if (!report.contains(key)) report[key] = nullptr;
    }
    return report;
}

std::string ReceiverFixture::run(const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& env) {
    ChildProcess child(arguments, env);
    std::string output;
    // The 90 seconds apply to each line, not to the whole run. Lines are joined without a final
    // newline.
    while (auto line = child.readLine(std::chrono::seconds(90)))
        output += (output.empty() ? "" : "\n") + *line;
    child.stop();
    return output;
}

std::string ReceiverFixture::python(const std::string& code) {
    // The key travels as Base64 because its raw bytes could break the quoted Python literal.
    const std::string prelude =
        "import base64, json, sys, threading\nfrom fakephone import TunnelClient, PlainClient\n"
        "PORT = " +
        std::to_string(port()) + "\nKEY = base64.b64decode('" + keyBase64() + "')\nTOKEN = '" + token + "'\n";
    return run({"/usr/bin/python3", "-u", "-c", prelude + code}, fakePhoneEnvironment());
}

void ReceiverFixture::pumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // The time limit is a second longer than the wait, so the condition ends the pumping and not
    // the limit.
    mainQueue->pumpUntil([&] { return std::chrono::steady_clock::now() >= end; },
                         time + std::chrono::seconds(1));
}

std::vector<std::filesystem::path> ReceiverFixture::downloadedFiles() const {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    // With an error code, a missing folder gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(downloads(), ignored))
        files.push_back(entry.path());
    // Directory order is unspecified; sorting lets tests compare by position.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace daverost::testing
