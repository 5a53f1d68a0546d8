/*
 * Checks the adb commands UsbBridgeManager sends to manage app windows on a phone's virtual
 * display. A fake adb answers from scripted rules and logs its calls, so a test sets the display,
 * runs operations and compares the log. Window moves take another way: they are written to one
 * long-lived shell, whose input is recorded in a file. Some effects, such as the dock's home flag,
 * arrive through the main queue, which therefore has to be pumped before they are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "AppsTestSupport.h"
#include "platform/Defaults.h"
#include "support/TemporaryHome.h"
#include "usb/DesktopNavBarServices.h"
#include "usb/InstalledAppList.h"
#include "usb/RunningTasks.h"
#include "usb/WindowControl.h"

namespace daverost {
namespace {

using nlohmann::json;
using testing::Args;

// Some commands reach adb as separate words, others as one complete shell line in a single
// argument, and the comparison keeps the two apart.
Args shell(const Args& words) {
    Args args{"-s", "SER1", "shell"};
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

// Remembers the home flags and ignores show and hide. The bridge is given a plain pointer to it,
// and the fixture declares it before bridge_, so it is destroyed later.
class HomeFlagDock : public DesktopNavBarServices {
  public:
    void show(std::optional<pid_t>) override {}
    void hide() override {}
    void setDesktopHomeFocused(bool focused) override { flags.push_back(focused); }
    std::vector<bool> flags;
};

class WindowControl : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::MainQueue::install(main_);
        scenario({});
        bridge_ = std::make_shared<UsbBridgeManager>(adb_.configuration());
        bridge_->setDock(&dock_);
    }
    // Work still queued may hold the manager, so the weak pointer shows when the last owner is
    // gone. The window shell is ended first, and the queue stays installed until the manager has
    // been released or the pump gives up.
    void TearDown() override {
        std::weak_ptr<UsbBridgeManager> gone = bridge_;
        bridge_->endWindowShell();
        bridge_.reset();
        main_->pumpUntil([&] { return gone.expired(); });
        platform::MainQueue::install(nullptr);
    }

    // Answers for the phone's window shell and queries, on top of the defaults.
    void scenario(json rules) const {
        // Matches a shell call without a command, which is the long-lived one, and records the
        // lines written to it.
        rules.push_back({{"args", {"-s", "SER1", "shell"}}, {"stdin_log", stdinLog().string()}});
        adb_.setScenario({{"rules", rules}, {"default", {{"output", ""}}}});
    }
    std::filesystem::path stdinLog() const { return adb_.root() / "shell-input.txt"; }
    std::vector<std::string> shellInput() const {
        std::vector<std::string> lines;
        std::ifstream in(stdinLog());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void setDisplay(std::optional<std::string> serial, std::optional<std::int64_t> displayId) {
        bridge_->setVirtualDisplayForTesting(std::move(serial), displayId);
    }
    template <typename Operation>
    void run(Operation operation) {
        testing::runWithMainQueue(*main_, [&] {
            operation(*bridge_);
            return 0;
        });
    }

    testing::TemporaryHome home_;
    std::shared_ptr<platform::ManualMainQueue> main_ = std::make_shared<platform::ManualMainQueue>();
    testing::FakeAdb adb_;
    HomeFlagDock dock_;
    std::shared_ptr<UsbBridgeManager> bridge_;
};

TEST_F(WindowControl, OneShotCommandsOnTheDisplay) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> displayId;
        std::function<void(UsbBridgeManager&)> operation;
        std::vector<Args> calls;
    };
    const std::string home = "com.quorvane.app/.ui.DesktopHomeActivity";
    // The display option appears only when the id is known. Closing builds one shell line, so a
    // blank in the package would split it into two words, and a semicolon in a component would
    // start a second command; both are refused. Snapping needs the id and sends nothing without
    // it.
    const std::vector<Case> cases = {
        {"back key",
         7,
         [](auto& b) { b.sendVirtualDisplayKey(4); },
         {shell({"input", "-d", "7", "keyevent", "4"})}},
        {"back key, display unknown",
         std::nullopt,
         [](auto& b) { b.sendVirtualDisplayKey(4); },
         {shell({"input", "keyevent", "4"})}},
        {"app switch",
         7,
         [](auto& b) { b.sendVirtualDisplayKey(187); },
         {shell({"input", "-d", "7", "keycombination", "57", "61"})}},
        {"home key opens the desktop home",
         7,
         [](auto& b) { b.sendVirtualDisplayKey(3); },
         {shell({"am", "start", "--activity-multiple-task", "--windowingMode", "1", "--display", "7", "-n",
                 home})}},
        {"Wi-Fi settings",
         std::nullopt,
         [](auto& b) { b.openWifiSettingsOnVirtualDisplay(); },
         {shell({"am", "start", "--activity-multiple-task", "--windowingMode", "1", "-a",
                 "android.settings.WIFI_SETTINGS"})}},
        {"switch, full screen",
         7,
         [](auto& b) { b.switchToVirtualApp("com.example/.Main", std::nullopt, true); },
         {shell({"am", "start", "--display", "7", "--windowingMode", "1", "-n", "com.example/.Main"})}},
        {"close with task",
         7,
         [](auto& b) { b.closeVirtualApp("com.example", 42); },
         {shell({"am force-stop com.example 2>/dev/null; cmd activity stack remove 42 2>/dev/null; true"})}},
        {"close without task",
         std::nullopt,
         [](auto& b) { b.closeVirtualApp("com.example", std::nullopt); },
         {shell({"am force-stop com.example 2>/dev/null; true"})}},
        {"close refuses a package with a blank",
         7,
         [](auto& b) { b.closeVirtualApp("com.example x", 1); },
         {}},
        {"switch refuses a component with a semicolon",
         7,
         [](auto& b) { b.switchToVirtualApp("com.example/.Main;reboot", false, false); },
         {}},
        {"snap needs the display id",
         std::nullopt,
         [](auto& b) { b.snapVirtualTask("com.example/.Main", 5, UsbBridgeManager::WindowSnapSide::left); },
         {}},
        {"snap right with its task",
         7,
         [](auto& b) { b.snapVirtualTask("com.example/.Main", 5, UsbBridgeManager::WindowSnapSide::right); },
         {shell({"am", "start", "--activity-multiple-task", "--windowingMode", "1", "--display", "7", "-n",
                 home}),
          shell({"am", "start", "--display", "7", "--windowingMode", "5", "-n", "com.example/.Main"}),
          shell({"cmd activity task resize 5 1188 68 2336 1340 2>/dev/null; true"})}},
    };
    for (const auto& c : cases) {
        // The log grows across calls, so it is dropped to leave just this case's commands.
        std::filesystem::remove(adb_.logPath());
        setDisplay("SER1", c.displayId);
        run(c.operation);
        EXPECT_EQ(adb_.calls(), c.calls) << c.name;
    }
}

// Without a serial these operations return before adb is started, and listing gives an empty
// result.
TEST_F(WindowControl, NothingRunsWithoutTheDesktopsPhone) {
    setDisplay(std::nullopt, std::nullopt);
    run([](UsbBridgeManager& b) {
        b.sendVirtualDisplayKey(4);
        b.openDesktopHome();
        b.closeVirtualApp("com.example", 1);
        b.switchToVirtualApp("com.example/.Main", true, true);
        b.tileVirtualAppsSideBySide();
        b.adaptVirtualDisplayDensity(1180);
        b.moveOrResizeVirtualTask(3, {0, 0, 100, 100});
        b.launchPackageOnVirtualDisplay("com.example");
        EXPECT_TRUE(b.listRecentVirtualApps().empty());
    });
    EXPECT_TRUE(adb_.calls().empty());
    // Pump first: a home flag would reach the dock through the queue.
    main_->pump();
    EXPECT_TRUE(dock_.flags.empty());
}

// Rectangles are x, y, width and height, turned into edges. The first has its left raised from -10
// to 0 and its top from 20 to 58, then grows to the least size, 440 by 360, giving 0 58 440 418.
// The second would end at 3000 and 2100 and is cut to 2360 and 1408.
TEST_F(WindowControl, MovesGoThroughOneLongLivedShellWithinTheLimits) {
    setDisplay("SER1", 7);
    bridge_->moveOrResizeVirtualTask(9, {-10, 20, 100, 50});
    bridge_->moveOrResizeVirtualTask(9, {2000, 100, 1000, 2000});
    // Dropped without a command: values that aren't finite, and 1e300, which is finite but far
    // outside a 64-bit integer.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    bridge_->moveOrResizeVirtualTask(9, {nan, 0, 100, 100});
    bridge_->moveOrResizeVirtualTask(9, {std::numeric_limits<double>::infinity(), 0, 100, 100});
    bridge_->moveOrResizeVirtualTask(9, {1e300, 0, 100, 100});
    // As the last line in the shell, this also shows that the three moves before it wrote nothing:
    // their lines would have come earlier.
    bridge_->toggleVirtualTaskMaximize(9, "com.example/.Main", true);
    const std::vector<std::string> expected = {"cmd activity task resize 9 0 58 440 418 2>/dev/null",
                                               "cmd activity task resize 9 2000 100 2360 1408 2>/dev/null",
                                               "cmd activity task resize 9 0 60 2360 1406 2>/dev/null"};
    main_->pumpUntil([&] { return shellInput().size() >= expected.size(); });
    EXPECT_EQ(shellInput(), expected);
    EXPECT_EQ(adb_.calls(), (std::vector<Args>{{"-s", "SER1", "shell"}}));
    EXPECT_EQ(platform::Defaults::standard().boolean(windowcontrol::freeformDefaultKey), false);
}

TEST_F(WindowControl, DensityFollowsTheWindowWidthInSteps) {
    setDisplay("SER1", 7);
    auto densityCalls = [&] {
        std::vector<std::string> lines;
        // The first three words are -s, SER1 and shell, so the command line is the fourth.
        for (const auto& call : adb_.calls()) lines.push_back(call.at(3));
        return lines;
    };
    // Each result is compared with the last one applied. 1190 gives 408, only 8 from 416, so
    // nothing is sent and 416 stays the reference.
    run([](UsbBridgeManager& b) {
        b.adaptVirtualDisplayDensity(1180);  // 416
        b.adaptVirtualDisplayDensity(1190);  // 408: too close to 416
        b.adaptVirtualDisplayDensity(400);   // ignored
        b.adaptVirtualDisplayDensity(3000);  // 164, raised to 320
        b.adaptVirtualDisplayDensity(std::numeric_limits<double>::quiet_NaN());
    });
    EXPECT_EQ(densityCalls(), (std::vector<std::string>{"wm density 416 -d 7 2>/dev/null; true",
                                                        "wm density 320 -d 7 2>/dev/null; true"}));
    EXPECT_EQ(bridge_->inspect().lastAppliedVirtualDpi, 320);
    EXPECT_EQ(windowcontrol::densityForWindowWidth(2560, 500), 440);
}

TEST_F(WindowControl, FreeWindowToggleAndForcedResize) {
    scenario({{{"args", {"-s", "SER1", "shell", runningtasks::topTaskQueryLine(7)}},
               {"output", "  * Task{ab #77 type=standard I=com.example/.Main U=0}\n"}}});
    setDisplay("SER1", 7);
    bool enabled = true;
    run([&](UsbBridgeManager& b) { enabled = b.toggleActiveAppFreeformMode("com.example/.Main"); });
    EXPECT_FALSE(enabled);
    // Leaving free windows needs no task id, so the start in mode 1 is the single call.
    EXPECT_EQ(adb_.calls(), (std::vector<Args>{shell({"am", "start", "--display", "7", "--windowingMode", "1",
                                                      "-n", "com.example/.Main"})}));
    run([&](UsbBridgeManager& b) { enabled = b.toggleActiveAppFreeformMode("com.example/.Main"); });
    EXPECT_TRUE(enabled);
    main_->pumpUntil([&] { return !shellInput().empty(); });
    // Turning the mode on resizes the top task, number 77 from the scripted answer. The window is
    // 1840 wide and centred in 2360: 260 remain on either side.
    EXPECT_EQ(shellInput(),
              (std::vector<std::string>{"cmd activity task resize 77 260 64 2100 1396 2>/dev/null"}));
}

TEST_F(WindowControl, TilingPutsTheOnlyRunningAppOnTheLeftAndTellsTheDockAboutHome) {
    const std::string listing =
        "  * Task{a #131 type=standard I=com.quorvane.app/.ui.DesktopHomeActivity U=0 visible=true "
        "mode=fullscreen}\n"
        "  * Task{b #140 type=standard I=com.example/.Main U=0 visible=true mode=freeform}\n"
        "    mBounds=Rect(24, 68 - 1172, 1340)\n";
    scenario({{{"args", {"-s", "SER1", "shell", runningtasks::taskListingLine(7)}}, {"output", listing}},
              {{"args", {"-s", "SER1", "shell", runningtasks::topTaskQueryLine(7)}},
               {"output", "  * Task{b #140 type=standard I=com.example/.Main U=0}\n"}},
              {{"args", {"-s", "SER1", "shell", installedapps::launcherQueryLine}},
               {"output", "com.example/.Main\n"}}});
    setDisplay("SER1", 7);
    // The home screen's task 131 is passed over, which leaves task 140 as the single app to place.
    run([](UsbBridgeManager& b) { b.tileVirtualAppsSideBySide(); });
    const auto calls = adb_.calls();
    ASSERT_FALSE(calls.empty());
    // The left half runs from 24 to 1172 and the right one in the snap case from 1188 to 2336:
    // both are 1148 wide with a gap of 16. It is expected as the last call because the resize
    // follows the start.
    EXPECT_EQ(calls.back(), shell({"cmd activity task resize 140 24 68 1172 1340 2>/dev/null; true"}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         shell({"am", "start", "--display", "7", "--windowingMode", "5", "-n",
                                "com.example/.Main"})),
              1);
    main_->pumpUntil([&] { return !dock_.flags.empty(); });
    EXPECT_EQ(dock_.flags, std::vector<bool>{true});
}

// com.known is in the launcher list and starts from it. com.other isn't, so its activity is
// resolved on the phone first. com.evil resolves to a name with a semicolon, which would begin a
// second shell command, so it must not be started.
TEST_F(WindowControl, LaunchingAPackageFindsItsLauncherActivity) {
    scenario({{{"args", {"-s", "SER1", "shell", installedapps::launcherQueryLine}},
               {"output", "com.known/.Start\n"}},
              {{"prefix",
                {"-s", "SER1", "shell",
                 "cmd package resolve-activity --brief -c android.intent.category.LAUNCHER "
                 "com.other | tail -n 1"}},
               {"output", "com.other/.Home\n"}},
              {{"prefix",
                {"-s", "SER1", "shell",
                 "cmd package resolve-activity --brief -c android.intent.category.LAUNCHER "
                 "com.evil | tail -n 1"}},
               {"output", "com.evil/.A;reboot"}}});
    setDisplay("SER1", 7);
    run([](UsbBridgeManager& b) {
        b.launchPackageOnVirtualDisplay("com.known");
        b.launchPackageOnVirtualDisplay("com.other");
        b.launchPackageOnVirtualDisplay("com.evil");
        b.launchPackageOnVirtualDisplay("com.bad name");
    });
    const auto calls = adb_.calls();
    EXPECT_EQ(std::count(
                  calls.begin(), calls.end(),
                  shell({"am", "start", "--display", "7", "--windowingMode", "1", "-n", "com.known/.Start"})),
              1);
    EXPECT_EQ(
        std::count(calls.begin(), calls.end(),
                   shell({"am", "start", "--windowingMode", "1", "--display", "7", "-n", "com.other/.Home"})),
        1);
    // Looks through every word of every call, because the text could end up inside a longer shell
    // line.
    for (const auto& call : calls) {
        for (const auto& word : call) EXPECT_EQ(word.find("reboot"), std::string::npos);
    }
}

TEST(WindowControlRules, EdgesAndDensity) {
    EXPECT_EQ(windowcontrol::clampedTaskEdges({-10, 20, 100, 50}),
              (std::array<std::int64_t, 4>{0, 58, 440, 418}));
    // Edges round to the nearest whole number: 100.5 becomes 101 and 100.4 becomes 100.
    EXPECT_EQ(windowcontrol::clampedTaskEdges({100.5, 100.4, 600, 600}),
              (std::array<std::int64_t, 4>{101, 100, 701, 700}));
    // One value that isn't finite rejects the whole rectangle.
    EXPECT_FALSE(windowcontrol::clampedTaskEdges({0, 0, std::numeric_limits<double>::infinity(), 1}));
    EXPECT_EQ(windowcontrol::densityForWindowWidth(2560, 1180), 416);
    EXPECT_EQ(windowcontrol::densityForWindowWidth(2560, 3000), 320);
}

}  // namespace
}  // namespace daverost
