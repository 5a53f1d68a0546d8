#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Bytes.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/UrlOpener.h"
#include "support/TemporaryHome.h"
#include "sync/BannerPresenter.h"
#include "sync/FakeAppState.h"
#include "sync/MacSyncManager.h"

namespace daverost::testing {

// A running receiver on a free port with a known key and token, its effects landing in fakes:
// the application state, the banner, an in-memory clipboard and a recording URL opener.
class ReceiverFixture : public ::testing::Test {
  protected:
    static constexpr const char* token = "f00dcafe0123456789abcdef01234567";

    void SetUp() override;
    void TearDown() override;

    std::uint16_t port() const { return manager->receiverPort(); }
    std::filesystem::path downloads() const { return home / "Downloads"; }
    std::string keyBase64() const;

    // One request by the fake phone's command line ("call"); its JSON report.
    nlohmann::json phoneCall(const std::vector<std::string>& arguments, bool tunnel = true);
    // Runs a program to its end; its standard output.
    static std::string run(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& env = {});
    // A Python snippet with the fake phone importable; PORT, KEY (bytes) and TOKEN are set.
    std::string python(const std::string& code);

    // Runs main-thread work until `done` holds.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return mainQueue->pumpUntil(done, timeout);
    }
    void pumpFor(std::chrono::milliseconds time);

    std::vector<std::filesystem::path> downloadedFiles() const;

    TemporaryHome home;
    Bytes key;
    std::shared_ptr<platform::ManualMainQueue> mainQueue;
    FakeAppState appState;
    std::shared_ptr<sync::RecordingBannerPresenter> banner;
    std::shared_ptr<platform::MemoryPasteboard> pasteboard;
    std::shared_ptr<platform::RecordingUrlOpener> opener;
    std::atomic<bool> keyStored{true};   // the receiver finds `key` in the vault
    std::vector<Bytes> otherPairedKeys;  // the receiver takes tunnels under these too (set before a call)
    std::unique_ptr<MacSyncManager> manager;
};

}  // namespace daverost::testing
