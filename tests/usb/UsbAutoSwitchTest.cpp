/*
 * Runs UsbAutoSwitch against a fake host and a scripted adb bridge to check what plugging and
 * unplugging a phone changes. A connect event starts tunnel attempts; each answer comes back
 * through the main queue and either ends the run, leads to a retry or makes the host use the
 * tunnel. Unplugging cancels pending work and points the host back at Wi-Fi if a phone had moved
 * to the cable. The queue must be installed before a switch is used and pumped for results to
 * arrive, which settle does.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/MainQueue.h"
#include "usb/UsbAutoSwitch.h"

namespace daverost {
namespace {

using Status = UsbTunnelStatus;

// Plain fields without a lock, unlike ScriptedBridge: the switch has to call it on the thread that
// pumps the queue, which is also where the tests read it.
class FakeHost : public UsbAutoSwitch::Host {
  public:
    bool isUSBConnected() const override { return usbConnected; }
    void setUSBConnected(bool value) override { usbConnected = value; }
    bool isUSBTunnelActive() const override { return tunnelActive; }
    void setUSBTunnelActive(bool value) override { tunnelActive = value; }
    void setUsbSetupHint(std::optional<std::string> value) override { hint = std::move(value); }
    void setStatusMessage(const std::string& text) override { status = text; }
    std::optional<DiscoveredDevice> activeDevice() const override { return active; }
    void setActiveDevice(const DiscoveredDevice& device) override { active = device; }
    void pointBridgeAt(const std::string& host, std::int64_t port) override {
        bridgeTargets.push_back(host + ":" + std::to_string(port));
    }
    std::optional<std::string> savedAuthToken() const override { return savedToken; }
    std::optional<std::string> savedPhoneName() const override { return savedName; }
    void setReceiverToken(const std::string& token) override { receiverToken = token; }
    void mountAutomaticallyIfWanted() override { ++automaticMounts; }
    void mountThroughCable(const DiscoveredDevice& device) override { cableMounts.push_back(device.id); }

    bool usbConnected = false, tunnelActive = false;
    std::optional<std::string> hint;
    std::string status;
    std::optional<DiscoveredDevice> active;
    std::vector<std::string> bridgeTargets;
    std::optional<std::string> savedToken, savedName;
    std::optional<std::string> receiverToken;
    int automaticMounts = 0;
    std::vector<std::string> cableMounts;
};

// Answers setupForward from a script (the last answer repeats) and counts the calls.
class ScriptedBridge {
  public:
    explicit ScriptedBridge(std::vector<Status> answers) : answers_(std::move(answers)) {}
    Status setupForward(std::int64_t remotePort) {
        std::lock_guard guard(lock_);
        ports_.push_back(remotePort);
        // Call n gets answer n until the script runs out: with four answers, calls 4 to 9 all get
        // the fourth. At least one answer is needed, as an empty script would index out of range.
        return answers_[std::min(ports_.size(), answers_.size()) - 1];
    }
    std::vector<std::int64_t> ports() {
        std::lock_guard guard(lock_);
        return ports_;
    }
    std::atomic<int> removals{0};

  private:
    std::mutex lock_;
    std::vector<Status> answers_;
    std::vector<std::int64_t> ports_;
};

class UsbAutoSwitchTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::MainQueue::install(queue); }
    void TearDown() override {
        autoSwitch.reset();
        queue->pump();
        platform::MainQueue::install(nullptr);
    }
    void makeSwitch(std::vector<Status> answers, UsbAutoSwitch::Timing timing = fastTiming()) {
        bridge = std::make_shared<ScriptedBridge>(std::move(answers));
        // The callbacks share ownership of the script, so a call still running after the next
        // makeSwitch reaches its own bridge, not the new one.
        auto scripted = bridge;
        autoSwitch =
            UsbAutoSwitch::create(host,
                                  {[scripted](std::int64_t port) { return scripted->setupForward(port); },
                                   [scripted] { ++scripted->removals; }},
                                  timing);
    }
    // Both waits have to stay well below the 300 ms round in settle, or a pause between attempts
    // would look like the end.
    static UsbAutoSwitch::Timing fastTiming() {
        return {std::chrono::milliseconds(15), std::chrono::milliseconds(5)};
    }
    // Lets the attempts run until nothing more happens.
    void settle() {
        // No real call count equals SIZE_MAX, so at least one round is pumped; the loop ends after
        // a round without a new call.
        std::size_t seen = SIZE_MAX;
        while (bridge->ports().size() != seen) {
            seen = bridge->ports().size();
            queue->pumpUntil([] { return false; }, std::chrono::milliseconds(300));
        }
    }

    std::shared_ptr<platform::ManualMainQueue> queue = std::make_shared<platform::ManualMainQueue>();
    FakeHost host;
    std::shared_ptr<ScriptedBridge> bridge;
    std::shared_ptr<UsbAutoSwitch> autoSwitch;
};

struct AttemptCase {
    const char* name;
    std::vector<Status> answers;
    std::size_t attempts;
    std::optional<std::string> hint;
    std::string status;
    bool tunnelActive;
};

// One attempt number runs through all outcomes. With three noDevice answers and then unauthorized,
// attempts 0 to 2 and 3 to 8 make 9 calls; separate counters would give 12. After five
// unauthorized answers, noDevice arrives at number 5, its own last, so the run ends at 6 calls.
TEST_F(UsbAutoSwitchTest, AttemptsRetriesAndHints) {
    const std::string allowHint = "Dotknij „Zezwól” w oknie debugowania USB na ekranie telefonu.";
    const std::string waiting = "Oczekiwanie na akceptację USB na telefonie...";
    const std::string debuggingHint =
        "Włącz Debugowanie USB w aplikacji Daverost na telefonie (jednorazowo), aby używać kabla USB-C.";
    const auto unauthorized = Status::unauthorized("R5CT");
    const auto noDevice = Status::noDevice();
    const auto ready = Status::ready("R5CT", 48153);
    const std::vector<AttemptCase> cases = {
        {"unauthorized: attempts 0 to 8", {unauthorized}, 9, allowHint, waiting, false},
        {"no device: attempts 0 to 5, then given up",
         {noDevice},
         6,
         debuggingHint,
         "Podłączono USB-C (wymagane Debugowanie USB w telefonie)",
         false},
        {"attempt number carried across outcomes",
         {noDevice, noDevice, noDevice, unauthorized},
         9,
         allowHint,
         waiting,
         false},
        {"no device past its limit after unauthorized",
         {unauthorized, unauthorized, unauthorized, unauthorized, unauthorized, noDevice},
         6,
         debuggingHint,
         "Podłączono USB-C (wymagane Debugowanie USB w telefonie)",
         false},
        {"allowed within the retries",
         {noDevice, unauthorized, unauthorized, ready},
         4,
         std::nullopt,
         "Połączono kablem USB-C (Pixel 7)",
         true},
        {"failed: no retry",
         {Status::failed("error: closed")},
         1,
         "Błąd tunelu USB: error: closed",
         "Wykryto Pixel 7 przez USB-C!",
         false},
        {"adb missing: no retry",
         {Status::adbMissing()},
         1,
         "Brak narzędzia adb na tym komputerze (Android SDK platform-tools).",
         "Wykryto Pixel 7 przez USB-C!",
         false},
    };
    for (const auto& c : cases) {
        // Assigned in place because the previous switch still refers to this object; its run has
        // settled by now, so it doesn't disturb the new case.
        host = FakeHost{};
        makeSwitch(c.answers);
        autoSwitch->usbDeviceDidConnect("Pixel 7");
        EXPECT_TRUE(host.usbConnected);
        settle();
        EXPECT_EQ(bridge->ports().size(), c.attempts) << c.name;
        EXPECT_EQ(host.hint, c.hint) << c.name;
        EXPECT_EQ(host.status, c.status) << c.name;
        EXPECT_EQ(host.tunnelActive, c.tunnelActive) << c.name;
    }
}

TEST_F(UsbAutoSwitchTest, UnplugDuringTheWaitStopsTheRetries) {
    // Waits of 300 ms leave time to unplug between the first answer and the retry.
    makeSwitch({Status::unauthorized("R5CT")},
               {std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    autoSwitch->usbDeviceDidConnect("Pixel 7");
    ASSERT_TRUE(queue->pumpUntil([&] { return host.hint.has_value(); }));
    autoSwitch->usbDeviceDidDisconnect();
    settle();
    // A round of settle is no longer than the wait itself, so this goes past the moment when a
    // retry would have come.
    queue->pumpUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(bridge->ports().size(), 1u);
    EXPECT_EQ(host.hint, std::nullopt);
    EXPECT_FALSE(host.usbConnected);
    EXPECT_TRUE(host.bridgeTargets.empty());
    EXPECT_EQ(bridge->removals, 0);  // the tunnel never came up
}

TEST_F(UsbAutoSwitchTest, ResultOfACancelledAttemptChangesNothing) {
    makeSwitch({Status::ready("R5CT", 48153)});
    host.usbConnected = true;
    // Called directly, without a connect event, which is why usbConnected is set by hand. The
    // queue hasn't been pumped, so even an answer already given can't have been applied before the
    // unplug.
    autoSwitch->attemptUSBTunnel("Pixel 7", 0);
    autoSwitch->usbDeviceDidDisconnect();  // before the result is handed back
    settle();
    EXPECT_FALSE(host.tunnelActive);
    EXPECT_TRUE(host.bridgeTargets.empty());
}

TEST_F(UsbAutoSwitchTest, CableBringsUpASavedPhoneWhenNoneIsActive) {
    host.savedToken = "token-1";
    host.savedName = "Ala's phone";
    makeSwitch({Status::ready("R5CT", 48153)});
    // With no active device the remote port is 49152, and the new device keeps that port; the
    // bridge is pointed at 48153, the local end of the tunnel.
    autoSwitch->usbDeviceDidConnect("Pixel 7");
    settle();
    ASSERT_TRUE(host.active);
    EXPECT_EQ(host.active->id, "usb-Pixel 7");
    EXPECT_EQ(host.active->name, "Ala's phone");
    EXPECT_EQ(host.active->ipAddress, "127.0.0.1");
    EXPECT_EQ(host.active->port, 49152);
    EXPECT_EQ(host.active->batteryPct, 100);
    EXPECT_TRUE(host.active->isCharging);
    EXPECT_EQ(host.active->connectionType, ConnectionType::usb);
    EXPECT_EQ(host.active->authToken, "token-1");
    EXPECT_EQ(host.active->signalLevel, -1);
    EXPECT_EQ(host.receiverToken, "token-1");
    EXPECT_EQ(host.automaticMounts, 1);
    EXPECT_EQ(bridge->ports(), std::vector<std::int64_t>{49152});
    EXPECT_EQ(host.bridgeTargets, std::vector<std::string>{"127.0.0.1:48153"});
}

TEST_F(UsbAutoSwitchTest, WithoutSavedTokenTheTunnelIsUpButNoPhone) {
    host.savedToken = "";
    makeSwitch({Status::ready("R5CT", 48153)});
    autoSwitch->usbDeviceDidConnect("Pixel 7");
    settle();
    // The tunnel doesn't depend on a device. Handing over the token and mounting do, so neither
    // happens.
    EXPECT_TRUE(host.tunnelActive);
    EXPECT_FALSE(host.active);
    EXPECT_EQ(host.receiverToken, std::nullopt);
    EXPECT_EQ(host.automaticMounts, 0);
}

TEST_F(UsbAutoSwitchTest, ActiveWifiPhoneMovesToTheCableAndBack) {
    DiscoveredDevice phone;
    phone.id = "phone-1";
    phone.name = "Pixel";
    phone.ipAddress = "192.168.1.30";
    phone.port = 50500;
    host.active = phone;
    makeSwitch({Status::ready("R5CT", 48153)});
    autoSwitch->usbDeviceDidConnect("Pixel 7");
    settle();
    EXPECT_EQ(bridge->ports(), std::vector<std::int64_t>{50500});
    EXPECT_EQ(host.active->id, "phone-1");
    // The phone already in use is kept, so its own port 50500 is forwarded and it is mounted
    // through the cable instead of automatically.
    EXPECT_EQ(host.cableMounts, std::vector<std::string>{"phone-1"});
    EXPECT_EQ(host.automaticMounts, 0);

    autoSwitch->usbDeviceDidDisconnect();
    // Checked without pumping: the unplug switches the host back before it returns.
    EXPECT_FALSE(host.tunnelActive);
    EXPECT_FALSE(host.usbConnected);
    EXPECT_EQ(host.bridgeTargets, (std::vector<std::string>{"127.0.0.1:48153", "192.168.1.30:50500"}));
    EXPECT_EQ(host.status, "Odłączono USB-C — powrócono na Wi-Fi (Pixel)");
    // The removal runs in the background, so it is awaited for up to about a second, 200 times 5
    // ms.
    for (int i = 0; i < 200 && bridge->removals == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(bridge->removals, 1);
}

TEST_F(UsbAutoSwitchTest, ManualRetryWithoutAPhoneSaysTelefon) {
    makeSwitch({Status::ready("R5CT", 48153)});
    host.usbConnected = true;
    // No product name is passed and no phone is active, so the status falls back to a general
    // word.
    autoSwitch->retryUSBTunnelManually();
    settle();
    EXPECT_EQ(host.status, "Połączono kablem USB-C (telefon)");
}

}  // namespace
}  // namespace daverost
