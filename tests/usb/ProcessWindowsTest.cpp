#include <gtest/gtest.h>

#include <stdlib.h>

#include <thread>

#include "platform/ProcessWindows.h"
#include "platform/Subprocess.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"

namespace daverost {
namespace {

using Clock = std::chrono::steady_clock;

bool eventually(const std::function<bool()>& condition,
                std::chrono::seconds timeout = std::chrono::seconds(15)) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A private X server with a window manager that keeps the EWMH client list.
class WindowDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        xvfb_ = std::make_unique<testing::VirtualDisplay>();
        ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
        display_ = xvfb_->display();
        ::setenv("DISPLAY", display_.c_str(), 1);
        windowManager_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
            std::map<std::string, std::string>{{"DISPLAY", display_}});
        // Ready once it publishes its client list. Its check window comes earlier, before it
        // manages new windows: one mapped in between is never listed.
        ASSERT_TRUE(eventually([&] {
            const auto result = platform::runProcess("/usr/bin/xprop", {"-root", "_NET_CLIENT_LIST"},
                                                     std::chrono::seconds(5));
            return std::string(result.output.begin(), result.output.end()).find("window id") !=
                   std::string::npos;
        })) << "openbox did not start";
    }
    void TearDown() override {
        for (auto& window : windows_) window->terminateAndWait();
        windows_.clear();
        windowManager_.reset();
        xvfb_.reset();
        ::unsetenv("DISPLAY");
    }

    pid_t openFakeScrcpyWindow(const std::string& title) {
        platform::ProcessOptions options;
        options.input = platform::ProcessOptions::Input::null;
        options.output = platform::ProcessOptions::Output::null;
        options.error = platform::ProcessOptions::Error::null;
        options.environment = {{"DISPLAY", display_},
                               {"FAKE_SCRCPY_LOG", (home_ / "scrcpy-log.jsonl").string()},
                               {"FAKE_SCRCPY_SCENARIO", (home_ / "none.json").string()}};
        auto window = platform::Subprocess::spawn(
            FAKE_SCRCPY_PATH, {"--window-width=430", "--window-height=820", "--window-title=" + title},
            options);
        EXPECT_TRUE(window);
        const pid_t pid = window->pid();
        windows_.push_back(std::move(window));
        return pid;
    }

    std::string toolLog() const {
        const auto text = platform::runProcess("/bin/cat", {(home_ / "scrcpy-log.jsonl").string()},
                                               std::chrono::seconds(5));
        return std::string(text.output.begin(), text.output.end());
    }

    testing::TemporaryHome home_;
    std::unique_ptr<testing::VirtualDisplay> xvfb_;
    std::unique_ptr<testing::ChildProcess> windowManager_;
    std::string display_;
    std::vector<std::unique_ptr<platform::Subprocess>> windows_;
};

TEST_F(WindowDesktop, ScrcpyWindowIsFoundByItsProcessAndRaised) {
    const pid_t first = openFakeScrcpyWindow("Kalendarz • Daverost");
    const pid_t second = openFakeScrcpyWindow("Notatki • Daverost");
    ASSERT_TRUE(eventually([&] { return !platform::windowsOfProcess(first).empty(); })) << toolLog();
    ASSERT_TRUE(eventually([&] { return !platform::windowsOfProcess(second).empty(); }));
    EXPECT_EQ(platform::windowsOfProcess(first).size(), 1u);
    EXPECT_NE(platform::windowsOfProcess(first), platform::windowsOfProcess(second));
    // A window the manager has just listed may not be shown yet, and an activation asked for
    // before then is dropped: ask until it takes, as a user clicking again would.
    const auto raised = [](pid_t pid) {
        return eventually(
            [&] { return platform::activateProcessWindow(pid) && platform::activeWindowProcess() == pid; });
    };
    EXPECT_TRUE(raised(first));
    EXPECT_TRUE(raised(second));
    EXPECT_TRUE(raised(first));
    // While it hands the focus over, the manager names no active window for a moment; the
    // server's keyboard focus already says which it is.
    platform::runProcess("/usr/bin/xprop", {"-root", "-remove", "_NET_ACTIVE_WINDOW"},
                         std::chrono::seconds(5));
    EXPECT_EQ(platform::activeWindowProcess(), first);
    platform::WindowTracker tracker;
    EXPECT_EQ(tracker.activeWindowProcess(), first);

    EXPECT_TRUE(platform::windowsOfProcess(::getpid()).empty());
    EXPECT_FALSE(platform::activateProcessWindow(::getpid()));
}

TEST(ProcessWindowsTest, WithoutAnXDisplayNothingIsFound) {
    ::unsetenv("DISPLAY");
    EXPECT_TRUE(platform::windowsOfProcess(1).empty());
    EXPECT_FALSE(platform::activateProcessWindow(1));
    EXPECT_EQ(platform::activeWindowProcess(), std::nullopt);
}

}  // namespace
}  // namespace daverost
