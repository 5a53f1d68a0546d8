#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "messages/PhoneSmsAppLink.h"
#include "platform/Bytes.h"
#include "support/ChildProcess.h"

namespace daverost::testing {

// The fake phone's messages API (tests/phone/fakephone/messages.py) behind the real tunnel:
// a store of contacts and messages, and a script of replies that win over it.
class FakeMessagesPhone {
  public:
    FakeMessagesPhone(const Bytes& psk, const std::string& token, const nlohmann::json& data,
                      const nlohmann::json& script, const std::filesystem::path& folder);

    int port() const { return port_; }
    // The logged requests once `count` exist (or whatever is there after the time-out).
    std::vector<nlohmann::json> requests(std::size_t count = 0,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The body a logged request carried.
    std::string body(const nlohmann::json& request) const;

  private:
    std::filesystem::path log_;
    std::filesystem::path bodies_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// The application as the messages window sees it: a phone that tests switch, and dialling that
// records each number and answers after the test lets it.
class FakeAppLink : public PhoneSmsAppLink {
  public:
    std::optional<DiscoveredDevice> device;
    bool usbTunnel = false;
    bool dialResult = true;
    std::vector<std::string> dialled;
    std::vector<std::function<void(bool)>> pendingDials;

    std::optional<DiscoveredDevice> activeDevice() const override { return device; }
    bool isUSBTunnelActive() const override { return usbTunnel; }
    void dialPhoneNumber(const std::string& number, std::function<void(bool)> done) override {
        dialled.push_back(number);
        pendingDials.push_back(std::move(done));
    }
    void answerDials() {
        auto pending = std::move(pendingDials);
        pendingDials.clear();
        for (auto& done : pending) done(dialResult);
    }

    static std::shared_ptr<FakeAppLink> forPhone(int port, const std::string& token,
                                                 const std::string& id = "p1") {
        auto link = std::make_shared<FakeAppLink>();
        DiscoveredDevice phone;
        phone.id = id;
        phone.name = "Fake Phone";
        phone.ipAddress = "127.0.0.1";
        phone.port = port;
        phone.authToken = token;
        link->device = phone;
        return link;
    }
};

}  // namespace daverost::testing
