/*
 * Runs the discovery listener against real UDP datagrams on the loopback interface, sent by the
 * fake phone's process or by a plain socket. The listener receives on its own thread, and its
 * reports reach the delegate when the test pumps a manual main queue. Tests therefore send, pump
 * until the expected count is there, and then look at the recorded devices and the vault's
 * profiles. The later tests start, stop and destroy the listener in quick succession or from two
 * threads.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "link/CryptoManager.h"
#include "link/DiscoveryBeacon.h"
#include "link/StealthDiscoveryListener.h"
#include "platform/Base64.h"
#include "platform/MainQueue.h"
#include "platform/Socket.h"
#include "support/ChildProcess.h"
#include "support/HexBytes.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using namespace std::chrono_literals;

// Three different 32-byte keys, so a test can tell which of them let a beacon through.
const Bytes keyA(32, 0xA1), keyB(32, 0xB2), keyC(32, 0xC3);

class RecordingDelegate : public StealthDiscoveryDelegate {
  public:
    // Without a lock: the calls are expected on the thread that pumps the queue, which is also the
    // one that reads the vectors. The thread is noted during the call, as it can't be found out
    // later.
    void didDiscoverDevice(const DiscoveredDevice& device) override {
        onMain.push_back(platform::MainQueue::current().isMainThread());
        devices.push_back(device);
    }
    void discoveryDidFail(const ServiceError&) override { ++failures; }

    std::vector<DiscoveredDevice> devices;
    std::vector<bool> onMain;
    int failures = 0;
};

// Sends one beacon from the fake phone to 127.0.0.1:port, waits until it has gone and returns the
// datagram.
Bytes sendBeacon(std::uint16_t port, const Bytes& key, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"beacon", "--port", std::to_string(port), "--psk",
                                          platform::base64Encode(key)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    testing::ChildProcess phone(testing::fakePhoneCommand(arguments), testing::fakePhoneEnvironment());
    const auto sent = phone.readLine(20s);
    // An ASSERT can't be used in a function that returns a value, so a missing line is recorded
    // here and the return below falls back to empty bytes.
    EXPECT_TRUE(sent) << "the fake phone sent nothing";
    EXPECT_FALSE(phone.readLine(20s));  // ends by itself
    EXPECT_EQ(phone.stop(), 0);
    return sent ? testing::unhex(nlohmann::json::parse(*sent).at("hex").get<std::string>()) : Bytes{};
}

// Sends `datagram` to 127.0.0.1:port from the loopback address `from`, as another host would.
void sendFrom(const char* from, std::uint16_t port, const Bytes& datagram) {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::inet_pton(AF_INET, from, &address.sin_addr), 1);
    ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << from;
    // From here the same structure holds the destination instead of the source.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(::sendto(socket.get(), datagram.data(), datagram.size(), 0,
                       reinterpret_cast<sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(datagram.size()));
}

class ListenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The queue has to be in place before a test calls start, as reports are delivered through
        // it.
        platform::MainQueue::install(main_);
        listener_->setDelegate(delegate_);
    }
    // Stopping comes first so that no new reports are queued; the pump then runs those already
    // waiting while the fixture's members still exist, and only then is the queue removed. The
    // pointer is empty after the test that gives the listener away.
    void TearDown() override {
        if (listener_) listener_->stop();
        main_->pump();
        platform::MainQueue::install(nullptr);
    }
    // Returns true as soon as there are at least count reports, so a test that needs an exact
    // number must check it afterwards.
    bool waitForDevices(std::size_t count) {
        return main_->pumpUntil([&] { return delegate_->devices.size() >= count; }, 20s);
    }

    testing::TemporaryHome home_;
    // Declared before listener_, which is created from it.
    CryptoManager vault_{home_ / ".local/share"};
    std::shared_ptr<platform::ManualMainQueue> main_ = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<StealthDiscoveryListener> listener_ = StealthDiscoveryListener::create(vault_);
};

TEST_F(ListenerTest, AcceptsABeaconRegistersThePhoneAndReportsOnTheMainThread) {
    // Port 0 lets the system choose a free port, so test runs don't collide; port() then gives the
    // real number.
    listener_->start(SymmetricKey(keyA), 0);
    ASSERT_TRUE(listener_->isListening());
    const auto port = listener_->port();
    ASSERT_NE(port, 0);

    sendBeacon(
        port, keyA,
        {"--device-id", "phone-1", "--device-name", "Pixel", "--service-port", "9001", "--token", "tok",
         "--field", "battery_pct=80", "--field", "transport=\"usb\"", "--field", "is_charging=true"});
    ASSERT_TRUE(waitForDevices(1));
    const auto& device = delegate_->devices[0];
    EXPECT_TRUE(delegate_->onMain[0]);
    EXPECT_EQ(device.id, "phone-1");
    EXPECT_EQ(device.name, "Pixel");
    EXPECT_EQ(device.ipAddress, "127.0.0.1");
    EXPECT_EQ(device.port, 9001);
    EXPECT_EQ(device.batteryPct, 80);
    EXPECT_TRUE(device.isCharging);
    EXPECT_EQ(device.connectionType, ConnectionType::usb);
    EXPECT_EQ(device.authToken, "tok");
    // The beacon's arguments name no signal level, and -1 stands for that.
    EXPECT_EQ(device.signalLevel, -1);

    const auto profiles = vault_.allPairedDevices();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].id, "phone-1");
    // The vault held no key, so the start key was tried, and it is the one stored with the new
    // profile.
    EXPECT_EQ(profiles[0].pskBase64, platform::base64Encode(keyA));
    EXPECT_EQ(profiles[0].lastIp, "127.0.0.1");
    EXPECT_EQ(delegate_->failures, 0);
}

TEST_F(ListenerTest, TriesTheVaultsKeysAndNotTheStartKeyWhileItHasAny) {
    // Gives the vault two keys of its own, A set by hand and B from a pairing, so that the start
    // key C must be left out.
    vault_.setManualPSK(keyA);
    vault_.registerPairedDevice("old-phone", "Old", keyB, std::string("10.0.0.8"));
    // Taken before any beacon, so the last check can show that the accepted one moved the time
    // forward.
    const auto before = vault_.allPairedDevices()[0].lastSeen;
    listener_->start(SymmetricKey(keyC), 0);
    const auto port = listener_->port();

    sendBeacon(port, keyC, {"--device-id", "start-key-phone"});  // start key: not tried
    sendBeacon(port, keyB, {"--body-json", R"({"device_id":"x","device_name":"No port"})"});  // dropped
    // Sent last on purpose: once it is reported, the two beacons before it have had their turn.
    sendBeacon(port, keyB, {"--device-id", "old-phone", "--device-name", "Old 2"});           // older pairing
    ASSERT_TRUE(waitForDevices(1));
    // The condition never holds, so this pumps for the full 300 ms and gives an unwanted report
    // time to show up.
    main_->pumpUntil([] { return false; }, 300ms);  // nothing else arrives
    ASSERT_EQ(delegate_->devices.size(), 1u);
    EXPECT_EQ(delegate_->devices[0].id, "old-phone");

    const auto profiles = vault_.allPairedDevices();
    ASSERT_EQ(profiles.size(), 1u);  // neither the start-key phone nor "x" was registered
    EXPECT_EQ(profiles[0].name, "Old 2");
    EXPECT_EQ(profiles[0].lastIp, "10.0.0.8");  // loopback never replaces a known address
    EXPECT_GT(profiles[0].lastSeen, before);
}

// The listener's clock is the test's: beacons can be dated against it and replayed later.
class ListenerOnASetClockTest : public ListenerTest {
  protected:
    ListenerOnASetClockTest() {
        // Replaces the listener made by the base class before SetUp runs, so the delegate is set
        // on this one. The callback reads clock_, which is destroyed before the base's listener_;
        // the stop in TearDown comes earlier than both.
        listener_ = StealthDiscoveryListener::create(vault_, [this] { return clock_.load(); });
    }
    static constexpr TimePoint startTime{std::chrono::milliseconds(1'750'000'000'123)};
    // Atomic because the test moves it while the receiving thread may be reading it.
    std::atomic<TimePoint> clock_{startTime};
};

// A phone whose clock runs ahead sends beacons that pass the clock check for longer than the
// replay window; a recording of one sent again from another address must move nothing there.
TEST_F(ListenerOnASetClockTest, ABeaconReplayedFromAnotherAddressWhileStillFreshMovesNothing) {
    listener_->start(SymmetricKey(keyA), 0);
    const auto port = listener_->port();
    // Dated 55 s ahead of the clock. When the clock later stands at 66 s the beacon is only 11 s
    // old, although 66 s have passed since it was first accepted.
    const auto ahead = beacon::millisecondsSince1970(startTime + 55s);
    const Bytes recorded =
        sendBeacon(port, keyA, {"--device-id", "phone-1", "--ts-ms", std::to_string(ahead)});
    ASSERT_TRUE(waitForDevices(1));
    ASSERT_EQ(delegate_->devices[0].ipAddress, "127.0.0.1");

    clock_ = startTime + 66s;
    sendFrom("127.0.0.2", port, recorded);
    // A fresh beacon after the replay: once it is reported, the replay has been handled.
    sendBeacon(port, keyA,
               {"--device-id", "phone-1", "--ts-ms",
                std::to_string(beacon::millisecondsSince1970(startTime + 66s))});
    ASSERT_TRUE(waitForDevices(2));
    main_->pump();
    for (const auto& device : delegate_->devices) EXPECT_EQ(device.ipAddress, "127.0.0.1");
    EXPECT_EQ(delegate_->devices.size(), 2u);

    // Nor does the phone's profile take the replayer's address.
    const auto profiles = vault_.allPairedDevices();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].lastIp, "127.0.0.1");
}

TEST_F(ListenerTest, ReleasedDelegateStillUpdatesTheProfileFile) {
    listener_->start(SymmetricKey(keyA), 0);
    // No report can be counted from here on, so the test watches the vault for the new profile
    // instead.
    delegate_.reset();
    sendBeacon(listener_->port(), keyA, {"--device-id", "lonely"});
    ASSERT_TRUE(main_->pumpUntil([&] { return vault_.allPairedDevices().size() == 1; }, 20s));
    // Runs whatever is still queued, now that the delegate is gone.
    main_->pump();
}

TEST_F(ListenerTest, StopFreesThePortAndARestartOnTheSamePortWorks) {
    listener_->start(SymmetricKey(keyA), 0);
    const auto port = listener_->port();
    listener_->stop();
    EXPECT_FALSE(listener_->isListening());

    // The port is free again at once.
    {
        // Bound without SO_REUSEADDR, so it fails if the listener's socket still holds the port.
        // The enclosing block closes the probe before the listener needs the port again.
        platform::UniqueFd probe(::socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        EXPECT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    listener_->start(SymmetricKey(keyA), port);
    // No stop in between: start itself has to let go of the old socket before it binds the same
    // port again.
    listener_->start(SymmetricKey(keyA), port);  // a restart while running, too
    EXPECT_EQ(listener_->port(), port);
    sendBeacon(port, keyA, {"--device-id", "after-restart"});
    ASSERT_TRUE(waitForDevices(1));
    EXPECT_EQ(delegate_->devices[0].id, "after-restart");
}

// The receive loop sits in poll on the socket; stop has to get it out before the socket goes, or
// the port stays bound for a moment and the next start finds it taken.
TEST_F(ListenerTest, RepeatedStopAndStartOnTheSamePortBindsEveryTime) {
    listener_->start(SymmetricKey(keyA), 0);
    const auto port = listener_->port();
    for (int round = 0; round < 300; ++round) {
        if (round % 2 == 0) listener_->stop();  // odd rounds restart a running listener
        try {
            listener_->start(SymmetricKey(keyA), port);
        } catch (const ServiceError& error) {
            FAIL() << "round " << round << ": " << error.description();
        }
        ASSERT_EQ(listener_->port(), port);
        if (round % 50 == 0) std::this_thread::sleep_for(2ms);  // now and then the loop is in poll
    }
    sendBeacon(port, keyA, {"--device-id", "after-restarts"});
    ASSERT_TRUE(waitForDevices(1));
    EXPECT_EQ(delegate_->devices[0].id, "after-restarts");
}

// Either thread may come last, so the final state isn't checked, only that no start throws and
// that neither side blocks the other.
TEST_F(ListenerTest, StopFromAnotherThreadWhileTheMainThreadRestarts) {
    listener_->start(SymmetricKey(keyA), 0);
    const auto port = listener_->port();
    // The lambda uses the fixture and must not outlive the test. The future from std::async waits
    // for its thread when destroyed, so this holds even when a FAIL below returns early.
    auto other = std::async(std::launch::async, [&] {
        for (int i = 0; i < 100; ++i) listener_->stop();
    });
    for (int i = 0; i < 100; ++i) {
        try {
            listener_->start(SymmetricKey(keyA), port);
        } catch (const ServiceError& error) {
            FAIL() << error.description();
        }
    }
    // A deadlock between stop and start would show here as a time-out.
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
}

TEST_F(ListenerTest, DestroyingARunningListenerWakesItsReceiveLoop) {
    listener_->start(SymmetricKey(keyA), 0);
    std::this_thread::sleep_for(50ms);  // let the loop block waiting for a datagram
    // The fixture's pointer is moved into the lambda, so the reset happens on the other thread and
    // this one can time it. The lambda is mutable because reset changes the captured pointer.
    auto done =
        std::async(std::launch::async, [listener = std::move(listener_)]() mutable { listener.reset(); });
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST_F(ListenerTest, PortTakenByAnotherSocketThrowsCodeTwo) {
    platform::UniqueFd holder(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binds to port 0 and asks for the number afterwards, so the port is certain to be taken when
    // the listener tries it.
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    try {
        listener_->start(SymmetricKey(keyA), static_cast<std::uint16_t>(port));
        // Reached only when start returns normally; FAIL then leaves the test.
        FAIL() << "start did not throw";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.domain(), "Quorvane");
        EXPECT_EQ(error.code(), 2);
        // The message is Polish for "Port N is taken" and has to carry the port that was asked
        // for.
        EXPECT_EQ(error.description(), "Port " + std::to_string(port) + " jest zajęty");
    }
    // A failed start must not leave the listener looking as if it were running.
    EXPECT_FALSE(listener_->isListening());
}

}  // namespace
}  // namespace daverost
