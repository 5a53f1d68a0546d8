/*
 * Runs a scripted phone server as a child process and builds the sync service under test around
 * fakes. PhoneApi hands the child its script and output paths, learns its port from the first line
 * it prints, and later reads the requests back from the log and body files. SenderFixture installs
 * a hand-pumped main queue before it makes the manager and removes it after the manager is gone.
 * The manager gets the forward port, Wi-Fi address and key through callbacks that read the
 * fixture's members at call time, so a test can change them after set-up.
 */
#include "sync/SenderFixture.h"

#include <fstream>

#include "link/CryptoManager.h"
#include "platform/Base64.h"
#include "platform/Crypto.h"
#include "support/FakePhoneLog.h"

namespace daverost::testing {

PhoneApi::PhoneApi(const std::filesystem::path& folder, const std::string& mode,
                   const std::optional<Bytes>& key, const std::string& token, const nlohmann::json& script,
                   const std::string& host)
    : log_(folder / "phone-log.jsonl"), bodies_(folder / "phone-bodies") {
    const auto scriptFile = folder / "phone-script.json";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the child starts.
    std::ofstream(scriptFile) << script.dump();
    std::vector<std::string> arguments{"serve",
                                       "--mode",
                                       mode,
                                       "--host",
                                       host,
                                       "--port",
                                       "0",
                                       "--token",
                                       token,
                                       "--script",
                                       scriptFile.string(),
                                       "--log",
                                       log_.string(),
                                       "--save-dir",
                                       bodies_.string(),
                                       "--timeout",
                                       "20"};
    // Without a key the option is left out altogether, not passed empty.
    if (key) arguments.insert(arguments.end(), {"--psk", platform::base64Encode(*key)});
    process_ = std::make_unique<ChildProcess>(fakePhoneCommand(arguments), fakePhoneEnvironment());
    // Port 0 was asked for, so the port really taken is known only from this line. If none comes
    // within 20 seconds, port_ stays 0 and the check below fails.
    if (auto line = process_->readLine(std::chrono::seconds(20)))
        port_ = nlohmann::json::parse(*line, nullptr, false).value("port", 0);
    EXPECT_NE(port_, 0) << "the fake phone did not start";
}

std::vector<nlohmann::json> PhoneApi::waitForRequests(std::size_t count,
                                                      std::chrono::milliseconds timeout) const {
    return waitForLoggedRequests(log_, count, timeout);
}

std::string PhoneApi::body(const nlohmann::json& entry) const {
    char name[16];
    // The file name is the entry's sequence number padded to five digits: 7 gives 00007.body. A
    // missing file reads as an empty string.
    std::snprintf(name, sizeof name, "%05d.body", entry.value("seq", 0));
    std::ifstream file(bodies_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string PhoneApi::header(const nlohmann::json& entry, const std::string& name) {
    // The first exact match wins, letter case included. An absent header and one with an empty
    // value both come back as an empty string.
    for (const auto& pair : entry.value("headers", nlohmann::json::array()))
        if (pair.size() == 2 && pair[0].get<std::string>() == name) return pair[1].get<std::string>();
    return {};
}

void SenderFixture::SetUp() {
    mainQueue = std::make_shared<platform::ManualMainQueue>();
    platform::MainQueue::install(mainQueue);
    pasteboard = std::make_shared<platform::MemoryPasteboard>();
    manager = makeManager();
}

std::unique_ptr<MacSyncManager> SenderFixture::makeManager() {
    MacSyncManager::Dependencies dependencies;
    dependencies.receiverPort = 0;
    dependencies.appState = &appState;
    dependencies.pasteboard = pasteboard;
    dependencies.usbTunnelLocalPort = [this] { return forwardPort.load(); };
    dependencies.localWifiIP = [this] { return wifiAddress; };
    // The process-wide vault keeps the key of an earlier test in this process: the service asks
    // for this test's key alone.
    dependencies.storedKey = [this] { return key ? std::optional<SymmetricKey>(*key) : std::nullopt; };
    return std::make_unique<MacSyncManager>(std::move(dependencies));
}

void SenderFixture::TearDown() {
    manager->stopClipboardMonitor();
    // Background sends finish (or fail) within their time-outs; let them report first.
    pumpFor(std::chrono::milliseconds(300));
    // The manager goes before the queue is uninstalled, so its shutdown still finds the main queue
    // in place.
    manager.reset();
    platform::MainQueue::install(nullptr);
}

void SenderFixture::storeKey() {
    // The key is kept in the fixture as well as in the vault, because the storedKey callback reads
    // only the fixture's copy.
    key = *platform::crypto::randomBytes(32);
    CryptoManager::shared().setManualPSK(*key);
}

void SenderFixture::activate(const std::string& host, std::int64_t port) {
    DiscoveredDevice device;
    device.id = "phone-1";
    device.name = "Fake Phone";
    device.ipAddress = host;
    device.port = port;
    device.authToken = token;
    appState.device = device;
}

std::filesystem::path SenderFixture::makeFile(const std::string& name, std::size_t size) {
    const auto path = home / name;
    std::ofstream file(path, std::ios::binary);
    std::string block(65536, '\0');
    // The bytes run 3, 10, 17 and so on, repeating every 256. The block length is a multiple of
    // 256, so the pattern carries on unbroken from one block to the next.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
    for (std::size_t left = size; left > 0;) {
        // The last write is cut to what is left: 100,000 bytes are 65,536 and then 34,464. A size
        // of 0 makes an empty file.
        const auto n = std::min(left, block.size());
        file.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

void SenderFixture::pumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    // The condition looks only at the clock, so the queue is pumped for the whole span. The extra
    // second keeps the time-out from ending it first.
    mainQueue->pumpUntil([&] { return std::chrono::steady_clock::now() >= end; },
                         time + std::chrono::seconds(1));
}

}  // namespace daverost::testing
