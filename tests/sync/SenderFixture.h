#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Bytes.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"
#include "sync/FakeAppState.h"
#include "sync/MacSyncManager.h"

namespace daverost::testing {

// The fake phone's API server (`fakephone serve`) with a route script, a request log and the
// bodies saved; stopped by its id when the test ends.
class PhoneApi {
  public:
    PhoneApi(const std::filesystem::path& folder, const std::string& mode, const std::optional<Bytes>& key,
             const std::string& token, const nlohmann::json& script, const std::string& host = "127.0.0.1");

    int port() const { return port_; }
    // The request entries once `count` exist, or what is there after the time-out.
    std::vector<nlohmann::json> waitForRequests(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // The saved body of a logged request.
    std::string body(const nlohmann::json& entry) const;
    static std::string header(const nlohmann::json& entry, const std::string& name);

  private:
    std::filesystem::path log_;
    std::filesystem::path bodies_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// The application state of the sender tests: keeps what the services hand it.
class RecordingAppState : public FakeAppState {
  public:
    bool clipboardSyncEnabled() const override {
        ++polls;
        return clipboardSync;
    }
    void setTransferProgress(std::optional<double> value) override { progress.push_back(value); }
    void openPhoneNotification(const std::optional<std::string>& notifKey,
                               const std::optional<std::string>& appName,
                               const std::optional<std::string>& packageName, bool forceDesktop) override {
        opened.push_back({notifKey, appName, packageName, forceDesktop});
    }
    void openSingleAppWindow(const VirtualAppTask& app) override { singleApps.push_back(app); }
    void sendCallAction(const std::string& action) override { callActions.push_back(action); }
    void sendQuickReply(const std::string& replyKey, const std::string& text) override {
        replies.emplace_back(replyKey, text);
    }

    struct Opened {
        std::optional<std::string> notifKey, appName, packageName;
        bool forceDesktop;
        bool operator==(const Opened&) const = default;
    };
    mutable int polls = 0;
    std::vector<std::optional<double>> progress;
    std::vector<Opened> opened;
    std::vector<VirtualAppTask> singleApps;
    std::vector<std::string> callActions;
    std::vector<std::pair<std::string, std::string>> replies;
};

// A sync service whose senders reach a fake phone; main thread pumped by the test.
class SenderFixture : public ::testing::Test {
  protected:
    static constexpr const char* token = "0123456789abcdef0123456789abcdef";

    void SetUp() override;
    void TearDown() override;

    // Stores a fresh key in the vault the tunnel reads.
    void storeKey();
    // A phone at `host`:`port` made the active device.
    void activate(const std::string& host, std::int64_t port);
    std::filesystem::path makeFile(const std::string& name, std::size_t size);
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return mainQueue->pumpUntil(done, timeout);
    }
    void pumpFor(std::chrono::milliseconds time);

    TemporaryHome home;
    std::optional<Bytes> key;
    std::shared_ptr<platform::ManualMainQueue> mainQueue;
    RecordingAppState appState;
    std::shared_ptr<platform::MemoryPasteboard> pasteboard;
    // What the manager sees as the cable's forward and this computer's Wi-Fi address.
    std::atomic<std::uint16_t> forwardPort{48153};
    std::optional<std::string> wifiAddress = "192.0.2.7";
    // A manager that reads the two above.
    std::unique_ptr<MacSyncManager> makeManager();
    std::unique_ptr<MacSyncManager> manager;
};

}  // namespace daverost::testing
