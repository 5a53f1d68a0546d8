/*
 * Decides which phone is active from beacons, manual choices and signs of a lost connection.
 * Beacons are posted to the main thread, filtered by stickiness, and then accepted, which
 * registers with the phone and checks for its drive in the background. Changing to another phone
 * goes through the host, which unmounts the old drive before the new phone is activated. Silence,
 * a network change or a wake from sleep all end in handleConnectionLost, which clears the active
 * phone so that the next beacon can set it again. The time of the last beacon and the switching
 * flag are shared by these paths, which is why they run on the main thread.
 */
#include "app/ConnectionLifecycle.h"

#include <QCoreApplication>

#include <algorithm>

#include "drive/FinderMountManager.h"
#include "drive/LocalhostBridge.h"
#include "link/LastAuthToken.h"
#include "platform/Base64.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/qt/SleepWatcher.h"
#include "sync/MacSyncManager.h"

namespace daverost {

// The delegate is set here and not in the constructor, because a shared pointer to the object does
// not exist until construction has finished. The constructor is private, hence new instead of
// make_shared.
std::shared_ptr<ConnectionLifecycle> ConnectionLifecycle::create(Host& host, CryptoManager& vault,
                                                                 Services services, Timing timing,
                                                                 std::uint16_t beaconPort) {
    std::shared_ptr<ConnectionLifecycle> lifecycle(
        new ConnectionLifecycle(host, vault, std::move(services), std::move(timing), beaconPort));
    lifecycle->discoveryListener_->setDelegate(lifecycle);
    return lifecycle;
}

ConnectionLifecycle::ConnectionLifecycle(Host& host, CryptoManager& vault, Services services, Timing timing,
                                         std::uint16_t beaconPort)
    : host_(host),
      vault_(vault),
      services_(std::move(services)),
      timing_(std::move(timing)),
      beaconPort_(beaconPort),
      discoveryListener_(StealthDiscoveryListener::create(vault)) {}

// The sources of callbacks are stopped before the members go. Callbacks already posted to the main
// thread hold weak pointers, find the object gone and do nothing.
ConnectionLifecycle::~ConnectionLifecycle() {
    watchdogTask_.cancel();
    if (pathMonitor_) pathMonitor_->stop();
    timerQueue_.reset();
    discoveryListener_->stop();
}

ConnectionLifecycle::Services ConnectionLifecycle::standardServices(
    std::shared_ptr<LastAuthToken> savedToken) {
    Services services;
    services.registerMacIPOnPhone = [](const DiscoveredDevice& device) {
        MacSyncManager::shared().registerMacIPOnPhone(device);
    };
    services.updateBridgeTarget = [](const DiscoveredDevice& device) {
        LocalhostBridge::shared().updateTarget(device.ipAddress, device.port, device.authToken);
    };
    services.checkMounted = [](const std::string& name) {
        return FinderMountManager::shared().checkMounted(name);
    };
    services.mount = [](const DiscoveredDevice& device) { FinderMountManager::shared().mount(device); };
    services.unmount = [] { FinderMountManager::shared().unmount(); };
    // The function shares ownership of the token store, so the store lives as long as the services
    // do. Without a store, the address and name are still saved and the token is not.
    services.saveLastPhone = [savedToken = std::move(savedToken)](
                                 const std::string& ip, const std::string& name, const std::string& token) {
        auto& defaults = platform::Defaults::standard();
        defaults.setString("daverost_last_phone_ip", ip);
        defaults.setString("daverost_last_phone_name", name);
        if (savedToken) savedToken->save(token);
    };
    return services;
}

// True means the beacon is to be ignored in favour of the active phone. With 20 s of stickiness,
// another phone's beacon is turned away 19 s after the last accepted one and let through at
// exactly 20 s. The active phone's own beacons are not held back, nor is anything when no beacon
// time is known.
bool ConnectionLifecycle::stickinessHolds(const std::optional<DiscoveredDevice>& active,
                                          const std::string& beaconId,
                                          const std::optional<TimePoint>& lastBeaconAt, TimePoint now,
                                          std::chrono::milliseconds stickiness) {
    return active && active->id != beaconId && lastBeaconAt && now - *lastBeaconAt < stickiness;
}

// The comparison is strict: exactly 14 s of silence is still tolerated with the default limit.
// With ticks at 4, 8, 12 and 16 s after the last beacon, the drop comes at 16 s. No beacon time
// means there is no silence to measure.
bool ConnectionLifecycle::silenceExceeded(const std::optional<TimePoint>& lastBeaconAt, TimePoint now,
                                          std::chrono::milliseconds limit) {
    return lastBeaconAt && now - *lastBeaconAt > limit;
}

void ConnectionLifecycle::start() {
    // Network path: the first report only records its signature.
    pathMonitor_ = std::make_unique<platform::NetworkPathMonitor>();
    // Weak pointers keep the monitors from prolonging this object's life. They also require that
    // it is already held by a shared pointer, as create() arranges.
    std::weak_ptr<ConnectionLifecycle> weak = weak_from_this();
    pathMonitor_->start([weak](const std::string& signature) {
        platform::postToMain([weak, signature] {
            if (auto self = weak.lock()) self->networkPathChanged(signature);
        });
    });
    // The wake watcher is set up once, and only when a Qt application object exists; without one,
    // the rest of the start-up still goes ahead.
    if (!wakeObserver_ && QCoreApplication::instance() != nullptr) {
        wakeObserver_ = std::make_unique<platform::SleepWatcher>();
        wakeObserver_->start([weak] {
            platform::postToMain([weak] {
                if (auto self = weak.lock()) self->wokeFromSleep();
            });
        });
    }
    scheduleWatchdog();
    preparePairing();
}

void ConnectionLifecycle::scheduleWatchdog() {
    // Cancelling first keeps a single tick pending, however often this is called.
    watchdogTask_.cancel();
    if (!timerQueue_) timerQueue_ = std::make_unique<platform::WorkQueue>("daverost.watchdog");
    std::weak_ptr<ConnectionLifecycle> weak = weak_from_this();
    // Each delay is one-shot, so the watchdog goes on only because a finished tick schedules the
    // next. The timer queue just waits; the check itself is posted to the main thread, where the
    // state may be read.
    watchdogTask_ = timerQueue_->asyncAfter(timing_.watchdogTick, [weak] {
        platform::postToMain([weak] {
            auto self = weak.lock();
            if (!self) return;
            // The next tick is scheduled once a drop has finished: a slow unmount must not start a
            // second drop.
            self->watchdogTick([weak] {
                if (auto again = weak.lock()) again->scheduleWatchdog();
            });
        });
    });
}

void ConnectionLifecycle::watchdogTick(std::function<void()> done) {
    // Nothing is dropped during a switch, while the cable carries the phone, or without an active
    // phone. Even then done must run, since it schedules the next tick.
    if (switching_ || host_.isUSBTunnelActive() || !host_.activeDevice() || !lastBeaconAt_ ||
        !silenceExceeded(lastBeaconAt_, timing_.now(), timing_.silenceLimit)) {
        if (done) done();
        return;
    }
    platform::log("AppState", "Brak sygnału telefonu od >14s — odmontowuję dysk");
    handleConnectionLost("Utracono połączenie z telefonem — czekam...", std::move(done));
}

void ConnectionLifecycle::networkPathChanged(const std::string& signature) {
    // The new signature is stored before any drop, so a repeated report of it is no change. For
    // reports a, a, b, only the third causes a drop.
    const auto previous = lastNetworkSignature_;
    lastNetworkSignature_ = signature;
    if (previous && *previous != signature) {
        platform::logf("AppState", "Wykryto zmianę sieci (%s -> %s) — czyszczenie starego montowania",
                       previous->c_str(), signature.c_str());
        handleConnectionLost("Zmiana sieci Wi-Fi — szukam telefonu...");
    }
}

void ConnectionLifecycle::wokeFromSleep() {
    handleConnectionLost("Wybudzono komputer ze stanu uśpienia — odświeżam połączenie...");
}

// With reportFailure false, both success and failure pass silently. Otherwise a failed start is
// logged and shown as the connection status, and the exception goes no further.
void ConnectionLifecycle::startListener(const SymmetricKey& key, bool reportFailure) {
    try {
        discoveryListener_->start(key, beaconPort_);
        if (reportFailure) platform::log("Quorvane", "Nasłuchiwanie UDP aktywne!");
    } catch (const std::exception& error) {
        if (!reportFailure) return;
        platform::logf("Quorvane", "Błąd startu nasłuchu: %s", ServiceError::describe(error).c_str());
        host_.setConnectionStatus(
            ConnectionStatus::error("Błąd nasłuchu UDP: " + ServiceError::describe(error)));
    }
}

void ConnectionLifecycle::preparePairing() {
    const auto offer = vault_.generatePairingPayload();
    // The offer is published before the key is looked up, so a computer without a paired phone
    // still has something to show. Without a stored key the method ends there: the status is
    // untouched and no listener starts.
    host_.setCurrentPairingPayload(offer ? std::optional<PairingPayload>(offer->payload) : std::nullopt);
    const auto key = vault_.getStoredPSK();
    if (!key) return;
    host_.setIsPaired(true);
    host_.setConnectionStatus(ConnectionStatus::searching());
    host_.setStatusMessage("Czekam na telefon w sieci...");
    startListener(*key, true);
}

void ConnectionLifecycle::reloadProfiles() {
    std::vector<PairedDeviceProfile> profiles;
    {
        // The lock covers just the reading of the file; the block ends before the host is called,
        // so the host does not run under the vault's lock.
        std::lock_guard guard(vault_.nonceLock);
        profiles = CryptoManager::readProfileFile(vault_.profilesFileURL).profiles;
    }
    host_.setPairedDeviceProfiles(profiles);
}

// The active device and the vault's tunnel phone are set together here and cleared together when
// the connection is lost.
void ConnectionLifecycle::makeActive(const DiscoveredDevice& device) {
    host_.setActiveDevice(device);
    vault_.setTunnelPhone(device.id);
}

void ConnectionLifecycle::writeLastPhone(const DiscoveredDevice& device) {
    if (services_.saveLastPhone) services_.saveLastPhone(device.ipAddress, device.name, device.authToken);
}

// Everything is posted to the main thread with a copy of the device, so the listener may call this
// from its own thread.
void ConnectionLifecycle::didDiscoverDevice(const DiscoveredDevice& device) {
    std::weak_ptr<ConnectionLifecycle> weak = weak_from_this();
    platform::postToMain([weak, device] {
        auto self = weak.lock();
        if (!self) return;
        Host& host = self->host_;
        auto devices = host.discoveredDevices();
        // A known phone is replaced in place, which keeps its position and brings in a new address
        // or port; an unknown one is added at the end. This happens before the stickiness check,
        // so a phone that may not become active yet is still listed and can be chosen by hand.
        const auto same =
            std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == device.id; });
        if (same != devices.end())
            *same = device;
        else
            devices.push_back(device);
        host.setDiscoveredDevices(devices);
        self->reloadProfiles();

        // While a switch of phones waits for the drive, the switch decides which phone is active.
        if (self->switching_) return;
        const auto active = host.activeDevice();
        if (stickinessHolds(active, device.id, self->lastBeaconAt_, self->timing_.now(),
                            self->timing_.stickiness))
            return;
        const bool newlyActive = !active || active->id != device.id;
        // Another phone: the drive of the one before goes first (unless the cable carries it).
        if (active && newlyActive && !host.isUSBTunnelActive()) {
            // Both flags are true because the phone is new and the bridge still has to be pointed
            // at it. The beacon time is set when the activation runs, not now.
            self->switchPhone(
                [device](ConnectionLifecycle& lifecycle) { lifecycle.acceptBeacon(device, true, true); });
            return;
        }
        // The phone is reached at its address and port: an app restarted on another port
        // moves the bridge as a new address does.
        const bool movedEndpoint =
            active && (active->ipAddress != device.ipAddress || active->port != device.port);
        self->acceptBeacon(device, newlyActive, movedEndpoint);
    });
}

