#pragma once

// An application state whose active phone is the fake phone (tests/phone) on 127.0.0.2, reached
// through the real tunnel with a stored key, and whose USB bridge runs the fake adb.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "FakeAdb.h"
#include "FakePhoneRunner.h"
#include "app/ActivePhoneEndpoint.h"
#include "app/AppState.h"
#include "link/CryptoManager.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "support/TemporaryHome.h"
#include "sync/PhoneEndpoint.h"
#include "sync/ReceiverRoutes.h"

namespace daverost::testing {

inline QCoreApplication& coreApplication() {
    static int argc = 1;
    static char name[] = "app_phone_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

inline const Bytes fakePhoneKey(32, 0x3C);
inline const std::string fakePhoneToken = "tok-123";

class FakePhoneState : public ::testing::Test {
  protected:
    void SetUp() override {
        coreApplication();
        platform::MainQueue::install(main_);
        CryptoManager::shared().setManualPSK(fakePhoneKey);
        // No phone on the cable and none to reach over Wi-Fi: adb opens nothing.
        adb_.setScenario({{"rules", {{{"args", {"devices"}}, {"output", "List of devices attached\n"}}}},
                          {"default", {{"output", "error: no devices"}, {"exit", 1}}}});
        bridge_ = std::make_shared<UsbBridgeManager>(adb_.configuration());
    }
    void TearDown() override {
        state_.reset();
        platform::MainQueue::install(nullptr);
    }

    // The fake phone with a script and more command-line options; the state made afterwards
    // has it as its active phone (unless `active` is false).
    void startPhone(const nlohmann::json& script, const std::vector<std::string>& options = {},
                    bool active = true) {
        phone_ = std::make_unique<FakePhoneServer>(fakePhoneKey, fakePhoneToken, script, home_.path(),
                                                   "127.0.0.2", options);
        makeState(active);
    }
    virtual void addDependencies(AppState::Dependencies&) {}
    void makeState(bool active) {
        AppState::Dependencies dependencies;
        dependencies.pasteboard = pasteboard_;
        dependencies.phoneActions.bridge = bridge_;
        // Sent as the sync service sends it, through the tunnel to the active phone.
        dependencies.phoneActions.sendClipboardText = [this](const std::string& text,
                                                             std::function<void(bool)> delivered) {
            sentClipboard_.push_back(text);
            const auto endpoint = activePhoneEndpoint(*state_);
            if (!endpoint) return delivered(false);
            sync::sendSmallPhonePost(*endpoint, sync::route::clipboard, {{"text", text}}, 4, true,
                                     std::move(delivered));
        };
        addDependencies(dependencies);
        state_ = std::make_unique<AppState>(std::move(dependencies));
        if (active) state_->activeDevice = device();
    }
    DiscoveredDevice device() const {
        DiscoveredDevice device;
        device.id = "p1";
        device.name = "Fake Phone";
        device.ipAddress = "127.0.0.2";
        device.port = phone_ ? phone_->port() : 1;
        device.authToken = fakePhoneToken;
        return device;
    }
    // Serves the main thread until lastTransferStatus differs from `pending`; its value then.
    std::string statusAfter(const std::optional<std::string>& pending) {
        main_->pumpUntil([&] { return state_->lastTransferStatus.get() != pending; },
                         std::chrono::seconds(20));
        return state_->lastTransferStatus.get().value_or("");
    }
    // The head of a POST to the fake phone as the phone API request must send it, written out.
    std::string postHead(const std::string& path, const std::string& contentType, std::size_t length) const {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.2:" + std::to_string(phone_->port()) +
               "\r\nAuthorization: Bearer " + fakePhoneToken + "\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close";
    }
    static std::string bodyOf(const nlohmann::json& entry) {
        const auto bytes = platform::base64Decode(entry.value("body_base64", ""));
        return bytes ? std::string(bytes->begin(), bytes->end()) : "";
    }

    TemporaryHome home_;
    std::shared_ptr<platform::ManualMainQueue> main_ = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<platform::MemoryPasteboard> pasteboard_ = std::make_shared<platform::MemoryPasteboard>();
    FakeAdb adb_;
    std::shared_ptr<UsbBridgeManager> bridge_;
    std::unique_ptr<FakePhoneServer> phone_;
    std::unique_ptr<AppState> state_;
    std::vector<std::string> sentClipboard_;
};

}  // namespace daverost::testing
