/*
 * Drives ConnectionLifecycle through a fake host and recorded service calls, covering pairing,
 * beacons, choice of the active phone, the bridge's target, drive switching and loss of
 * connection. Beacons are handed over directly or sent by a fake phone process. Results come back
 * through a manual main queue, so a test must pump it before checking what follows from background
 * work. Time as the lifecycle sees it is a field that tests move forward, while pumping takes real
 * time. The last fixture adds a real receiver and fake phone servers to check that each phone
 * keeps working under its own key.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "FakePhoneRunner.h"
#include "app/ConnectionLifecycle.h"
#include "link/VeskHttpClient.h"
#include "platform/Base64.h"
#include "platform/MainQueue.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"
#include "sync/MacSyncManager.h"

namespace daverost {
namespace {

using namespace std::chrono_literals;

// The application state's side, as plain fields.
struct FakeHost : ConnectionLifecycle::Host {
    ConnectionStatus status = ConnectionStatus::searching();
    std::optional<DiscoveredDevice> active;
    std::vector<DiscoveredDevice> discovered;
    std::vector<PairedDeviceProfile> profiles;
    // showingPairing starts as true so that a test can see a beacon close the sheet; with false at
    // the start the change would not show.
    bool paired = false, mounted = false, autoMountOn = true, usbTunnel = false, showingPairing = true;
    // A text the lifecycle has not touched still reads like this, which the unpaired test relies
    // on.
    std::string statusMessage = "Inicjalizacja...";
    std::optional<std::string> lastTransferStatus;
    std::optional<PairingPayload> payload;
    // One entry per request, holding its isAutomatic flag, so both the number and the kind of
    // requests can be checked.
    std::vector<bool> mountRequests;

    void setConnectionStatus(const ConnectionStatus& s) override { status = s; }
    std::optional<DiscoveredDevice> activeDevice() const override { return active; }
    void setActiveDevice(const std::optional<DiscoveredDevice>& d) override { active = d; }
    std::vector<DiscoveredDevice> discoveredDevices() const override { return discovered; }
    void setDiscoveredDevices(const std::vector<DiscoveredDevice>& d) override { discovered = d; }
    void setPairedDeviceProfiles(const std::vector<PairedDeviceProfile>& p) override { profiles = p; }
    bool isPaired() const override { return paired; }
    void setIsPaired(bool p) override { paired = p; }
    bool isMounted() const override { return mounted; }
    void setIsMounted(bool m) override { mounted = m; }
    bool autoMount() const override { return autoMountOn; }
    bool isUSBTunnelActive() const override { return usbTunnel; }
    void setShowingPairing(bool s) override { showingPairing = s; }
    void setStatusMessage(const std::string& t) override { statusMessage = t; }
    void setLastTransferStatus(const std::optional<std::string>& t) override { lastTransferStatus = t; }
    void setCurrentPairingPayload(const std::optional<PairingPayload>& p) override { payload = p; }
    void mountDevice(bool isAutomatic) override { mountRequests.push_back(isAutomatic); }
    // The drive control's switch: its unmount done at once (a later turn), or held until the
    // test lets the activation run.
    bool holdSwitches = false;
    int driveSwitches = 0;
    // Activations wait here in the order they were asked for. A test runs the one it wants,
    // usually after checking that nothing changed while it was held.
    std::vector<std::function<void()>> heldActivations;
    // Even without holding, the activation is posted rather than called, so the phone becomes
    // active in a later turn of the queue and never inside the call that asked for it.
    void switchPhoneDrive(std::function<void()> activate) override {
        ++driveSwitches;
        if (holdSwitches)
            heldActivations.push_back(std::move(activate));
        else
            platform::postToMain(std::move(activate));
    }
};

// What the neighbours were asked, shared with the background calls.
struct Neighbours {
    // Guards calls, and also mountedVolume when the mount check reads it, because services may run
    // away from the test's thread.
    std::mutex lock;
    std::vector<std::string> calls;
    bool mountedVolume = false;
    void note(std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    // Returns a copy, so a test can walk the list while background calls are still being added.
    std::vector<std::string> snapshot() {
        std::lock_guard guard(lock);
        return calls;
    }
};

// The token is made from the id, so a recorded call shows whose token it carried even when two
// phones share an address and a port.
DiscoveredDevice phone(const std::string& id, const std::string& ip = "192.168.1.44") {
    DiscoveredDevice device;
    device.id = id;
    device.name = "Phone " + id;
    device.ipAddress = ip;
    device.port = 8080;
    device.authToken = "token-" + id;
    return device;
}

class ConnectionLifecycleTest : public ::testing::Test {
  protected:
    // Declared first, so it exists before the vault that keeps its data under it and is destroyed
    // after it.
    testing::TemporaryHome home;
    std::shared_ptr<platform::ManualMainQueue> queue = std::make_shared<platform::ManualMainQueue>();
    CryptoManager vault{home / "data"};
    FakeHost host;
    std::shared_ptr<Neighbours> neighbours = std::make_shared<Neighbours>();
    // The lifecycle's idea of now. It moves only when a test adds to it, so limits of many seconds
    // are checked without waiting and exact boundaries can be hit.
    TimePoint clock = std::chrono::system_clock::now();
    std::shared_ptr<ConnectionLifecycle> lifecycle;

    void SetUp() override {
        platform::MainQueue::install(queue);
        ConnectionLifecycle::Services services;
        // Each service holds its own share of the recorder, so a background call that ends after
        // the test still has something to write to.
        auto n = neighbours;
        services.registerMacIPOnPhone = [n](const DiscoveredDevice& d) { n->note("register " + d.id); };
        services.updateBridgeTarget = [n](const DiscoveredDevice& d) {
            n->note("bridge " + d.ipAddress + ":" + std::to_string(d.port) + " " + d.authToken);
        };
        services.checkMounted = [n](const std::string& name) {
            // Recorded before the lock is taken below: note() locks the same mutex, which is not
            // recursive, so calling it with the guard held would deadlock.
            n->note("check " + name);
            std::lock_guard guard(n->lock);
            return n->mountedVolume;
        };
        services.mount = [n](const DiscoveredDevice& d) { n->note("mount " + d.id); };
        services.unmount = [n] { n->note("unmount"); };
        services.saveLastPhone = [n](const std::string& ip, const std::string& name,
                                     const std::string& token) {
            n->note("save " + ip + " " + name + " " + token);
        };
        ConnectionLifecycle::Timing timing;
        // This captures the fixture itself, so the lifecycle must be gone before the fixture's
        // fields are.
        timing.now = [this] { return clock; };
        // Port 0 lets the system choose a free UDP port, so tests don't depend on a fixed one;
        // listenerPort() tells which it was.
        lifecycle = ConnectionLifecycle::create(host, vault, services, timing, 0);
    }
    void TearDown() override {
        // The lifecycle goes while its queue is still installed, and before the clock and host it
        // refers to are destroyed.
        lifecycle.reset();
        platform::MainQueue::install(nullptr);
    }

    // Delivers a beacon's device and waits until its mount check has been answered (or, for a
    // beacon the stickiness turns away, until it has been handled).
    void beacon(const DiscoveredDevice& device, bool accepted = true) {
        // Remembers how many calls there were, so that a mount check from an earlier beacon is not
        // taken for this one's.
        const auto before = neighbours->snapshot().size();
        lifecycle->didDiscoverDevice(device);
        // A beacon that is turned away causes no mount check to wait for, so the queue is simply
        // pumped for a while.
        if (!accepted) {
            queue->pumpUntil([] { return false; }, 50ms);
            return;
        }
        queue->pumpUntil([&] {
            const auto calls = neighbours->snapshot();
            for (std::size_t i = before; i < calls.size(); ++i) {
                if (calls[i].rfind("check ", 0) == 0) return true;
            }
            return false;
        });
        // The check is recorded before its answer is returned, so a little more pumping lets the
        // result reach the host.
        queue->pumpUntil([] { return false; }, 50ms);
    }
    void lose(const std::string& reason) {
        bool done = false;
        lifecycle->handleConnectionLost(reason, [&] { done = true; });
        // The drop unmounts before it reports completion, so done is set only in a later turn;
        // pumping until then also keeps the local flag alive for the callback.
        ASSERT_TRUE(queue->pumpUntil([&] { return done; }));
    }
    // Searches everything recorded since the test began, not just the calls of the latest step.
    // Tests that need the latter compare with an earlier snapshot size.
    bool called(const std::string& call) {
        const auto calls = neighbours->snapshot();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

TEST(ConnectionRules, WatchdogSilenceLimit) {
    const auto now = std::chrono::system_clock::now();
    struct Case {
        std::optional<std::chrono::milliseconds> silence;
        bool dropped;
    };
    // The limit is exclusive: 14000 ms of silence is still accepted and 14001 ms is not. Without
    // any beacon time there is no silence to measure, so nothing is dropped.
    const Case cases[] = {{std::nullopt, false}, {0ms, false},    {13900ms, false}, {14000ms, false},
                          {14001ms, true},       {14100ms, true}, {18000ms, true}};
    for (const auto& c : cases) {
        const std::optional<TimePoint> last = c.silence ? std::optional(now - *c.silence) : std::nullopt;
        EXPECT_EQ(ConnectionLifecycle::silenceExceeded(last, now, 14000ms), c.dropped)
            << (c.silence ? c.silence->count() : -1);
    }
}

TEST(ConnectionRules, Stickiness) {
    const auto now = std::chrono::system_clock::now();
    const auto active = std::optional(phone("a"));
    struct Case {
        const char* what;
        std::optional<DiscoveredDevice> active;
        std::string beaconId;
        std::optional<std::chrono::milliseconds> age;
        bool holds;
    };
    // The active phone holds its place only while all of this is true: there is one, the beacon is
    // another phone's, and the active one was heard less than 20 s ago. 19.9 s still holds and
    // exactly 20 s no longer does, the opposite edge from the watchdog's limit.
    const Case cases[] = {
        {"other phone, active heard 5 s ago", active, "b", 5000ms, true},
        {"other phone, 19.9 s", active, "b", 19900ms, true},
        {"other phone, exactly 20 s", active, "b", 20000ms, false},
        {"other phone, 25 s", active, "b", 25000ms, false},
        {"the active phone itself", active, "a", 1000ms, false},
        {"no active phone", std::nullopt, "b", 1000ms, false},
        {"no beacon time", active, "b", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const std::optional<TimePoint> last = c.age ? std::optional(now - *c.age) : std::nullopt;
        EXPECT_EQ(ConnectionLifecycle::stickinessHolds(c.active, c.beaconId, last, now, 20000ms), c.holds)
            << c.what;
    }
}

TEST_F(ConnectionLifecycleTest, PreparingPairingStoresAKeyAndListens) {
    EXPECT_FALSE(vault.getStoredPSK().has_value());
    lifecycle->preparePairing();
    ASSERT_TRUE(host.payload.has_value());
    const auto key = vault.getStoredPSK();
    ASSERT_TRUE(key.has_value());
    // The code shown to the phone must carry the very key that was stored, or the phone's beacons
    // could not be read.
    EXPECT_EQ(host.payload->pskBase64, platform::base64Encode(key->bytes()));
    // Paired here means that a key exists; no phone has been heard yet, which is why the status is
    // still searching.
    EXPECT_TRUE(host.paired);
    EXPECT_EQ(host.status, ConnectionStatus::searching());
    EXPECT_EQ(host.statusMessage, "Czekam na telefon w sieci...");
    EXPECT_GT(lifecycle->listenerPort(), 0);
}

TEST_F(ConnectionLifecycleTest, AListenerThatCannotBindReportsTheError) {
    // Hold a UDP port so the listener can't have it.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed address means any interface and port 0, so the system picks a free port, which
    // getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t port = ntohs(address.sin_port);
    ConnectionLifecycle::Timing timing;
    auto busy = ConnectionLifecycle::create(host, vault, {}, timing, port);
    busy->preparePairing();
    ::close(holder);
    // Only the connection status reports the failure. The key, the pairing code and the waiting
    // text are set all the same, so the code can be shown even though nothing is listening.
    EXPECT_EQ(host.status,
              ConnectionStatus::error("Błąd nasłuchu UDP: Port " + std::to_string(port) + " jest zajęty"));
    EXPECT_EQ(host.statusMessage, "Czekam na telefon w sieci...");
    EXPECT_TRUE(host.paired);
    EXPECT_TRUE(host.payload.has_value());
}

TEST_F(ConnectionLifecycleTest, ABeaconFromTheFakePhoneMakesItActive) {
    lifecycle->preparePairing();
    const std::string key = host.payload->pskBase64;
    // The beacon comes from a separate process, sealed with the key just prepared and sent to the
    // port actually bound. Three are sent 0.2 s apart, so losing one datagram does not fail the
    // test.
    testing::ChildProcess sender(
        testing::fakePhoneCommand(
            {"beacon", "--psk", key, "--port", std::to_string(lifecycle->listenerPort()), "--device-id",
             "pixel-1", "--device-name", "Pixel 8", "--service-port", "8080", "--token", "secret-token",
             "--field", "battery_pct=64", "--count", "3", "--interval", "0.2"}),
        testing::fakePhoneEnvironment());
    // Waits for the status too, because it can leave searching later than the phone becomes
    // active, once the mount check is answered.
    ASSERT_TRUE(queue->pumpUntil(
        [&] { return host.active.has_value() && host.status.kind() != ConnectionStatus::Kind::searching; }));
    sender.stop();
    EXPECT_EQ(host.active->name, "Pixel 8");
    EXPECT_EQ(host.active->batteryPct, 64);
    EXPECT_EQ(host.active->ipAddress, "127.0.0.1");
    EXPECT_EQ(host.status, ConnectionStatus::connected("Pixel 8"));
    EXPECT_EQ(host.statusMessage, "Wykryto Pixel 8!");
    EXPECT_FALSE(host.showingPairing);
    ASSERT_FALSE(host.mountRequests.empty());
    // True marks the request as automatic: it came from the beacon and not from the user.
    EXPECT_TRUE(host.mountRequests.front());
    EXPECT_TRUE(called("register pixel-1"));
    EXPECT_TRUE(called("save 127.0.0.1 Pixel 8 secret-token"));
    EXPECT_FALSE(called("bridge 127.0.0.1:8080 secret-token"))
        << "the first beacon does not retarget the bridge";
    EXPECT_EQ(host.discovered.size(), 1u);
}

TEST_F(ConnectionLifecycleTest, SecondPhoneWaitsForTheActiveOneToGoQuiet) {
    host.paired = true;
    beacon(phone("a"));
    ASSERT_EQ(host.active->id, "a");
    // The window runs from phone a's last beacon: at 5 s phone b is turned away, though still
    // listed as discovered, and at 5 + 15 = 20 s it is accepted. Phone b's own refused beacon does
    // not extend the wait.
    clock += 5s;
    beacon(phone("b"), false);
    EXPECT_EQ(host.active->id, "a") << "the active phone was heard 5 s ago";
    EXPECT_EQ(host.discovered.size(), 2u);
    clock += 15s;  // 20 s since phone a's last beacon
    beacon(phone("b"));
    EXPECT_EQ(host.active->id, "b");
    EXPECT_TRUE(called("bridge 192.168.1.44:8080 token-b")) << "the same endpoint, but another phone's token";
}

// The phone's endpoint is its address and its port: the active phone's beacon from anywhere
// else moves the bridge there, unless the cable carries the drive.
TEST_F(ConnectionLifecycleTest, TheActivePhoneMovingToANewEndpointRetargetsTheBridgeUnlessOnTheCable) {
    struct Case {
        const char* what;
        std::string ip;
        std::int64_t port;
        bool cable;
        std::optional<std::string> retarget;
    };
    const Case cases[] = {
        {"new address", "192.168.1.45", 8080, false, "bridge 192.168.1.45:8080 token-a"},
        {"new port", "192.168.1.44", 42375, false, "bridge 192.168.1.44:42375 token-a"},
        {"new address and port", "192.168.1.45", 42375, false, "bridge 192.168.1.45:42375 token-a"},
        {"same endpoint", "192.168.1.44", 8080, false, std::nullopt},
        {"new port, on the cable", "192.168.1.44", 42375, true, std::nullopt},
        {"new address, on the cable", "192.168.1.45", 8080, true, std::nullopt},
    };
    beacon(phone("a", "192.168.1.44"));
    for (const auto& c : cases) {
        // Puts phone a back at its first endpoint without a beacon, so each case starts from the
        // same place and the move before it leaves no trace.
        host.active = phone("a", "192.168.1.44");
        host.usbTunnel = c.cable;
        auto moved = phone("a", c.ip);
        moved.port = c.port;
        const auto before = neighbours->snapshot().size();
        // Time passes, but far less than any limit, so the phone counts as continuously heard.
        clock += 1s;
        beacon(moved);
        const auto calls = neighbours->snapshot();
        std::vector<std::string> retargets;
        // Looks only at calls made since this case began, as the same retarget may already be in
        // the list from an earlier one.
        for (std::size_t i = before; i < calls.size(); ++i)
            if (calls[i].starts_with("bridge ")) retargets.push_back(calls[i]);
        EXPECT_EQ(retargets, c.retarget ? std::vector{*c.retarget} : std::vector<std::string>{}) << c.what;
        // The phone's record follows the new endpoint in every case, on the cable as well; it is
        // only the bridge that stays where it is.
        EXPECT_EQ(host.active, moved) << c.what;
    }
}

// The active phone giving way to another waits for the drive control's switch (which unmounts the
// first phone's drive while the bridge and the tunnel still reach that phone) before anything
// reaches the new phone; then the bridge carries the new phone's own token. The active phone
// itself, or another phone while the cable carries the drive, switches nothing.
TEST_F(ConnectionLifecycleTest, AnotherPhoneBecomesActiveOnlyAfterTheDriveSwitch) {
    struct Case {
        const char* what;
        DiscoveredDevice next;
        bool byHand;
        bool cable;
        bool switches;
        std::optional<std::string> retarget;
    };
    const Case cases[] = {
        {"another phone chosen by hand", phone("b", "192.168.1.50"), true, false, true,
         "bridge 192.168.1.50:8080 token-b"},
        {"another phone at the same endpoint", phone("b", "192.168.1.44"), true, false, true,
         "bridge 192.168.1.44:8080 token-b"},
        {"another phone heard once the active one went quiet", phone("b", "192.168.1.50"), false, false, true,
         "bridge 192.168.1.50:8080 token-b"},
        {"the active phone chosen by hand", phone("a", "192.168.1.44"), true, false, false,
         "bridge 192.168.1.44:8080 token-a"},
        {"another phone chosen on the cable", phone("b", "192.168.1.50"), true, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Undoes the case before: no active phone, no cable, and switches that run at once, so
        // phone a can become active in the usual way.
        host.active.reset();
        host.usbTunnel = false;
        host.holdSwitches = false;
        clock += 60s;
        beacon(phone("a", "192.168.1.44"));
        ASSERT_EQ(host.active, phone("a", "192.168.1.44")) << c.what;
        host.usbTunnel = c.cable;
        // Held only from here on, after phone a is active, so that the switch under test is the
        // one that waits.
        host.holdSwitches = true;
        const int switchesBefore = host.driveSwitches;
        const auto before = neighbours->snapshot().size();
        // Returns the calls made since this case began, which lets the checks before and after the
        // switch share one starting point.
        const auto callsSince = [&] {
            const auto calls = neighbours->snapshot();
            return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
        };
        if (c.byHand) {
            lifecycle->selectDevice(c.next);
        } else {
            // 25 s is past the 20 s window, so phone b's beacon is accepted and leads to the same
            // switch as a choice by hand.
            clock += 25s;
            lifecycle->didDiscoverDevice(c.next);
        }
        // Gives a premature activation time to show itself before the checks that nothing has
        // happened.
        queue->pumpUntil([] { return false; }, 50ms);
        EXPECT_EQ(host.driveSwitches - switchesBefore, c.switches ? 1 : 0) << c.what;
        if (c.switches) {
            EXPECT_EQ(host.active->id, "a") << c.what << ": active before the drive was switched";
            // Neither a registration nor a new bridge target may go out while the first phone's
            // drive is still being unmounted.
            EXPECT_EQ(callsSince(), std::vector<std::string>{}) << c.what;
            ASSERT_EQ(host.heldActivations.size(), 1u) << c.what;
            // Taken out of the list before it runs, so the list is empty again for the next case
            // and its size check holds.
            const auto activate = std::move(host.heldActivations.front());
            host.heldActivations.clear();
            activate();
            queue->pumpUntil([] { return false; }, 50ms);
        }
        EXPECT_EQ(host.active, c.next) << c.what;
        std::vector<std::string> retargets;
        for (const auto& call : callsSince())
            if (call.starts_with("bridge ")) retargets.push_back(call);
        EXPECT_EQ(retargets, c.retarget ? std::vector{*c.retarget} : std::vector<std::string>{}) << c.what;
        const auto calls = callsSince();
        // The new active phone is told this computer's address in every case, even when nothing is
        // switched or the bridge stays on the cable.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "register " + c.next.id), calls.end()) << c.what;
    }
}

// While the drive is being switched, beacons of either phone and the watchdog change nothing, and
// a choice made meanwhile, even of the phone still active, goes through the switch too, whose
// drive control activates only the latest choice.
TEST_F(ConnectionLifecycleTest, WhileTheDriveSwitchesOnlyTheLatestChoiceCounts) {
    host.paired = true;
    beacon(phone("a"));
    host.holdSwitches = true;
    lifecycle->selectDevice(phone("b", "192.168.1.50"));
    // Counted after the choice, so anything recorded later comes from the beacons or the watchdog.
    const auto before = neighbours->snapshot().size();
    clock += 5s;
    lifecycle->didDiscoverDevice(phone("a"));
    lifecycle->didDiscoverDevice(phone("b", "192.168.1.50"));
    // With the 5 s before it this makes 35 s since phone a was first heard, well past the 14 s
    // limit, so only the pending switch can keep the watchdog from dropping it.
    clock += 30s;
    lifecycle->watchdogTick();
    queue->pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(neighbours->snapshot().size(), before) << "something reached a phone or the drive";
    EXPECT_EQ(host.active->id, "a");
    // The beacons still update the list of discovered phones; what they may not do is activate,
    // retarget or register.
    EXPECT_EQ(host.discovered.size(), 2u);

    lifecycle->selectDevice(phone("a"));
    ASSERT_EQ(host.heldActivations.size(), 2u) << "the choice of the phone still active waits too";
    // Only the last activation is run, as the drive control would do; the earlier one for phone b
    // is left unused.
    host.heldActivations.back()();
    EXPECT_EQ(host.active, phone("a"));
    EXPECT_EQ(host.statusMessage, "Aktywne urządzenie: Phone a");
    // Phone a's last beacon is older than the limit by now, so it would be dropped here if
    // choosing it had not renewed the time it was last heard.
    lifecycle->watchdogTick();
    queue->pumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(host.active.has_value()) << "the choice counts as hearing the phone";
}

TEST_F(ConnectionLifecycleTest, AVolumeFoundMountedIsMarkedAndTheBridgeRestartedOnce) {
    neighbours->mountedVolume = true;
    beacon(phone("a"));
    EXPECT_EQ(host.status, ConnectionStatus::mounted("Phone a"));
    EXPECT_TRUE(host.mounted);
    // The mount service is called in the background and may come after the status change, so it
    // gets its own wait.
    queue->pumpUntil([&] { return called("mount a"); });
    EXPECT_TRUE(called("mount a"));
    // The volume is already there, so the host is not asked to mount it; only the service behind
    // the bridge is called again.
    EXPECT_TRUE(host.mountRequests.empty());
    beacon(phone("a"));
    const auto calls = neighbours->snapshot();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "mount a"), 1) << "already mounted: nothing redone";
}

// "Kod QR" opened while a phone is connected stays open through that phone's beacons; the beacon
// that makes a phone active closes it.
TEST_F(ConnectionLifecycleTest, OnlyTheBeaconThatMakesAPhoneActiveClosesThePairingSheet) {
    beacon(phone("a"));
    EXPECT_FALSE(host.showingPairing) << "phone a became active";
    host.showingPairing = true;
    clock += 1s;
    beacon(phone("a"));
    EXPECT_TRUE(host.showingPairing) << "phone a already was the active one";
    // Past the 20 s window, so phone b may take over from phone a.
    clock += 25s;
    beacon(phone("b"));
    ASSERT_EQ(host.active->id, "b");
    EXPECT_FALSE(host.showingPairing) << "phone b became active";
}

TEST_F(ConnectionLifecycleTest, WatchdogDropsASilentPhone) {
    host.paired = true;
    beacon(phone("a"));
    // Lands exactly on the limit, which still counts as heard; the extra 100 ms further down makes
    // it 14.1 s and the phone is dropped.
    clock += 14s;
    lifecycle->watchdogTick();
    queue->pumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(host.active.has_value()) << "exactly 14 s stays";
    clock += 100ms;
    lifecycle->watchdogTick();
    ASSERT_TRUE(queue->pumpUntil([&] { return !host.active.has_value(); }));
    EXPECT_TRUE(called("unmount"));
    EXPECT_EQ(host.status, ConnectionStatus::searching());
    EXPECT_EQ(host.statusMessage, "Utracono połączenie z telefonem — czekam...");
    // With the beacon time cleared, later ticks have no silence to measure and cannot drop again.
    EXPECT_FALSE(lifecycle->lastBeaconAt().has_value());
}

// The running watchdog, ticking fast, against an unmount that takes its time: the next tick waits
// for the drop, so there is one unmount, and a phone a beacon makes active after it stays.
TEST_F(ConnectionLifecycleTest, TheRunningWatchdogWaitsForASlowDropToFinish) {
    // Shared with the unmount call, which runs in the background and may outlive a test that ends
    // early.
    auto unmounts = std::make_shared<std::atomic<int>>(0);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // A shared_ptr made with a deleter runs it even for a null pointer, so this releases the
    // unmount on every way out. Otherwise a failed ASSERT would leave it looping for good.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [release](void*) { *release = true; });
    ConnectionLifecycle::Services services;
    services.checkMounted = [](const std::string&) { return false; };
    services.mount = [](const DiscoveredDevice&) {};
    services.unmount = [unmounts, release] {
        ++*unmounts;
        while (!*release) std::this_thread::sleep_for(5ms);
    };
    ConnectionLifecycle::Timing timing;
    // The tick runs in real time, while the silence it measures is still taken from the fixture's
    // clock.
    timing.watchdogTick = 20ms;
    timing.now = [this] { return clock; };
    // Replaces the lifecycle made in SetUp, whose unmount returns at once and so could not show an
    // overlap.
    lifecycle = ConnectionLifecycle::create(host, vault, services, timing, 0);
    host.paired = true;
    lifecycle->didDiscoverDevice(phone("a"));
    ASSERT_TRUE(queue->pumpUntil([&] { return host.active.has_value(); }));
    // Past the 14 s limit before the watchdog starts, so one of its first ticks begins the drop.
    clock += 15s;
    lifecycle->start();
    ASSERT_TRUE(queue->pumpUntil([&] { return *unmounts >= 1; }));
    // 400 ms at 20 ms a tick is about twenty chances to start a second drop while the first is
    // held.
    queue->pumpUntil([] { return false; }, 400ms);  // some twenty ticks' time
    EXPECT_EQ(*unmounts, 1) << "a second drop started while the first was unmounting";

    *release = true;
    ASSERT_TRUE(queue->pumpUntil([&] { return !host.active.has_value(); }));
    lifecycle->didDiscoverDevice(phone("b"));
    ASSERT_TRUE(queue->pumpUntil([&] { return host.active.has_value(); }));
    // About ten more ticks. Phone b was heard at the current clock time, so a drop now could only
    // be left over from phone a.
    queue->pumpUntil([] { return false; }, 200ms);
    ASSERT_TRUE(host.active.has_value());
    EXPECT_EQ(host.active->id, "b");
    EXPECT_EQ(*unmounts, 1);
}

TEST_F(ConnectionLifecycleTest, TheCableKeepsThePhone) {
    beacon(phone("a"));
    host.usbTunnel = true;
    host.mounted = true;
    // Far past the silence limit, so both the watchdog and the wake-up would drop the phone if the
    // cable did not count.
    clock += 60s;
    lifecycle->watchdogTick();
    lifecycle->wokeFromSleep();
    queue->pumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(host.active.has_value());
    EXPECT_TRUE(host.mounted);
    EXPECT_FALSE(called("unmount"));
}

TEST_F(ConnectionLifecycleTest, NetworkChanges) {
    host.paired = true;
    beacon(phone("a"));
    // There is nothing to compare the first signature with, so it must not look like a change of
    // network; the application would otherwise drop its phone at the first report.
    lifecycle->networkPathChanged("true|eth0:wiredEthernet,wlan0:wifi");
    queue->pumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(host.active.has_value()) << "the first report only records";
    lifecycle->networkPathChanged("true|eth0:wiredEthernet,wlan0:wifi");
    queue->pumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(host.active.has_value());
    // Differs from the recorded signature, so the phone is dropped, and the new one is kept for
    // the next comparison.
    lifecycle->networkPathChanged("false|");
    ASSERT_TRUE(queue->pumpUntil([&] { return !host.active.has_value(); }));
    EXPECT_EQ(host.statusMessage, "Zmiana sieci Wi-Fi — szukam telefonu...");
    EXPECT_EQ(lifecycle->lastNetworkSignature(), "false|");
}

TEST_F(ConnectionLifecycleTest, LosingWhileUnpairedLeavesTheTexts) {
    host.paired = false;
    // Set directly, without a beacon, because losing a phone has to clear it whether or not this
    // computer is paired.
    host.active = phone("a");
    lose("Wybudzono komputer ze stanu uśpienia — odświeżam połączenie...");
    EXPECT_FALSE(host.active.has_value());
    // Unpaired, the phone is dropped but the reason is not shown, so the initial text is still
    // there.
    EXPECT_EQ(host.statusMessage, "Inicjalizacja...");
}

TEST_F(ConnectionLifecycleTest, ManualPairing) {
    // Text that does not decode changes nothing: no key is stored and the host stays unpaired.
    lifecycle->manuallyPair("not base64!");
    EXPECT_FALSE(host.paired);
    EXPECT_FALSE(vault.getStoredPSK().has_value());
    const std::string key = platform::base64Encode(Bytes(32, 7));
    // 32 bytes is the accepted length, so the key is used as given and the code shown carries the
    // same text.
    lifecycle->manuallyPair(key);
    EXPECT_TRUE(host.paired);
    EXPECT_EQ(host.payload->pskBase64, key);
    EXPECT_GT(lifecycle->listenerPort(), 0);
    // A key of another length is replaced at once by a fresh 32-byte one.
    lifecycle->manuallyPair(platform::base64Encode(Bytes(16, 1)));
    // The 16-byte key decodes properly, so it is its length and not its form that gets it
    // replaced.
    EXPECT_NE(host.payload->pskBase64, platform::base64Encode(Bytes(16, 1)));
    EXPECT_EQ(platform::base64Decode(host.payload->pskBase64)->size(), 32u);
}

TEST_F(ConnectionLifecycleTest, ChoosingAPhoneByHand) {
    lifecycle->preparePairing();
    // No phone was active, so there is no drive to switch away from and the choice takes effect
    // within the call; the checks below need no pumping.
    lifecycle->selectDevice(phone("b", "10.0.0.9"));
    EXPECT_EQ(host.active->id, "b");
    EXPECT_EQ(host.statusMessage, "Aktywne urządzenie: Phone b");
    EXPECT_EQ(host.lastTransferStatus, "Przełączono na Phone b");
    EXPECT_TRUE(called("bridge 10.0.0.9:8080 token-b"));
    EXPECT_TRUE(called("register b"));
    // The choice counts as hearing the phone, which gives it the full time limit before the
    // watchdog may drop it. The equality is exact because the test's clock has not moved.
    EXPECT_EQ(lifecycle->lastBeaconAt(), clock);
}

TEST_F(ConnectionLifecycleTest, AnotherPhoneGetsAFreshKey) {
    lifecycle->preparePairing();
    const auto first = host.payload->pskBase64;
    host.showingPairing = false;
    lifecycle->startPairAdditionalDevice();
    EXPECT_NE(host.payload->pskBase64, first);
    // The stored key and the one in the code must change together, or the phone that scans it
    // would use a key this computer does not hold.
    EXPECT_EQ(platform::base64Encode(vault.getStoredPSK()->bytes()), host.payload->pskBase64);
    EXPECT_TRUE(host.showingPairing);
}

}  // namespace
}  // namespace daverost

namespace daverost {
namespace {

TEST_F(ConnectionLifecycleTest, PreparingAgainKeepsListeningOnTheSamePort) {
    ConnectionLifecycle::Timing timing;
    // A fixed port, as the application uses: the restart must get it back.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    // The probe was bound only to learn a free port number. It is closed again so that the
    // lifecycle can take that port itself.
    const std::uint16_t port = ntohs(address.sin_port);
    auto fixed = ConnectionLifecycle::create(host, vault, {}, timing, port);
    // Each round has to close the listener before binding the same port again. If the old socket
    // were still open, the bind would fail and the status would become an error, so repeated
    // rounds help to catch it happening now and then.
    for (int i = 0; i < 20; ++i) {
        fixed->preparePairing();
        ASSERT_EQ(fixed->listenerPort(), port) << "round " << i;
        ASSERT_NE(host.status.kind(), ConnectionStatus::Kind::error) << host.status.payload();
    }
}

// Two phones paired with keys of their own, each the fake phone: its API behind the tunnel, and
// its calls into the computer's receiver. The vault is the process-wide one the tunnels use.
class TwoPairedPhonesTest : public ConnectionLifecycleTest {
  protected:
    void SetUp() override {
        // Runs first because it installs the main queue; the lifecycle it makes is then replaced
        // by one that uses the shared vault.
        ConnectionLifecycleTest::SetUp();
        ConnectionLifecycle::Services services;
        services.checkMounted = [](const std::string&) { return false; };
        ConnectionLifecycle::Timing timing;
        timing.now = [this] { return clock; };
        // The same CryptoManager that the HTTP client and the receiver look keys up in, so a phone
        // paired here can be reached by both.
        lifecycle = ConnectionLifecycle::create(host, CryptoManager::shared(), services, timing, 0);
        MacSyncManager::Dependencies dependencies;
        dependencies.receiverPort = 0;
        // Captures the path by value, so the receiver does not depend on the fixture when it asks
        // for the folder.
        dependencies.downloadsFolder = [d = home / "Downloads"] { return d; };
        receiver = std::make_unique<MacSyncManager>(std::move(dependencies));
        receiver->updateToken(receiverToken);
        receiver->startReceiverServer();
        // Without a running receiver every call from a phone would fail for the wrong reason, so
        // the test stops here.
        ASSERT_TRUE(receiver->isRunning());
    }
    void TearDown() override {
        // The receiver is destroyed while the main queue is still installed, as the base class
        // removes it.
        receiver.reset();
        ConnectionLifecycleTest::TearDown();
    }

    struct Phone {
        std::string id;
        Bytes key;
        std::unique_ptr<testing::FakePhoneServer> server;
    };
    // The phone that scans the pairing code now shown, with its API up.
    Phone pairPhone(const std::string& id) {
        // The key is copied from the code shown at this moment; the next pairing replaces the
        // code, but this phone goes on with its own key.
        Phone phone{id, *platform::base64Decode(host.payload->pskBase64), nullptr};
        const nlohmann::json routes = {
            {"routes", {{{"method", "POST"}, {"path", "/mirel-api/clipboard"}, {"status", 200}}}}};
        std::filesystem::create_directories(home / id);
        // The server accepts this phone's key and a token made from its id, so a request sent
        // under another phone's identity does not get the 200 the test expects.
        phone.server = std::make_unique<testing::FakePhoneServer>(phone.key, "tok-" + id, routes, home / id);
        return phone;
    }
    // One beacon of the phone; done once its profile is stored (and it is handled).
    void beaconFrom(const Phone& phone) {
        // Real time, not the fixture's clock, less 10 ms of slack. A phone that beacons a second
        // time already has a profile, so lastSeen is what shows that the new beacon arrived.
        const auto sentAt = std::chrono::system_clock::now() - 10ms;
        testing::ChildProcess sender(
            testing::fakePhoneCommand({"beacon", "--psk", platform::base64Encode(phone.key), "--port",
                                       std::to_string(lifecycle->listenerPort()), "--device-id", phone.id,
                                       "--service-port", std::to_string(phone.server->port()), "--token",
                                       "tok-" + phone.id}),
            testing::fakePhoneEnvironment());
        const auto seen = [&] {
            for (const auto& profile : CryptoManager::shared().allPairedDevices())
                if (profile.id == phone.id && profile.lastSeen >= sentAt) return true;
            return false;
        };
        EXPECT_TRUE(queue->pumpUntil(seen, 20s)) << phone.id;
        // The profile is stored before the rest of the beacon is handled, so a little more pumping
        // lets the choice of active phone finish.
        queue->pumpUntil([] { return false; }, 100ms);
        sender.stop();
    }
    // A request through the tunnel to the active phone, as every request to the phone goes.
    std::optional<int> callActivePhone() {
        // Address, port and token come from the active device, so the result depends on the
        // lifecycle having recorded them and on the client finding that phone's key.
        return VeskHttpClient::postForStatus(host.active->ipAddress, host.active->port,
                                             "/mirel-api/clipboard", host.active->authToken,
                                             "application/json", toBytes(R"({"text":"x"})"), 10);
    }
    // The phone's own call into the receiver, through its tunnel.
    nlohmann::json phoneCalls(const Phone& phone) {
        // Goes the other way, from the phone to this computer: sealed with the phone's own key but
        // carrying the receiver's token, which is the same for both phones.
        return testing::runFakePhone({"call", "--port", std::to_string(receiver->receiverPort()), "--psk",
                                      platform::base64Encode(phone.key), "--token", receiverToken, "--path",
                                      "/mirel-api/clipboard", "--body", R"({"text":"t"})", "--timeout",
                                      "10"});
    }

    static constexpr const char* receiverToken = "desk-token";
    std::unique_ptr<MacSyncManager> receiver;
};

TEST_F(TwoPairedPhonesTest, PairingAnotherPhoneOrGivingUpOnItLeavesThePairedOnesWorking) {
    lifecycle->preparePairing();
    const Phone first = pairPhone("phone-a");
    beaconFrom(first);
    ASSERT_TRUE(host.active && host.active->id == "phone-a");

    lifecycle->startPairAdditionalDevice();  // "Nowe urządzenie": a fresh key is the active one
    const Phone second = pairPhone("phone-b");
    beaconFrom(second);
    // The test's clock has not moved since phone a's beacon, so its silence is 0 s and phone b is
    // stored without becoming active.
    ASSERT_EQ(host.active->id, "phone-a") << "the first phone is still heard";
    EXPECT_EQ(callActivePhone(), 200) << "the first phone, under its own key";
    // Both phones call in while phone b's key is the current one, so the receiver must try the
    // stored phones' keys and not just the latest.
    EXPECT_EQ(phoneCalls(first)["status"], 200);
    EXPECT_EQ(phoneCalls(second)["status"], 200);

    clock += 25s;  // the first phone went quiet
    beaconFrom(second);
    ASSERT_EQ(host.active->id, "phone-b");
    EXPECT_EQ(callActivePhone(), 200) << "the second phone, under its own key";

    // Makes a third key that no phone ever scans. It becomes the current one, yet requests to
    // phone b must go on under b's key.
    lifecycle->startPairAdditionalDevice();  // and given up on: the sheet closes unpaired
    host.showingPairing = false;
    EXPECT_EQ(callActivePhone(), 200);
    clock += 25s;
    // Phone a has been quiet for two periods of 25 s and the current key is not its own, but its
    // beacon must still be recognised and make it active again.
    beaconFrom(first);
    ASSERT_EQ(host.active->id, "phone-a");
    EXPECT_EQ(callActivePhone(), 200);
    EXPECT_EQ(phoneCalls(first)["status"], 200);
    EXPECT_EQ(phoneCalls(second)["status"], 200);
}

}  // namespace
}  // namespace daverost