void ConnectionLifecycle::acceptBeacon(const DiscoveredDevice& device, bool newlyActive, bool moved) {
    // Renewing the time restarts both the stickiness period and the silence limit.
    lastBeaconAt_ = timing_.now();
    makeActive(device);
    writeLastPhone(device);
    // The phone that just became active closes the pairing sheet; the beacons of one that
    // already was leave it open, so it can be opened while a phone is connected.
    if (newlyActive) host_.setShowingPairing(false);
    if (services_.registerMacIPOnPhone) services_.registerMacIPOnPhone(device);
    // While the cable tunnel is active, the bridge keeps its present target.
    if (moved && !host_.isUSBTunnelActive() && services_.updateBridgeTarget)
        services_.updateBridgeTarget(device);
    // The check may block, so it runs in the background on copies of the function and the name. A
    // missing function counts as not mounted.
    auto check = services_.checkMounted;
    std::weak_ptr<ConnectionLifecycle> weak = weak_from_this();
    platform::runInBackground<bool>([check, name = device.name] { return check ? check(name) : false; },
                                    [weak, device](bool mountedNow) {
                                        if (auto again = weak.lock())
                                            again->afterMountCheck(device, mountedNow);
                                    });
}

void ConnectionLifecycle::switchPhone(std::function<void(ConnectionLifecycle&)> activate) {
    // Until the host runs the callback, beacons only refresh the device lists and the watchdog
    // drops nothing. The flag is cleared just before the activation, so normal handling resumes
    // with the new phone in place.
    switching_ = true;
    std::weak_ptr<ConnectionLifecycle> weak = weak_from_this();
    host_.switchPhoneDrive([weak, activate = std::move(activate)] {
        if (auto self = weak.lock()) {
            self->switching_ = false;
            activate(*self);
        }
    });
}

