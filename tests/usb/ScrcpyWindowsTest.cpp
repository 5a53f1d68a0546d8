/*
 * Runs the real UsbBridgeManager against fake adb and scrcpy programs and follows desktop and app
 * windows from launch to clean-up. A scenario file tells the fake scrcpy which display ids to
 * report and when to end; the manager reacts with shell lines, which the tests read back from the
 * fake adb's list of calls. Handlers come back through a manual main queue, so a test has to pump
 * that queue before it can see their effects. Each scenario must be written before the launch that
 * is to use it. The fixture's helpers wait for a call to appear, and exact counts are then taken
 * from the recorded calls.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "AppsTestSupport.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/ScreenInfo.h"
#include "support/TemporaryHome.h"
#include "usb/DesktopNavBarServices.h"
#include "usb/PhoneShellLines.h"
#include "usb/ScrcpyCommand.h"

namespace daverost {
namespace {

using nlohmann::json;
using testing::Args;

// Makes the geometry independent of the machine running the tests: 1920x1080 at scale 1 gives a
// 1920x1080 display at density 205 and a window of 1574x885, the numbers used in the tests below.
class FixedScreen : public platform::ScreenInfo {
  public:
    std::optional<platform::ScreenMetrics> mainScreen() const override {
        return platform::ScreenMetrics{1, 1920, 1080, 0};
    }
};

// Keeps the calls in order with their arguments, so a test can tell a repeated show from a single
// one. The manager holds just a pointer to it, so it has to outlive the manager.
class RecordingDock : public DesktopNavBarServices {
  public:
    void show(std::optional<pid_t> pid) override { shows.push_back(pid); }
    void hide() override { ++hides; }
    void setDesktopHomeFocused(bool focused) override { homeFocused.push_back(focused); }
    std::vector<std::optional<pid_t>> shows;
    int hides = 0;
    std::vector<bool> homeFocused;
};

// The whole shell line is one argument, as adb receives it. The serial is the one SetUp's scenario
// lists, so a test that lists another phone can't use this helper.
Args shell(const std::string& line) {
    return {"-s", "SER1", "shell", line};
}

class ScrcpyWindows : public ::testing::Test {
  protected:
    // The main queue and the screen are process-wide, so they are installed before the manager
    // exists and could use them. The observer is added before the manager too, so the count of
    // changes starts from zero with nothing missed.
    void SetUp() override {
        platform::MainQueue::install(main_);
        platform::ScreenInfo::install(std::make_shared<FixedScreen>());
        adb_.setScenario(
            {{"rules", {{{"args", {"devices"}}, {"output", "List of devices attached\nSER1\tdevice\n"}}}},
             {"default", {{"output", ""}, {"exit", 0}}}});
        // Comes before the scenario is written, because an ofstream creates a file but not the
        // folders above it.
        testing::installFakeScrcpy(adb_);
        setScrcpyScenario({{"display_ids", {12}}});
        changes_ = platform::NotificationCenter::defaultCenter().addObserver(
            UsbBridgeManager::singleAppsChangedNotification, [this] { ++singleAppsChanged_; });
        auto configuration = adb_.configuration();
        // Passed as a raw pointer, like the dock below: both belong to the fixture, which is why
        // TearDown waits for the manager to be gone.
        configuration.appState = &state_;
        bridge_ = std::make_shared<UsbBridgeManager>(configuration);
        bridge_->setDock(&dock_);
    }
    // The order counts: windows are ended first, then the manager is released, and the observer,
    // screen and main queue go last, because handlers still on their way need the queue to finish.
    void TearDown() override {
        if (bridge_) {
            testing::runWithMainQueue(*main_, [&] {
                bridge_->cleanupVirtualDesktopOnExit();
                // A dummy value: the helper hands back what the lambda returns, and this call has
                // no result of its own.
                return 0;
            });
            // Work still under way (a handler, a detached adb run) holds the manager; it must be
            // done before the temporary home and its environment go away.
            std::weak_ptr<UsbBridgeManager> gone = bridge_;
            bridge_.reset();
            // Pumping, not just sleeping, lets queued handlers run and drop their references to
            // the manager; the weak pointer expires when the last one is gone.
            main_->pumpUntil([&] { return gone.expired(); }, std::chrono::seconds(15));
        }
        platform::NotificationCenter::defaultCenter().removeObserver(changes_);
        platform::ScreenInfo::install(nullptr);
        platform::MainQueue::install(nullptr);
    }

    std::filesystem::path toolFolder() const { return adb_.root() / "libexec" / "daverost" / "scrcpy"; }
    void setScrcpyScenario(const json& scenario) const {
        // Opening the file replaces the previous scenario, and the temporary stream closes at the
        // end of the statement, so the text is on disk before the next launch.
        std::ofstream(toolFolder() / "scrcpy-scenario.json") << scenario.dump();
    }
    // Reads the log from the start on every call, one JSON object per line. With no log file the
    // loop doesn't run and the result is empty, which is how tests see that scrcpy was never
    // started.
    std::vector<json> scrcpyLog() const {
        std::vector<json> entries;
        std::ifstream log(toolFolder() / "scrcpy-log.jsonl");
        for (std::string line; std::getline(log, line);) {
            if (!line.empty()) entries.push_back(json::parse(line));
        }
        return entries;
    }
    // The tools' start entries, once `count` are logged (or after the time-out).
    std::vector<json> scrcpyStarts(std::size_t count = 0) const {
        // With the default count of 0 the loop below is skipped and this is an immediate snapshot.
        // On a time-out the shorter list is returned, so callers check its size before indexing or
        // use at().
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto starts = startEntries();
        while (starts.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Sleeps without serving the main queue, so this suits waiting for a tool's own log
            // entry, not for work the manager does on the main thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            starts = startEntries();
        }
        return starts;
    }
    std::vector<json> startEntries() const {
        std::vector<json> starts;
        for (const auto& entry : scrcpyLog()) {
            if (entry["event"] == "start") starts.push_back(entry);
        }
        return starts;
    }
    // Compares whole argument lists, so a line sent with a prefix isn't counted as the same line
    // without it. The tests rely on this to tell the bright-lock variant from the plain one.
    std::size_t countOf(const Args& call) const {
        const auto calls = adb_.calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // Waits until `call` has run `times` times, serving the main thread meanwhile.
    bool waitFor(const Args& call, std::size_t times = 1) {
        // True means at least this many calls so far, and false means the time-out passed. A test
        // that needs an exact number follows up with countOf.
        return main_->pumpUntil([&] { return countOf(call) >= times; }, std::chrono::seconds(15));
    }
    // Gives the position of the first match, or the number of calls when there is none. In a
    // comparison of two positions the later call should therefore have been waited for first.
    std::size_t indexOf(const Args& call) const {
        const auto calls = adb_.calls();
        return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
    }
    VirtualDesktopResult launchDesktop(bool fullscreen = false) {
        return testing::runWithMainQueue(
            *main_, [&] { return bridge_->launchVirtualDesktop(std::nullopt, fullscreen); });
    }
    VirtualDesktopResult launchApp(const std::string& package, const std::string& name) {
        return testing::runWithMainQueue(
            *main_, [&] { return bridge_->launchSingleAppWindow(package, name, std::nullopt); });
    }
    bool desktopRuns() { return bridge_->inspect().desktopProcess; }
    bool waitUntilEnded(const std::function<bool()>& ended) {
        return main_->pumpUntil(ended, std::chrono::seconds(15));
    }

    // Members are destroyed in reverse order: the manager, declared last, goes before the dock and
    // state it points to, and the temporary home goes after everything that may use it.
    testing::TemporaryHome home_;
    std::shared_ptr<platform::ManualMainQueue> main_ = std::make_shared<platform::ManualMainQueue>();
    testing::FakeAdb adb_;
    RecordingDock dock_;
    testing::BridgeAppState state_;
    platform::NotificationCenter::Token changes_ = 0;
    // Counts notifications, not windows: opening one app window and ending it makes 2.
    int singleAppsChanged_ = 0;
    std::shared_ptr<UsbBridgeManager> bridge_;
};

TEST_F(ScrcpyWindows, DesktopStartsOnceSetsUpEachNewDisplayAndCleansUpWhenItEnds) {
    // Reports 12 twice and then 13, so one run covers both a repeated id and a change to a new
    // display.
    setScrcpyScenario({{"display_ids", {12, 12, 13}}, {"interval_ms", 150}, {"split", true}});
    EXPECT_EQ(launchDesktop(), VirtualDesktopResult::success("Pulpit 1920×1080 (USB-C)"));

    const auto starts = scrcpyStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    const DesktopGeometry geometry{1920, 1080, 1574, 885, 205};
    // Audio is expected on because no setting has been stored in this test.
    EXPECT_EQ(starts[0]["args"].get<Args>(), scrcpy::desktopArguments("SER1", geometry, true, false));
    EXPECT_EQ(starts[0]["env"]["ADB"], adb_.adbPath().lexically_normal().string());
    EXPECT_EQ(starts[0]["env"]["SCRCPY_SERVER_PATH"], (toolFolder() / "scrcpy-server").string());
    EXPECT_FALSE(starts[0]["env"].contains("SDL_VIDEO_MAC_FULLSCREEN_SPACES"));

    EXPECT_TRUE(waitFor(shell(phoneshell::desktopPreparationLine)));
    // These lines go out twice for each new display: first with the bright lock in front, later
    // without it. Since countOf matches whole lines, the two can be counted and ordered
    // separately.
    const std::string start12 = phoneshell::desktopStartLine(12) + phoneshell::orientationLines(12);
    const std::string start13 = phoneshell::desktopStartLine(13) + phoneshell::orientationLines(13);
    EXPECT_TRUE(waitFor(shell(start12)));
    EXPECT_TRUE(waitFor(shell(start13)));
    // The repeated id 12 set nothing up again.
    EXPECT_EQ(countOf(shell(phoneshell::brightLockLine(12) + start12)), 1u);
    EXPECT_EQ(countOf(shell(phoneshell::brightLockLine(13) + start13)), 1u);
    EXPECT_LT(indexOf(shell(phoneshell::brightLockLine(12) + start12)), indexOf(shell(start12)));
    {
        const auto inside = bridge_->inspect();
        // The state follows the newest display, so 13 has replaced 12, and the release after the
        // stop is expected for 13.
        EXPECT_EQ(inside.virtualDisplayId, 13);
        EXPECT_EQ(inside.virtualDisplaySerial, "SER1");
        EXPECT_EQ(inside.virtualDisplayPixelWidth, 1920);
        EXPECT_EQ(inside.lastAppliedVirtualDpi, 205);
    }
    const pid_t pid = starts[0]["pid"].get<pid_t>();
    EXPECT_EQ(bridge_->currentScrcpyPid(), pid);
    // The dock is told through the main queue, so the calls are pumped in before the exact
    // comparison, which would also fail on a wrong pid.
    main_->pumpUntil([&] { return dock_.shows.size() >= 3; });
    EXPECT_EQ(dock_.shows, (std::vector<std::optional<pid_t>>{pid, pid, pid}));

    // A second launch still reports success, but with another text, and the log must show no
    // second start.
    EXPECT_EQ(launchDesktop(), VirtualDesktopResult::success("Pulpit już uruchomiony"));
    EXPECT_EQ(scrcpyStarts().size(), 1u);

    bridge_->stopVirtualDesktop();
    EXPECT_TRUE(waitFor(shell(phoneshell::sleepKeyLine)));
    EXPECT_TRUE(waitFor(shell(phoneshell::displayReleaseLine(13))));  // sent beside the clean-up
    EXPECT_EQ(countOf(shell(phoneshell::displayReleaseLine(13))), 1u);
    // If the clean-up line were missing, its index would be the number of calls and the comparison
    // would fail, so this checks presence as well as order.
    EXPECT_LT(indexOf(shell(phoneshell::globalCleanupLine)), indexOf(shell(phoneshell::sleepKeyLine)));
    EXPECT_TRUE(waitUntilEnded([&] { return dock_.hides == 1; }));
    EXPECT_FALSE(desktopRuns());
    EXPECT_EQ(bridge_->currentScrcpyPid(), std::nullopt);
    EXPECT_EQ(scrcpyLog().back()["reason"], "terminated");
    EXPECT_TRUE(main_->pumpUntil([&] { return state_.windowsClosed >= 1; }))
        << "the application state hears that the windows are gone";
}

TEST_F(ScrcpyWindows, FullScreenWithoutAudioOverWifi) {
    // Replaces SetUp's scenario, so the phone has a network serial. The port in it is enough for
    // the manager to say Wi-Fi in its answer.
    adb_.setScenario(
        {{"rules",
          {{{"args", {"devices"}}, {"output", "List of devices attached\n10.0.0.5:5555\tdevice\n"}}}},
         {"default", {{"output", ""}}}});
    platform::Defaults::standard().setBoolean("daverost_audio_sync", false);
    EXPECT_EQ(launchDesktop(true), VirtualDesktopResult::success("Pulpit 1920×1080 (Wi-Fi)"));
    // at() throws when no tool has started within the ten seconds, which fails the test instead of
    // reading past the end.
    const auto args = scrcpyStarts(1).at(0)["args"].get<Args>();
    EXPECT_EQ(args, scrcpy::desktopArguments("10.0.0.5:5555", {1920, 1080, 1574, 885, 205}, false, true));
    EXPECT_EQ(args.back(), "--fullscreen");
}

TEST_F(ScrcpyWindows, OneWindowPerPackageAndOnlyItsFirstDisplay) {
    // An app window belongs to its first display: 5 gets the set-up and the release, and the later
    // 6 must get neither, as the zero counts below check.
    setScrcpyScenario({{"display_ids", {5, 6}}, {"interval_ms", 100}});
    platform::Defaults::standard().setBoolean("daverost_wide_app_window", true);
    EXPECT_EQ(launchApp("com.example.notes", "Notatki"), VirtualDesktopResult::success("Otwarto „Notatki”"));
    // The second launch for the same package brings the open window back instead of starting
    // another tool, so its answer differs and the log keeps one start.
    EXPECT_EQ(launchApp("com.example.notes", "Notatki"),
              VirtualDesktopResult::success("Przywołano okno „Notatki”"));
    const auto starts = scrcpyStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["args"].get<Args>(),
              scrcpy::singleAppArguments("SER1", "com.example.notes", "Notatki", true, true));
    EXPECT_EQ(bridge_->runningSingleAppPackages(), (std::set<std::string>{"com.example.notes"}));

    EXPECT_TRUE(waitFor(shell(phoneshell::orientationLines(5))));
    EXPECT_EQ(countOf(shell(phoneshell::brightLockLine(5) + phoneshell::orientationLines(5))), 1u);
    EXPECT_EQ(countOf(shell(phoneshell::compatibilityLine("com.example.notes"))), 1u);
    EXPECT_TRUE(waitFor(shell(phoneshell::appPreparationLine)));
    main_->pumpUntil([&] { return singleAppsChanged_ >= 1; });
    EXPECT_EQ(singleAppsChanged_, 1);

    bridge_->closeSingleAppWindow("com.example.notes");
    EXPECT_TRUE(waitFor(shell(phoneshell::sleepKeyLine)));
    EXPECT_TRUE(waitFor(shell(phoneshell::displayReleaseLine(5))));
    EXPECT_EQ(countOf(shell(phoneshell::displayReleaseLine(6))), 0u);
    EXPECT_EQ(countOf(shell(phoneshell::orientationLines(6))), 0u);
    // This was the last open window, so closing it also triggers the global clean-up, once.
    EXPECT_EQ(countOf(shell(phoneshell::globalCleanupLine)), 1u);
    EXPECT_TRUE(waitUntilEnded([&] { return singleAppsChanged_ == 2; }));
    EXPECT_TRUE(bridge_->runningSingleAppPackages().empty());

    // Reopened: a new window, but the compatibility line isn't sent again.
    EXPECT_EQ(launchApp("com.example.notes", "Notatki"), VirtualDesktopResult::success("Otwarto „Notatki”"));
    // The preparation line belongs to each launch, so a second one shows that the reopening got as
    // far as the phone; the compatibility line is then known to have been left out, not just late.
    EXPECT_TRUE(waitFor(shell(phoneshell::appPreparationLine), 2));
    EXPECT_EQ(countOf(shell(phoneshell::compatibilityLine("com.example.notes"))), 1u);
    EXPECT_EQ(scrcpyStarts(2).size(), 2u);
}

TEST_F(ScrcpyWindows, RefusedPackageReachesNothing) {
    // A space, a semicolon, a quote and a name of 129 letters: the name ends up inside a shell
    // line on the phone, where the first three would change what is run.
    for (const std::string& package :
         std::vector<std::string>{"com.example app", "com.x;reboot", "a'b", std::string(129, 'a')}) {
        const auto result = launchApp(package, "X");
        EXPECT_FALSE(result.isSuccess()) << package;
    }
    // Not even the device list has been asked for, so the name is checked before a phone is looked
    // for.
    EXPECT_TRUE(adb_.calls().empty());
    EXPECT_TRUE(scrcpyStarts().empty());
}

// scrcpy's helper keeps its output open, so the ended desktop's handler runs a moment after the
// exit; a desktop launched in that moment stays tracked and the phone is not put to sleep.
TEST_F(ScrcpyWindows, ARelaunchRightAfterTheDesktopEndedIsNotClearedByTheOldOne) {
    setScrcpyScenario({{"display_ids", {12}}, {"hold_output_ms", 3000}});
    ASSERT_TRUE(launchDesktop().isSuccess());
    ASSERT_TRUE(waitFor(shell(phoneshell::desktopStartLine(12) + phoneshell::orientationLines(12))));

    bridge_->stopVirtualDesktop();
    // The pid disappears as soon as the process has ended, before the old handler has run;
    // launching at this point puts the new desktop into that gap.
    ASSERT_TRUE(main_->pumpUntil([&] { return !bridge_->currentScrcpyPid(); }, std::chrono::seconds(15)));
    ASSERT_TRUE(launchDesktop().isSuccess());
    const auto starts = scrcpyStarts(2);
    ASSERT_EQ(starts.size(), 2u);
    const pid_t second = starts[1]["pid"].get<pid_t>();

    // Past the old handler's delay (the helper's output is drained for a quarter of a second).
    main_->pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(bridge_->currentScrcpyPid(), second);
    EXPECT_EQ(launchDesktop(), VirtualDesktopResult::success("Pulpit już uruchomiony"));
    EXPECT_EQ(scrcpyStarts().size(), 2u);
    // The handler of the first desktop must see that another one has taken its place: no sleep
    // key, no hidden dock, and the new pid stays.
    EXPECT_EQ(countOf(shell(phoneshell::sleepKeyLine)), 0u);
    EXPECT_EQ(dock_.hides, 0);
}

TEST_F(ScrcpyWindows, TheLastWindowOfEitherKindCleansThePhoneUp) {
    // Both tools read the same scenario, so the desktop and the app window each report display 3.
    // Its release line is therefore expected once after the desktop ends and a second time after
    // the app window.
    setScrcpyScenario({{"display_ids", {3}}});
    ASSERT_TRUE(launchDesktop().isSuccess());
    ASSERT_TRUE(launchApp("com.example.a", "A").isSuccess());
    EXPECT_TRUE(waitFor(shell(phoneshell::orientationLines(3))));
    EXPECT_TRUE(waitFor(shell(phoneshell::desktopStartLine(3) + phoneshell::orientationLines(3))));

    // The desktop ends first: its display is released, but an app window is still open.
    bridge_->stopVirtualDesktop();
    EXPECT_TRUE(waitUntilEnded([&] { return dock_.hides == 1; }));
    EXPECT_TRUE(waitFor(shell(phoneshell::displayReleaseLine(3))));
    EXPECT_EQ(countOf(shell(phoneshell::globalCleanupLine)), 0u);

    bridge_->closeAllSingleAppWindows();
    EXPECT_TRUE(waitFor(shell(phoneshell::sleepKeyLine)));
    EXPECT_TRUE(waitFor(shell(phoneshell::displayReleaseLine(3)), 2));
    EXPECT_EQ(countOf(shell(phoneshell::globalCleanupLine)), 1u);
}

TEST_F(ScrcpyWindows, AppWindowEndingWhileTheDesktopRunsOnlyReleasesItsDisplay) {
    setScrcpyScenario({{"display_ids", {4}}});
    const auto desktop = launchDesktop();
    ASSERT_TRUE(desktop.isSuccess()) << desktop.text;
    ASSERT_EQ(scrcpyStarts(1).size(), 1u);  // the desktop's tool has read its scenario
    // The app's tool ends by itself after 400 ms, which covers a window closed by the user and not
    // through the manager.
    setScrcpyScenario({{"display_ids", {9}}, {"exit_after_ms", 400}});
    ASSERT_TRUE(launchApp("com.example.b", "B").isSuccess());
    EXPECT_TRUE(waitFor(shell(phoneshell::displayReleaseLine(9))));
    EXPECT_TRUE(waitUntilEnded([&] { return singleAppsChanged_ == 2; }));
    // With the desktop still open the global clean-up has to wait, since it would disturb the
    // remaining window.
    EXPECT_EQ(countOf(shell(phoneshell::globalCleanupLine)), 0u);
    EXPECT_TRUE(desktopRuns());
}

TEST_F(ScrcpyWindows, QuittingEndsEveryWindowAndPutsThePhoneToSleep) {
    ASSERT_TRUE(launchDesktop().isSuccess());
    ASSERT_TRUE(launchApp("com.example.c", "C").isSuccess());
    ASSERT_EQ(scrcpyStarts(2).size(), 2u);
    testing::runWithMainQueue(*main_, [&] {
        bridge_->cleanupVirtualDesktopOnExit();
        return 0;
    });
    // There is no wait here: both lines must have run by the time the clean-up returns, because a
    // quitting program has no later moment for them.
    EXPECT_GE(countOf(shell(phoneshell::globalCleanupLine)), 1u);
    EXPECT_GE(countOf(shell(phoneshell::sleepKeyLine)), 1u);
    EXPECT_FALSE(desktopRuns());
    // The tools log their own exit, which can come slightly later, so the two entries are waited
    // for. TearDown then calls the same clean-up again, so it has to cope with having nothing left
    // to end.
    EXPECT_TRUE(main_->pumpUntil([&] {
        const auto log = scrcpyLog();
        return std::count_if(log.begin(), log.end(), [](const json& e) { return e["event"] == "exit"; }) == 2;
    }));
    EXPECT_TRUE(bridge_->runningSingleAppPackages().empty());
}

TEST_F(ScrcpyWindows, MissingToolsAndMissingPhoneAreReported) {
    // The server file alone is enough to count as missing tools, though the scrcpy program itself
    // is still there.
    std::filesystem::remove(toolFolder() / "scrcpy-server");
    EXPECT_EQ(launchDesktop(),
              VirtualDesktopResult::failure(
                  "Brak programu scrcpy lub adb. Zainstaluj je poleceniem: sudo apt install adb scrcpy"));
    // Restores the file so that the next failure can come just from the phone, which is listed but
    // hasn't accepted this computer.
    std::ofstream(toolFolder() / "scrcpy-server") << "server";
    adb_.setScenario(
        {{"rules", {{{"args", {"devices"}}, {"output", "List of devices attached\nX\tunauthorized\n"}}}}});
    EXPECT_EQ(
        launchApp("com.example.d", "D"),
        VirtualDesktopResult::failure("Zaakceptuj okno „Zezwól na debugowanie USB” na ekranie telefonu."));
    EXPECT_TRUE(scrcpyStarts().empty());
}

}  // namespace
}  // namespace daverost
