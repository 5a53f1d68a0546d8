#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/CryptoManager.h"
#include "link/DeviceModels.h"
#include "link/StealthDiscoveryListener.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/WorkQueue.h"

namespace daverost::platform {
class SleepWatcher;
}

namespace daverost {

class LastAuthToken;

// Which phone is active, and keeping that honest: pairing preparation and the beacon listener,
// beacons from paired phones (20 s stickiness of the active one), the manual choice, and the
// drop of a phone that went silent (watchdog), whose network changed, or after a wake from sleep.
// Main thread only; the mount manager's blocking calls run on the global pool.
class ConnectionLifecycle : public StealthDiscoveryDelegate,
                            public std::enable_shared_from_this<ConnectionLifecycle> {
  public:
    // The application state's side: its published properties and the drive control.
    class Host {
      public:
        virtual ~Host() = default;
        virtual void setConnectionStatus(const ConnectionStatus& status) = 0;
        virtual std::optional<DiscoveredDevice> activeDevice() const = 0;
        virtual void setActiveDevice(const std::optional<DiscoveredDevice>& device) = 0;
        virtual std::vector<DiscoveredDevice> discoveredDevices() const = 0;
        virtual void setDiscoveredDevices(const std::vector<DiscoveredDevice>& devices) = 0;
        virtual void setPairedDeviceProfiles(const std::vector<PairedDeviceProfile>& profiles) = 0;
        virtual bool isPaired() const = 0;
        virtual void setIsPaired(bool paired) = 0;
        virtual bool isMounted() const = 0;
        virtual void setIsMounted(bool mounted) = 0;
        virtual bool autoMount() const = 0;
        virtual bool isUSBTunnelActive() const = 0;
        virtual void setShowingPairing(bool showing) = 0;
        virtual void setStatusMessage(const std::string& text) = 0;
        virtual void setLastTransferStatus(const std::optional<std::string>& text) = 0;
        virtual void setCurrentPairingPayload(const std::optional<PairingPayload>& payload) = 0;
        // The drive control's automatic mount (it refuses while a mount is under way).
        virtual void mountDevice(bool isAutomatic) = 0;
        // Another phone is to be the active one: the drive control unmounts the drive, then runs
        // `activate`, then mounts the new phone's drive when automatic mounting is on. Of the
        // switches asked for before the unmount ends, only the latest is activated.
        virtual void switchPhoneDrive(std::function<void()> activate) = 0;
    };

    // The neighbours this uses; tests put fakes in. The blocking ones run off the main thread.
    struct Services {
        std::function<void(const DiscoveredDevice&)> registerMacIPOnPhone;
        // Points the drive's bridge at the phone's endpoint, with the phone's token.
        std::function<void(const DiscoveredDevice&)> updateBridgeTarget;
        std::function<bool(const std::string& deviceName)> checkMounted;  // blocking
        std::function<void(const DiscoveredDevice&)> mount;               // blocking; failures ignored
        std::function<void()> unmount;                                    // blocking; failures ignored
        std::function<void(const std::string& ip, const std::string& name, const std::string& token)>
            saveLastPhone;
    };

    struct Timing {
        std::chrono::milliseconds watchdogTick{4000};
        std::chrono::milliseconds silenceLimit{14000};  // dropped only when silence is longer
        std::chrono::milliseconds stickiness{20000};
        std::function<TimePoint()> now = [] { return std::chrono::system_clock::now(); };
    };

    static std::shared_ptr<ConnectionLifecycle> create(Host& host, CryptoManager& vault, Services services,
                                                       Timing timing, std::uint16_t beaconPort);
    // The standard neighbours: MacSyncManager, LocalhostBridge, FinderMountManager, the saved
    // token (the keychain) and the user defaults.
    static Services standardServices(std::shared_ptr<LastAuthToken> savedToken);
    ~ConnectionLifecycle() override;

    // Start-up: watchdog, network monitor and wake, then pairing.
    void start();

    void preparePairing();
    void selectDevice(const DiscoveredDevice& device);
    void startPairAdditionalDevice();
    void manuallyPair(const std::string& keyBase64);
    // Drops the active phone unless the cable carries it; `done` runs when finished.
    void handleConnectionLost(const std::string& reason, std::function<void()> done = nullptr);

    void didDiscoverDevice(const DiscoveredDevice& device) override;
    void discoveryDidFail(const ServiceError& error) override;

    // Events, public so tests can drive them without sockets, clocks or buses.
    void networkPathChanged(const std::string& signature);
    void wokeFromSleep();
    // One pass of the beacon watchdog; `done` runs once a drop it started has finished.
    void watchdogTick(std::function<void()> done = nullptr);

    // The beacon listener's bound port (0 while it does not listen).
    std::uint16_t listenerPort() const;
    std::optional<TimePoint> lastBeaconAt() const { return lastBeaconAt_; }
    const std::optional<std::string>& lastNetworkSignature() const { return lastNetworkSignature_; }

    // The pure rules.
    static bool stickinessHolds(const std::optional<DiscoveredDevice>& active, const std::string& beaconId,
                                const std::optional<TimePoint>& lastBeaconAt, TimePoint now,
                                std::chrono::milliseconds stickiness);
    static bool silenceExceeded(const std::optional<TimePoint>& lastBeaconAt, TimePoint now,
                                std::chrono::milliseconds limit);

  private:
    ConnectionLifecycle(Host& host, CryptoManager& vault, Services services, Timing timing,
                        std::uint16_t beaconPort);
    void reloadProfiles();
    // The phone becomes the active one, and the one the tunnels are keyed for.
    void makeActive(const DiscoveredDevice& device);
    void writeLastPhone(const DiscoveredDevice& device);
    // An accepted beacon: the phone is (or stays) active, is registered with, and its drive is
    // looked for; the bridge follows it to a new endpoint when `moved`.
    void acceptBeacon(const DiscoveredDevice& device, bool newlyActive, bool moved);
    void chooseDevice(const DiscoveredDevice& device);
    // The active phone gives way to another: the drive goes first, then `activate` runs.
    void switchPhone(std::function<void(ConnectionLifecycle&)> activate);
    void scheduleWatchdog();
    void startListener(const SymmetricKey& key, bool reportFailure);
    void afterMountCheck(const DiscoveredDevice& device, bool mountedNow);

    Host& host_;
    CryptoManager& vault_;
    Services services_;
    Timing timing_;
    std::uint16_t beaconPort_;
    std::shared_ptr<StealthDiscoveryListener> discoveryListener_;
    std::optional<TimePoint> lastBeaconAt_;
    std::optional<std::string> lastNetworkSignature_;
    std::unique_ptr<platform::NetworkPathMonitor> pathMonitor_;
    std::unique_ptr<platform::SleepWatcher> wakeObserver_;
    std::unique_ptr<platform::WorkQueue> timerQueue_;
    platform::DelayedWork watchdogTask_;
    bool watchdogStarted_ = false;
    bool switching_ = false;  // a switch of phones waits for the drive to be unmounted
};

}  // namespace daverost