void ConnectionLifecycle::afterMountCheck(const DiscoveredDevice& device, bool mountedNow) {
    // Either source is enough: the state's own flag or the volume just found. When only the volume
    // was found, the flag is set and the mount resumed once; later beacons see the flag and skip
    // that.
    if (host_.isMounted() || mountedNow) {
        host_.setConnectionStatus(ConnectionStatus::mounted(device.name));
        if (!host_.isMounted()) {
            host_.setIsMounted(true);
            // A volume that is still mounted needs its loopback bridge running again.
            auto mount = services_.mount;
            platform::WorkPool::global().async([mount, device] {
                try {
                    if (mount) mount(device);
                } catch (const std::exception& error) {
                    platform::log("AppState",
                                  "Wznowienie mostu nie powiodło się: " + ServiceError::describe(error));
                }
            });
        }
        return;
    }
    host_.setConnectionStatus(ConnectionStatus::connected(device.name));
    host_.setStatusMessage("Wykryto " + device.name + "!");
    if (host_.autoMount()) host_.mountDevice(true);
}

void ConnectionLifecycle::discoveryDidFail(const ServiceError& error) {
    std::weak_ptr<ConnectionLifecycle> weak = weak_from_this();
    // The text is taken out before posting, since the error reference may not outlive this call.
    platform::postToMain([weak, text = error.description()] {
        if (auto self = weak.lock()) self->host_.setConnectionStatus(ConnectionStatus::error(text));
    });
}

