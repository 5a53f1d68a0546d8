// A notification without an app to open is opened by the phone itself, on its desktop: the
// request reaches the active phone (the fake phone, through the real tunnel) after the wait for
// the desktop, here one that never starts.
#include <gtest/gtest.h>

#include <mutex>

#include "FakePhoneState.h"

namespace daverost {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class NotificationOnPhoneDesktopTest : public testing::FakePhoneState {
  protected:
    void addDependencies(AppState::Dependencies& dependencies) override {
        dependencies.phoneApps.bridge = bridge_;
        dependencies.phoneApps.presentAlert = [this](const std::string& title, const std::string&) {
            alertTitles_.push_back(title);
        };
        dependencies.phoneApps.pause = [this](std::chrono::milliseconds time) {
            std::lock_guard guard(lock_);
            pauses_.push_back(time);
        };
    }
    std::vector<json> requestsOnceThere(std::size_t count) {
        std::vector<json> log;
        main_->pumpUntil(
            [&] {
                log = phone_->waitForLog(count, 0ms);
                return log.size() >= count;
            },
            30s);
        return log;
    }
    std::vector<std::chrono::milliseconds> pauses() {
        std::lock_guard guard(lock_);
        return pauses_;
    }

    std::vector<std::string> alertTitles_;
    std::mutex lock_;
    std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(NotificationOnPhoneDesktopTest, PhoneIsAskedAfterTheWaitForADesktopThatNeverStarts) {
    startPhone({{"routes", json::array()}}, {"--companion", "--watch-half-close", "3"});
    // No package and no app name: straight to the phone desktop, which adb cannot start.
    state_->openPhoneNotification(std::string("0|com.example|7|null|10123"), std::nullopt, std::nullopt,
                                  false);
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Uruchamianie pulpitu telefonu...");
    const auto log = requestsOnceThere(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["head"],
              postHead("/mirel-api/open-notification", "application/json; charset=utf-8", 41));
    EXPECT_EQ(json::parse(bodyOf(log[0])), (json{{"notifKey", "0|com.example|7|null|10123"}}));
    EXPECT_EQ(log[0]["half_closed"], true);
    EXPECT_EQ(pauses(), std::vector<std::chrono::milliseconds>(25, 250ms));
    main_->pumpUntil([&] { return !alertTitles_.empty(); }, 20s);
    EXPECT_EQ(alertTitles_, std::vector<std::string>{"Pulpit telefonu"});
    EXPECT_EQ(state_->lastTransferStatus.get(), std::nullopt);  // the request reports nothing
}

}  // namespace
}  // namespace daverost
