// The application state's drive operations over a scripted mount manager.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <deque>
#include <mutex>

#include "app/AppState.h"
#include "link/ServiceError.h"
#include "platform/MainQueue.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

// Runs AppState's mount, unmount and phone-switch operations against a scripted drive and checks
// the status, messages and order of drive calls that result. The fixture's callbacks take outcomes
// from ScriptedDrive and record what was called, while its hold flags keep a mount unfinished so
// that a test can change the state meanwhile. The mount callback runs off the test's thread, and a
// test sees results by pumping the manual main queue. So each test scripts its outcomes first,
// makes the request, then pumps before it checks.
QCoreApplication& application() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static. The application itself is created once, shared by the tests and never deleted.
    static int argc = 1;
    static char name[] = "drive_app_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Mount outcomes taken in turn: empty text = success, else a failure with that description.
struct ScriptedDrive {
    // The mount callback takes from mounts under this lock, and note() and noted() use it for
    // events, because the callbacks and the test's thread may run at the same time.
    std::mutex lock;
    std::deque<std::string> mounts;
    bool mountedAfterAll = false;
    std::atomic<int> mountCalls{0}, checkCalls{0}, unmountCalls{0};
    std::atomic<bool> holdMount{false};
    // Holds the second mount call only, which lets a first attempt fail and its retry stay under
    // way.
    std::atomic<bool> holdSecondMount{false};
    std::vector<std::string> events;  // "mount <name>", "unmount", and what a test adds, in order
    void note(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    // Returns a copy, so a test can compare the list while a callback is still adding to it.
    std::vector<std::string> noted() {
        std::lock_guard guard(lock);
        return events;
    }
};

class AppStateDrive : public ::testing::Test {
  protected:
    void SetUp() override {
        application();
        platform::MainQueue::install(queue);
        AppState::Dependencies dependencies;
        DriveController::Dependencies& control = dependencies.drive;
        control.mount = [this](const DiscoveredDevice& device) {
            drive.note("mount " + device.name);
            const int call = ++drive.mountCalls;
            // The event and the call count are recorded before this wait, so a test can tell that
            // an attempt has begun while it is still held.
            while (drive.holdMount || (call == 2 && drive.holdSecondMount)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            std::string outcome;
            {
                std::lock_guard guard(drive.lock);
                // An exhausted script means success: with mounts = {"pierwszy"} the first call
                // throws and a second one would succeed. Tests therefore list failures only.
                if (!drive.mounts.empty()) {
                    outcome = drive.mounts.front();
                    drive.mounts.pop_front();
                }
            }
            if (!outcome.empty()) throw ServiceError("FinderMountManager", 61, outcome);
        };
        control.checkMounted = [this](const std::string&) {
            ++drive.checkCalls;
            return drive.mountedAfterAll;
        };
        control.unmount = [this] {
            drive.note("unmount");
            ++drive.unmountCalls;
            // Unmounting fails in every test here, so a switch between phones also has to carry on
            // past a failed unmount.
            throw ServiceError("FinderMountManager", 5, "nieudane");
        };
        control.openInFinder = [] {};
        // Kept short so that the 100 and 400 ms waits in the tests outlast it, and a retry that
        // shouldn't happen has time to show up in mountCalls.
        control.retryDelay = std::chrono::milliseconds(50);
        state = std::make_unique<AppState>(std::move(dependencies));
        phone.name = "Pixel 7";
        state->activeDevice = phone;
    }
    void TearDown() override { platform::MainQueue::install(nullptr); }

    // The first wait ends as soon as the status is anything but connecting. The second has a
    // condition that is never true, so it pumps for its whole 100 ms and lets late work, such as
    // an unwanted second mount, arrive before the test checks.
    void mountAndWait(bool automatic) {
        state->mountDevice(automatic);
        queue->pumpUntil(
            [&] { return state->connectionStatus.get().kind() != ConnectionStatus::Kind::connecting; });
        queue->pumpUntil([&] { return false; }, std::chrono::milliseconds(100));
    }

    testing::TemporaryHome home;
    std::shared_ptr<platform::ManualMainQueue> queue = std::make_shared<platform::ManualMainQueue>();
    std::unique_ptr<AppState> state;
    ScriptedDrive drive;
    DiscoveredDevice phone;
};

TEST_F(AppStateDrive, WithoutAnActivePhoneNothingHappens) {
    state->activeDevice = std::nullopt;
    for (const bool automatic : {false, true}) {
        state->mountDevice(automatic);
        queue->pump();
        EXPECT_EQ(state->connectionStatus.get(), ConnectionStatus::searching());
    }
    EXPECT_EQ(drive.mountCalls, 0);
}

TEST_F(AppStateDrive, ASuccessfulMountClearsAnEarlierMountFailureLine) {
    state->lastTransferStatus = std::string("Błąd montowania: stary");
    state->showingPairing = true;
    mountAndWait(false);
    EXPECT_EQ(state->connectionStatus.get(), ConnectionStatus::mounted("Pixel 7"));
    EXPECT_EQ(state->statusMessage.get(), "Pixel 7 zamontowany w menedżerze plików");
    EXPECT_TRUE(state->isMounted.get());
    EXPECT_FALSE(state->showingPairing.get());
    EXPECT_FALSE(state->latestSystemMessage.get().has_value());

    // A line that doesn't report a mount failure has to survive the same successful mount.
    state->lastTransferStatus = std::string("Wysłano plik");
    mountAndWait(false);
    EXPECT_EQ(state->latestSystemMessage.get(), std::optional<std::string>("Wysłano plik"));
}

TEST_F(AppStateDrive, AManualFailureIsShownAtOnce) {
    // Only one failure is scripted, so a wrongly made retry would succeed and leave the status
    // mounted instead of showing this text.
    drive.mounts = {"Port 48152 zajęty"};
    mountAndWait(false);
    EXPECT_EQ(state->connectionStatus.get(), ConnectionStatus::error("Port 48152 zajęty"));
    EXPECT_EQ(state->statusMessage.get(), "Port 48152 zajęty");
    EXPECT_EQ(state->lastTransferStatus.get(),
              std::optional<std::string>("Błąd montowania: Port 48152 zajęty"));
    EXPECT_EQ(drive.mountCalls, 1);
}

TEST_F(AppStateDrive, ASecondRequestWhileMountingIsIgnored) {
    // Set before the first request, so that mount can't finish before the second request is made.
    drive.holdMount = true;
    state->mountDevice(false);
    state->mountDevice(false);
    queue->pump();
    EXPECT_EQ(state->statusMessage.get(), "Montowanie Pixel 7 w menedżerze plików...");
    drive.holdMount = false;
    queue->pumpUntil([&] { return state->isMounted.get(); });
    queue->pumpUntil([&] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(drive.mountCalls, 1);
    mountAndWait(false);  // afterwards a new request mounts again
    EXPECT_EQ(drive.mountCalls, 2);
}

TEST_F(AppStateDrive, AnAutomaticMountTriesOnceMoreAndShowsOnlyTheSecondFailure) {
    // The first attempt throws "pierwszy", checkMounted answers false, and the retry throws
    // "drugi", the only text that may be shown. checkCalls stays at 1 because the second failure
    // is final and isn't checked again.
    drive.mounts = {"pierwszy", "drugi"};
    mountAndWait(true);
    EXPECT_EQ(drive.mountCalls, 2);
    EXPECT_EQ(drive.checkCalls, 1);
    EXPECT_EQ(state->connectionStatus.get(), ConnectionStatus::error("drugi"));
    EXPECT_EQ(state->lastTransferStatus.get(), std::optional<std::string>("Błąd montowania: drugi"));
}

TEST_F(AppStateDrive, AnAutomaticMountFoundMountedAfterAllKeepsThePairingSheet) {
    // A retry would succeed too, as the script is then empty. It is mountCalls == 1 that shows the
    // mounted status came from checkMounted. Unlike a manual mount, this one leaves the pairing
    // sheet open.
    drive.mounts = {"pierwszy"};
    drive.mountedAfterAll = true;
    state->showingPairing = true;
    mountAndWait(true);
    EXPECT_EQ(drive.mountCalls, 1);
    EXPECT_EQ(state->connectionStatus.get(), ConnectionStatus::mounted("Pixel 7"));
    EXPECT_TRUE(state->showingPairing.get());
}

TEST_F(AppStateDrive, AnAutomaticMountWhosePhoneWentAwayEndsSilently) {
    drive.mounts = {"pierwszy"};
    state->mountDevice(true);
    // The phone is taken away before the queue is pumped, so the failure is handled with no active
    // phone. The 400 ms wait is eight times the retry delay, long enough to show that no second
    // attempt follows.
    state->activeDevice = std::nullopt;
    state->connectionStatus = ConnectionStatus::searching();
    queue->pumpUntil([&] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(drive.mountCalls, 1);
    EXPECT_EQ(state->connectionStatus.get(), ConnectionStatus::searching());
    EXPECT_FALSE(state->lastTransferStatus.get().has_value());
    state->activeDevice = phone;
    mountAndWait(false);  // isMounting was cleared
    EXPECT_EQ(drive.mountCalls, 2);
}

// Silence drops the phone while the second attempt runs: its failure shows nothing, and the
// status the drop set stays.
TEST_F(AppStateDrive, AnAutomaticRetryWhosePhoneWentAwayMeanwhileFailsSilently) {
    drive.mounts = {"pierwszy", "drugi"};
    drive.holdSecondMount = true;
    state->mountDevice(true);
    // The count reaches 2 just before the second call starts to wait, so from here the retry is
    // surely under way. Without this wait the phone could vanish before the retry, which is the
    // previous test's case.
    ASSERT_TRUE(queue->pumpUntil([&] { return drive.mountCalls == 2; }));
    state->activeDevice = std::nullopt;
    state->connectionStatus = ConnectionStatus::searching();
    state->statusMessage = "Utracono połączenie z telefonem — czekam...";
    // Released only after the phone and both status values have changed, so "drugi" is thrown into
    // the state that has to stay as it is.
    drive.holdSecondMount = false;
    queue->pumpUntil([&] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(state->connectionStatus.get(), ConnectionStatus::searching());
    EXPECT_EQ(state->statusMessage.get(), "Utracono połączenie z telefonem — czekam...");
    EXPECT_FALSE(state->lastTransferStatus.get().has_value());
}

TEST_F(AppStateDrive, UnmountingResetsTheStateEvenWhenItFails) {
    state->isMounted = true;
    state->unmountDevice();
    queue->pumpUntil([&] { return !state->isMounted.get(); });
    EXPECT_EQ(state->connectionStatus.get(), ConnectionStatus::connected("Pixel 7"));
    // With no active phone there is nothing to be connected to, so the same unmount ends in
    // searching. The drive's unmount is still called, which makes two calls in all.
    state->activeDevice = std::nullopt;
    state->isMounted = true;
    state->unmountDevice();
    queue->pumpUntil([&] { return !state->isMounted.get(); });
    EXPECT_EQ(state->connectionStatus.get(), ConnectionStatus::searching());
    EXPECT_EQ(drive.unmountCalls, 2);
}

// Another phone becomes the active one: the first phone's drive is unmounted before the new one
// is made active (so the bridge still reaches the first phone with what it writes back), and with
// automatic mounting on, the new phone's drive is mounted under its name. The header follows.
TEST_F(AppStateDrive, SwitchingPhonesUnmountsTheFirstDriveBeforeTheSecondIsActivatedAndMounted) {
    struct Case {
        const char* what;
        bool autoMount;
        std::vector<std::string> events;
        ConnectionStatus status;
        bool mounted;
    };
    const Case cases[] = {
        {"automatic mounting on",
         true,
         {"unmount", "activate Pixel 8", "mount Pixel 8"},
         ConnectionStatus::mounted("Pixel 8"),
         true},
        {"automatic mounting off",
         false,
         {"unmount", "activate Pixel 8"},
         ConnectionStatus::connected("Pixel 8"),
         false},
    };
    for (const auto& c : cases) {
        // Both cases share one state and one drive, so everything the previous case changed is set
        // again here, the recorded events included.
        state->activeDevice = phone;
        state->isMounted = true;
        state->connectionStatus = ConnectionStatus::mounted("Pixel 7");
        state->autoMount = c.autoMount;
        drive.events.clear();
        DiscoveredDevice second = phone;
        second.name = "Pixel 8";
        // The callback runs later, once the unmount has ended, so it holds its own copy of the
        // second phone.
        state->switchPhoneDrive([&, second] {
            drive.note("activate " + second.name);
            state->activeDevice = second;
        });
        // Waiting for the events alone would be too early: "mount Pixel 8" is noted when the mount
        // begins, before the status becomes mounted.
        queue->pumpUntil(
            [&] { return drive.noted() == c.events && state->connectionStatus.get() == c.status; });
        queue->pumpUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(drive.noted(), c.events) << c.what;
        EXPECT_EQ(state->connectionStatus.get(), c.status) << c.what;
        EXPECT_EQ(state->isMounted.get(), c.mounted) << c.what;
    }
}

// A mount under way ends before the switch unmounts, and of the switches asked for meanwhile only
// the latest phone is made active and mounted.
TEST_F(AppStateDrive, ASwitchWaitsForTheMountUnderWayAndTheLatestChoiceWins) {
    drive.holdMount = true;
    state->mountDevice(false);
    for (const char* name : {"Pixel 8", "Pixel 9"}) {
        // The name can be captured as a pointer because it points to a string literal, which
        // outlives the loop and the delayed call.
        state->switchPhoneDrive([this, name] {
            drive.note(std::string("activate ") + name);
            DiscoveredDevice chosen = phone;
            chosen.name = name;
            state->activeDevice = chosen;
        });
    }
    queue->pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // While the mount is held, neither switch may unmount or activate anything.
    EXPECT_EQ(drive.noted(), std::vector<std::string>{"mount Pixel 7"});
    drive.holdMount = false;
    // "activate Pixel 8" is absent because the later request replaced it before it could run. The
    // last mount relies on autoMount being on from the start, as this test doesn't set it.
    const std::vector<std::string> expected{"mount Pixel 7", "unmount", "activate Pixel 9", "mount Pixel 9"};
    queue->pumpUntil([&] {
        return drive.noted() == expected &&
               state->connectionStatus.get() == ConnectionStatus::mounted("Pixel 9");
    });
    queue->pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(drive.noted(), expected);
    EXPECT_EQ(state->connectionStatus.get(), ConnectionStatus::mounted("Pixel 9"));
    EXPECT_TRUE(state->isMounted.get());
}

}  // namespace
}  // namespace daverost