void ConnectionLifecycle::selectDevice(const DiscoveredDevice& device) {
    const auto active = host_.activeDevice();
    // Another phone, or a choice made while a switch waits (the latest choice wins): the drive of
    // the phone before goes first, unless the cable carries it.
    if (switching_ || (active && active->id != device.id && !host_.isUSBTunnelActive())) {
        switchPhone([device](ConnectionLifecycle& lifecycle) { lifecycle.chooseDevice(device); });
        return;
    }
    chooseDevice(device);
}

void ConnectionLifecycle::chooseDevice(const DiscoveredDevice& device) {
    // If the profile can't be selected or no key is stored, the listener goes on with its present
    // key. Otherwise it is stopped and started again, because the key is handed over at start.
    if (vault_.selectActiveDeviceProfile(device.id)) {
        if (const auto key = vault_.getStoredPSK()) {
            discoveryListener_->stop();
            startListener(*key, false);
        }
    }
    makeActive(device);
    // The choice counts as a beacon: the chosen phone gets the full silence limit to report, and
    // other phones are held off for the stickiness period.
    lastBeaconAt_ = timing_.now();
    writeLastPhone(device);
    if (services_.registerMacIPOnPhone) services_.registerMacIPOnPhone(device);
    if (!host_.isUSBTunnelActive() && services_.updateBridgeTarget) services_.updateBridgeTarget(device);
    host_.setStatusMessage("Aktywne urządzenie: " + device.name);
    host_.setLastTransferStatus("Przełączono na " + device.name);
}

