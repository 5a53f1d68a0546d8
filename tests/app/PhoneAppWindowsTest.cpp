/*
 * Calls one operation of the application state at a time and judges it by the status texts, the
 * recorded alerts and the command lines that the scripted tools logged. The main queue is served
 * by hand, so results that come through it arrive only while a test pumps. A check right after a
 * call therefore sees the first status text, and a check on an outcome has to wait with one of the
 * pumping helpers. The adb scenario and the fake scrcpy must be in place before the operation that
 * needs them, and an operation should have settled before the next one or the tear-down.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>
#include <mutex>
#include <thread>

#include "AppsTestSupport.h"
#include "app/AppState.h"
#include "platform/Pasteboard.h"
#include "platform/ScreenInfo.h"
#include "support/TemporaryHome.h"
#include "usb/RunningTasks.h"

namespace daverost {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Qt keeps using argc and argv for as long as the application object lives, so they are static and
// not locals. The object is made once on first use, shared by the tests and never deleted.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "phone_app_windows_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Reports the same screen on every machine, so what is worked out from the screen size does not
// depend on the display the tests run on, or on there being one.
class FixedScreen : public platform::ScreenInfo {
  public:
    std::optional<platform::ScreenMetrics> mainScreen() const override {
        return platform::ScreenMetrics{1, 1920, 1080, 0};
    }
};

struct Alert {
    std::string title;
    std::string message;
};

// The application state's phone-app operations against the real USB bridge, with the fake adb
// and fake scrcpy as its tools; alerts are recorded instead of shown.
class PhoneAppWindows : public ::testing::Test {
  protected:
    // The queue, the screen and the adb scenario are set before the bridge and the state are made,
    // so neither starts with the machine's own screen or with an adb that has no script.
    void SetUp() override {
        application();
        platform::MainQueue::install(main_);
        platform::ScreenInfo::install(std::make_shared<FixedScreen>());
        setForeground("");
        bridge_ = std::make_shared<UsbBridgeManager>(adb_.configuration());
        AppState::Dependencies dependencies;
        dependencies.pasteboard = pasteboard_;
        dependencies.phoneApps.bridge = bridge_;
        dependencies.phoneApps.presentAlert = [this](const std::string& title, const std::string& message) {
            alerts_.push_back({title, message});
        };
        // Records the pause and then really sleeps. The lock covers only the recording, so that
        // pauses() can read the list while a pause is still running.
        dependencies.phoneApps.pause = [this](std::chrono::milliseconds time) {
            {
                std::lock_guard guard(pausesLock_);
                pauses_.push_back(time);
            }
            std::this_thread::sleep_for(time);  // the fake scrcpy really has to start
        };
        state_ = std::make_unique<AppState>(std::move(dependencies));
    }
    // The order matters: the state goes first, so it starts nothing new, then the desktop is
    // closed while the main queue is still served, and the queue is removed last.
    void TearDown() override {
        state_.reset();
        testing::runWithMainQueue(*main_, [&] {
            bridge_->cleanupVirtualDesktopOnExit();
            return 0;
        });
        // Work still under way may hold the bridge after the test lets go of it. The weak pointer
        // tells when the last owner is gone without being an owner itself, and pumping lets work
        // that waits for the main thread finish.
        std::weak_ptr<UsbBridgeManager> gone = bridge_;
        bridge_.reset();
        main_->pumpUntil([&] { return gone.expired(); }, 15s);
        platform::ScreenInfo::install(nullptr);
        platform::MainQueue::install(nullptr);
    }

    // The phone on the cable answers the foreground query with `activity` ("" for none), and
    // `moreRules` as well.
    void setForeground(const std::string& activity, const json& moreRules = json::array()) {
        // With "com.example.notes/.MainActivity" the reply holds "mCurrentFocus=Window{1 u0
        // com.example.notes/.MainActivity}". With an empty activity it is empty as well, which
        // stands for a phone with no app in front.
        const std::string focus = activity.empty() ? "" : "  mCurrentFocus=Window{1 u0 " + activity + "}\n";
        json rules = {
            {{"args", {"devices"}}, {"output", "List of devices attached\nSER1\tdevice\n"}},
            {{"args", {"-s", "SER1", "shell", runningtasks::foregroundQueryLine()}}, {"output", focus}}};
        for (const auto& rule : moreRules) rules.push_back(rule);
        // The whole scenario is replaced, so extra rules from an earlier call are gone unless they
        // are given again. A command without a rule succeeds with no output.
        adb_.setScenario({{"rules", rules}, {"default", {{"output", ""}, {"exit", 0}}}});
    }
    // The phone resolves `package`'s launcher activity to `component`.
    static json launcherActivity(const std::string& package, const std::string& component) {
        // The rule applies to this exact command line, so it has to be spelled just as the bridge
        // builds it, including the pipe to tail. Otherwise the default reply comes back and no
        // activity is found.
        return {{"args",
                 {"-s", "SER1", "shell",
                  "cmd package resolve-activity --brief -c android.intent.category.LAUNCHER " + package +
                      " | tail -n 1"}},
                {"output", component + "\n"}};
    }
    // Serves the main thread until adb has been run with `args`.
    bool adbRan(const testing::Args& args) {
        // The call must match as a whole, each argument in its place, and the log is read again in
        // every round. False means that it had not appeared after 20 seconds.
        return main_->pumpUntil(
            [&] {
                const auto calls = adb_.calls();
                return std::find(calls.begin(), calls.end(), args) != calls.end();
            },
            20s);
    }
    std::vector<std::chrono::milliseconds> pauses() {
        std::lock_guard guard(pausesLock_);
        return pauses_;
    }
    void withScrcpy() {
        testing::installFakeScrcpy(adb_);
        // The scenario goes next to the fake tool, below the fake adb's root. The display number 7
        // given here is the one the adb start commands are expected to name later.
        std::ofstream(adb_.root() / "libexec/daverost/scrcpy/scrcpy-scenario.json")
            << json{{"display_ids", {7}}}.dump();
    }
    // The arguments of each scrcpy started so far, once `count` have started.
    std::vector<testing::Args> scrcpyStarts(std::size_t count) {
        std::vector<testing::Args> starts;
        main_->pumpUntil(
            [&] {
                // Every round reads the whole log again, so the list is emptied first; otherwise
                // earlier starts would be counted once per round.
                starts.clear();
                std::ifstream log(adb_.root() / "libexec/daverost/scrcpy/scrcpy-log.jsonl");
                for (std::string line; std::getline(log, line);) {
                    if (line.empty()) continue;
                    const auto entry = json::parse(line);
                    // The log holds other events too, and only the starts are kept. Empty lines
                    // are passed over above because they are not valid JSON.
                    if (entry["event"] == "start") starts.push_back(entry["args"].get<testing::Args>());
                }
                return starts.size() >= count;
            },
            15s);
        // After 15 seconds the list is returned even if it is too short, so callers check its size
        // before they index into it.
        return starts;
    }
    // Compares whole arguments, so an option that only begins with the word does not count.
    static bool has(const testing::Args& args, const std::string& word) {
        return std::find(args.begin(), args.end(), word) != args.end();
    }
    // Serves the main thread until the window status has left "Otwieranie …".
    std::string settledDesktopStatus() {
        // An unset status keeps the wait going as well. The operation must already have shown its
        // "Otwieranie" text, because any other text left from before would end the wait at once.
        main_->pumpUntil(
            [&] {
                const auto& text = state_->desktopStatusMessage.get();
                return text && !text->starts_with("Otwieranie ");
            },
            20s);
        // Empty only when no status was ever set. After a timeout the progress text itself can
        // come back, so callers compare the result or check what else happened.
        return state_->desktopStatusMessage->value_or("");
    }
    static PhoneNotificationItem notification(const std::string& app, const std::string& key,
                                              const std::string& package) {
        PhoneNotificationItem item;
        item.app = app;
        item.notifKey = key;
        item.packageName = package;
        return item;
    }
    static VirtualAppTask app(const std::string& package, const std::string& name) {
        VirtualAppTask task;
        task.id = package;
        task.packageName = package;
        task.displayName = name;
        return task;
    }

    // Members are destroyed in reverse order, so the temporary home, declared first, outlives the
    // tools and the state.
    testing::TemporaryHome home_;
    std::shared_ptr<platform::ManualMainQueue> main_ = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<platform::MemoryPasteboard> pasteboard_ = std::make_shared<platform::MemoryPasteboard>();
    testing::FakeAdb adb_;
    std::shared_ptr<UsbBridgeManager> bridge_;
    std::unique_ptr<AppState> state_;
    std::vector<Alert> alerts_;
    // Guards pauses_, which the pause hook fills while the test may be reading it through
    // pauses().
    std::mutex pausesLock_;
    std::vector<std::chrono::milliseconds> pauses_;
};

TEST_F(PhoneAppWindows, SingleAppWindowOpensWithTheBridgesMessageAndNoAlert) {
    withScrcpy();
    state_->openSingleAppWindow(app("com.example.maps", "Mapy"));
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Otwieranie Mapy...");  // at once
    const std::string status = settledDesktopStatus();
    EXPECT_FALSE(status.empty());
    // The bridge's closing message is put in two places, and both must hold the same text.
    EXPECT_EQ(state_->latestSystemMessage.get(), status);
    const auto starts = scrcpyStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(has(starts[0], "--start-app=+com.example.maps"));
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(PhoneAppWindows, FailuresAreShownInTheStatusAndInAnAlertTitledWithTheApp) {
    // Without scrcpy the bridge refuses; a malformed package never reaches it.
    state_->openSingleAppWindow(app("com.example.maps", "Mapy"));
    // withScrcpy was not called in this test, so opening fails even though the package is well
    // formed and the phone is attached.
    const std::string noTools = settledDesktopStatus();
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].title, "Mapy");
    EXPECT_EQ(alerts_[0].message, noTools);

    // Counted before the call so that the comparison below can show that adb was not run at all.
    // In a shell command the semicolon would end the first command and start "reboot" as a second
    // one.
    const auto callsBefore = adb_.calls().size();
    state_->openSingleAppWindow(app("com.x;reboot", "Zła"));
    // The progress text comes before the package is examined, so even a refused name appears here
    // for a moment.
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Otwieranie Zła...");
    EXPECT_EQ(settledDesktopStatus(), "Nieprawidłowa nazwa pakietu aplikacji: „Zła”");
    ASSERT_EQ(alerts_.size(), 2u);
    EXPECT_EQ(alerts_[1].title, "Zła");
    EXPECT_EQ(adb_.calls().size(), callsBefore);
}

TEST_F(PhoneAppWindows, TakeoverOpensTheForegroundAppOrSaysThereIsNone) {
    withScrcpy();
    // The scenario has no foreground app and no tasks, so there is nothing to choose. This is said
    // in the transfer status, and the window status stays unset because no window was attempted.
    state_->takeoverPhoneAppOnMac(true);
    ASSERT_TRUE(main_->pumpUntil([&] { return state_->lastTransferStatus.get().has_value(); }, 20s));
    EXPECT_EQ(state_->lastTransferStatus.get(), "Brak aktywnej aplikacji do przejęcia z telefonu");
    EXPECT_EQ(state_->desktopStatusMessage.get(), std::nullopt);

    setForeground("com.example.notes/.MainActivity");
    // True asks the phone again, so the new scenario is seen. The launcher list is empty, so the
    // title is made from the package: "com.example.notes" gives "Notes".
    state_->takeoverPhoneAppOnMac(true);
    ASSERT_TRUE(main_->pumpUntil([&] { return state_->desktopStatusMessage.get().has_value(); }, 20s));
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Otwieranie Notes...");  // named after the package
    settledDesktopStatus();
    const auto starts = scrcpyStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(has(starts[0], "--start-app=+com.example.notes"));

    // Without a forced refresh the app already offered for hand-off is opened as it is.
    state_->handoffApp = app("com.example.music", "Muzyka");
    // The phone still has the notes app in front, so "Muzyka" can only come from the stored offer.
    // The status is there without any pumping, which shows that no query was waited for.
    state_->takeoverPhoneAppOnMac(false);
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Otwieranie Muzyka...");
    // Nothing is checked here; the opening is only given time to end before the tear-down.
    settledDesktopStatus();
}

TEST_F(PhoneAppWindows, NotificationOpensItsPackageGivenOrFoundInTheRecentList) {
    withScrcpy();
    // The key "k1" leads to the SMS app, while the first call below passes another package. The
    // two started apps therefore tell which source was used.
    state_->recentNotifications = {notification("Poczta", "k0", "com.example.mail"),
                                   notification("SMS", "k1", "com.example.sms")};
    // A given package wins over the list, and the window is named after the app.
    state_->openPhoneNotification(std::string("k1"), std::string("Wiadomości"),
                                  std::string("com.example.chat"), false);
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Otwieranie Wiadomości...");
    settledDesktopStatus();
    // Without one, the notification with the same key gives it.
    state_->openPhoneNotification(std::string("k1"), std::string("Wiadomości"), std::nullopt, false);
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Otwieranie Wiadomości...");
    settledDesktopStatus();
    // The first opening had settled before the second began, so the log order is the call order:
    // the given package first, the one found by key second.
    const auto starts = scrcpyStarts(2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_TRUE(has(starts[0], "--start-app=+com.example.chat"));
    EXPECT_TRUE(has(starts[1], "--start-app=+com.example.sms"));
}

TEST_F(PhoneAppWindows, NotificationWithAMalformedPackageAndNoNameGoesToThePhoneDesktop) {
    withScrcpy();
    // The malformed package is dropped, and with no name to search for and no notification in the
    // list, only the phone desktop is left to open.
    state_->openPhoneNotification(std::string("k1"), std::nullopt, std::string("com.x;reboot"), false);
    const auto starts = scrcpyStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    // Every argument is searched for the beginning of the bad package, so it may not appear even
    // as part of a longer option.
    for (const auto& word : starts[0]) EXPECT_EQ(word.find("com.x"), std::string::npos) << word;
    // The start is logged by the tool itself, while the bridge learns the process number
    // separately, so this needs a wait of its own.
    EXPECT_TRUE(main_->pumpUntil([&] { return bridge_->currentScrcpyPid().has_value(); }, 15s));
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(PhoneAppWindows, UnknownAppNameIsSearchedForThenOpenedOnThePhoneDesktop) {
    withScrcpy();  // the phone lists no launcher apps
    // There is neither a package nor a key, and the list of notifications is empty, so the name is
    // the only thing to go by.
    state_->openPhoneNotification(std::nullopt, std::string("Notat"), std::nullopt, false);
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Szukanie Notat...");
    // Allows 30 seconds, since the search through the phone's apps has to come back empty before
    // the desktop is started.
    ASSERT_TRUE(main_->pumpUntil([&] { return bridge_->currentScrcpyPid().has_value(); }, 30s));
    const auto starts = scrcpyStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(has(starts[0], "--start-app=+com.quorvane.app/.ui.DesktopHomeActivity"));  // the desktop
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(PhoneAppWindows, NotificationOnThePhoneDesktopWaitsOnlyForADesktopJustStarted) {
    // Both apps need a rule here, because the start command names an activity and not a package,
    // and the activity comes from this lookup.
    setForeground("", {launcherActivity("com.example.sms", "com.example.sms/.Main"),
                       launcherActivity("com.example.notes", "com.example.notes/.Notes")});
    withScrcpy();
    state_->recentNotifications = {notification("SMS", "k1", "com.example.sms")};

    state_->openPhoneNotification(std::string("k1"), std::nullopt, std::nullopt, true);
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Uruchamianie pulpitu telefonu...");
    // The display is the 7 reported by the fake scrcpy and the activity comes from the lookup
    // rule, so this command can be built only once the desktop is up and the app resolved.
    EXPECT_TRUE(adbRan({"-s", "SER1", "shell", "am", "start", "--windowingMode", "1", "--display", "7", "-n",
                        "com.example.sms/.Main"}));
    const auto waited = pauses();
    ASSERT_FALSE(waited.empty());
    // At most 25 checks and one settling pause, so 26 entries. How many checks were needed depends
    // on how fast the fake tool starts.
    EXPECT_LE(waited.size(), 26u);
    EXPECT_EQ(waited.back(), 700ms);  // the desktop came up: a moment for its display
    // Covers every entry but the last. Adding one on the left avoids subtracting from an unsigned
    // size.
    for (std::size_t i = 0; i + 1 < waited.size(); ++i) EXPECT_EQ(waited[i], 250ms);

    // Now running: brought to the front, no second desktop, no wait.
    state_->openPhoneNotification(std::nullopt, std::string("Notatki"), std::string("com.example.notes"),
                                  true);
    EXPECT_TRUE(adbRan({"-s", "SER1", "shell", "am", "start", "--windowingMode", "1", "--display", "7", "-n",
                        "com.example.notes/.Notes"}));
    // Pauses are only ever added to the list, so an equal size means that the second opening did
    // not pause once.
    EXPECT_EQ(pauses().size(), waited.size());
    // The whole log is read, so a second desktop start recorded by now would be counted although
    // only one is waited for.
    EXPECT_EQ(scrcpyStarts(1).size(), 1u);
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(PhoneAppWindows, HandOffKeySendsAClipboardLinkBeforeTheOfferedApp) {
    withScrcpy();
    state_->performSmartHandoff();  // no active phone: nothing
    EXPECT_EQ(state_->desktopStatusMessage.get(), std::nullopt);

    DiscoveredDevice device;
    // An address is enough to be the active phone. Nothing answers at this port, which does not
    // matter: the test is about which way the key chooses, not about the delivery.
    device.ipAddress = "127.0.0.2";
    device.port = 1;
    state_->activeDevice = device;
    state_->handoffApp = app("com.example.music", "Muzyka");
    pasteboard_->offer("  https://example.com\n");
    state_->performSmartHandoff();
    EXPECT_EQ(state_->lastTransferStatus.get(), "Przekazywanie na telefon...");
    // An app was on offer as well, so the unset window status shows that the link was sent instead
    // of the app and not along with it.
    EXPECT_EQ(state_->desktopStatusMessage.get(), std::nullopt);

    pasteboard_->offer("Marszałkowska 1, Warszawa");  // an address is not sent by the key
    state_->performSmartHandoff();
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Otwieranie Muzyka...");
    settledDesktopStatus();
    // The link's delivery may still be running, so the test waits until its progress text is gone.
    // The outcome is not checked.
    main_->pumpUntil([&] { return state_->lastTransferStatus.get() != "Przekazywanie na telefon..."; }, 20s);
}

TEST_F(PhoneAppWindows, RefreshOffersTheForegroundAppAndClearsWithoutAPhone) {
    setForeground("com.example.notes/.MainActivity");
    // A leftover offer, put there so that the clearing below has something to remove.
    state_->handoffApp = app("old.app", "Old");
    // Both lists are checked without pumping, so without an active phone the clearing happens
    // within the call.
    state_->refreshPhoneHandoff();  // no active phone
    EXPECT_EQ(state_->handoffApp.get(), std::nullopt);
    EXPECT_TRUE(state_->recentPhoneApps->empty());

    DiscoveredDevice device;
    device.ipAddress = "127.0.0.2";
    state_->activeDevice = device;
    state_->refreshPhoneHandoff();
    // The foreground app is asked over the cable, so this works although the device has only an
    // address and no running phone behind it.
    ASSERT_TRUE(main_->pumpUntil([&] { return state_->handoffApp.get().has_value(); }, 30s));
    EXPECT_EQ(state_->handoffApp.get()->packageName, "com.example.notes");
    EXPECT_EQ(state_->handoffApp.get()->displayName, "Notes");
    EXPECT_EQ(state_->desktopStatusMessage.get(), std::nullopt);  // nothing opened, nothing said
}

TEST_F(PhoneAppWindows, PhoneDesktopFailureIsShownInAnAlert) {
    state_->openVirtualDesktop(false);  // no scrcpy installed
    EXPECT_EQ(state_->desktopStatusMessage.get(), "Uruchamianie pulpitu telefonu...");
    main_->pumpUntil([&] { return !alerts_.empty(); }, 20s);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].title, "Pulpit telefonu");
    // The alert repeats the window status, so the status has to be set by the time the alert is
    // presented.
    EXPECT_EQ(alerts_[0].message, state_->desktopStatusMessage->value_or(""));
}

TEST_F(PhoneAppWindows, DismissAndExpandKeepTheListInOrder) {
    PhoneNotificationItem a, b, c;
    a.app = "A";
    b.app = "B";
    c.app = "C";
    state_->recentNotifications = {a, b, c};
    // One toggle expands an item and a second one collapses it, so after these three calls only B
    // is expanded.
    state_->toggleNotificationExpanded(b.id);
    state_->toggleNotificationExpanded(c.id);
    state_->toggleNotificationExpanded(c.id);
    EXPECT_EQ(state_->expandedNotificationIds.get(), std::set<Uuid>{b.id});
    // Takes B out of both the list and the set of expanded items. An id left in the set would
    // belong to an item that no longer exists.
    state_->dismissNotification(b.id);
    ASSERT_EQ(state_->recentNotifications->size(), 2u);
    EXPECT_EQ(state_->recentNotifications->at(0).app, "A");
    EXPECT_EQ(state_->recentNotifications->at(1).app, "C");
    EXPECT_TRUE(state_->expandedNotificationIds->empty());
    // A newly made id belongs to none of the items. Toggling it still puts it in the set, since
    // the list is not consulted, and that is what the dismissal then has to undo.
    const Uuid unknown;
    state_->toggleNotificationExpanded(unknown);
    state_->dismissNotification(unknown);  // no such item: the list stays, the id leaves the set
    EXPECT_EQ(state_->recentNotifications->size(), 2u);
    EXPECT_TRUE(state_->expandedNotificationIds->empty());
}

}  // namespace
}  // namespace daverost