void ConnectionLifecycle::startPairAdditionalDevice() {
    const auto offer = vault_.generateNewDevicePairingPayload();
    // The sheet opens even if no offer could be made; the payload is then empty.
    host_.setCurrentPairingPayload(offer ? std::optional<PairingPayload>(offer->payload) : std::nullopt);
    host_.setShowingPairing(true);
    reloadProfiles();
}

void ConnectionLifecycle::manuallyPair(const std::string& keyBase64) {
    const auto key = platform::base64Decode(keyBase64);
    // Text that does not decode leaves the pairing as it was. A decoded key is stored first,
    // because preparePairing reads it back from the vault to start the listener.
    if (!key) return;
    vault_.setManualPSK(*key);
    host_.setIsPaired(true);
    preparePairing();
}

void ConnectionLifecycle::handleConnectionLost(const std::string& reason, std::function<void()> done) {
    // The cable does not depend on the network, so the phone stays active, but done still runs for
    // a waiting watchdog.
    if (host_.isUSBTunnelActive()) {
        if (done) done();
        return;
    }
    std::weak_ptr<ConnectionLifecycle> weak = weak_from_this();
    // Clearing waits until the unmount has ended. Forgetting the beacon time lets any paired
    // phone's next beacon through without stickiness. The reason is shown only when paired, and
    // done runs even if this object is gone.
    auto finish = [weak, reason, done] {
        if (auto self = weak.lock()) {
            self->host_.setIsMounted(false);
            self->host_.setActiveDevice(std::nullopt);
            self->vault_.setTunnelPhone(std::nullopt);
            self->lastBeaconAt_.reset();
            if (self->host_.isPaired()) {
                self->host_.setConnectionStatus(ConnectionStatus::searching());
                self->host_.setStatusMessage(reason);
            }
        }
        if (done) done();
    };
    if (host_.isMounted() || host_.activeDevice()) {
        // The function is copied so the background task does not touch this object. A failed
        // unmount is logged, and the state is cleared all the same.
        auto unmount = services_.unmount;
        platform::runInBackground<bool>(
            [unmount] {
                try {
                    if (unmount) unmount();
                } catch (const std::exception& error) {
                    platform::log("AppState",
                                  "Odmontowanie nie powiodło się: " + ServiceError::describe(error));
                }
                return true;
            },
            [finish](bool) { finish(); });
        return;
    }
    // With nothing mounted and no active phone there is nothing to wait for, so the clearing, and
    // done with it, runs before this method returns.
    finish();
}

std::uint16_t ConnectionLifecycle::listenerPort() const {
    return discoveryListener_->port();
}

}  // namespace daverost
