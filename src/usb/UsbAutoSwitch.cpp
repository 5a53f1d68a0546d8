/*
 * Takes a cable report through to a working tunnel and back again. Each attempt runs the blocking
 * setup in the background and hands its status to act, which activates the tunnel, shows a hint,
 * or waits and starts the next attempt with a higher number. An attempt carries its own shared
 * flag; starting another attempt or unplugging sets the old flag to false, so late results and
 * pending waits from it are dropped. Callbacks hold only weak references to the switch, so none of
 * them keeps it alive.
 */
#include "usb/UsbAutoSwitch.h"

#include "platform/MainQueue.h"
#include "platform/WorkQueue.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {

// The waits between attempts; never destroyed, so a pending wait can't outlive its queue.
platform::WorkQueue& retryTimers() {
    static auto* queue = new platform::WorkQueue("usb-retry");
    return *queue;
}

}  // namespace

std::shared_ptr<UsbAutoSwitch> UsbAutoSwitch::create(Host& host) {
    return create(host, Operations{}, Timing{});
}

std::shared_ptr<UsbAutoSwitch> UsbAutoSwitch::create(Host& host, Operations operations, Timing timing) {
    // Each operation is filled in separately, so a caller can replace one and keep the shared
    // bridge's other one.
    if (!operations.setupForward)
        operations.setupForward = [](std::int64_t port) {
            return UsbBridgeManager::shared().setupForward(port);
        };
    if (!operations.removeForward)
        operations.removeForward = [] { UsbBridgeManager::shared().removeForward(); };
    // The constructor is private, so make_shared can't reach it. Shared ownership is required:
    // without it weak_from_this would be empty and every callback would give up.
    return std::shared_ptr<UsbAutoSwitch>(new UsbAutoSwitch(host, std::move(operations), timing));
}

UsbAutoSwitch::UsbAutoSwitch(Host& host, Operations operations, Timing timing)
    : host_(host), operations_(std::move(operations)), timing_(timing) {}

DiscoveredDevice UsbAutoSwitch::cableDevice(const std::string& deviceName,
                                            const std::optional<std::string>& savedName,
                                            const std::string& token, TimePoint now) {
    DiscoveredDevice device;
    // The id comes from the name the cable reported, even when a saved name is shown: "Pixel"
    // gives "usb-Pixel" whatever the user sees.
    device.id = "usb-" + deviceName;
    device.name = savedName && !savedName->empty() ? *savedName : deviceName;
    device.ipAddress = "127.0.0.1";
    // This is the phone's own API port, not the local end of the forward; activateUSBTunnel gives
    // that one to the bridge separately.
    device.port = UsbBridgeManager::defaultPhoneApiPort;
    device.batteryPct = 100;
    device.isCharging = true;
    device.connectionType = ConnectionType::usb;
    device.lastSeen = now;
    device.authToken = token;
    device.carrierName = "";
    device.signalLevel = -1;
    return device;
}

void UsbAutoSwitch::usbDeviceDidConnect(const std::string& deviceName) {
    // Must come before the attempt, whose result is ignored while the host says no cable is
    // connected.
    host_.setUSBConnected(true);
    host_.setStatusMessage("Wykryto " + deviceName + " przez USB-C!");
    attemptUSBTunnel(deviceName, 0);
}

// Starts again from attempt 0, so the full number of retries is available, and replaces an attempt
// still in progress.
void UsbAutoSwitch::retryUSBTunnelManually() {
    const auto active = host_.activeDevice();
    attemptUSBTunnel(active ? active->name : "telefon", 0);
}

void UsbAutoSwitch::cancelAttempt() {
    // The flag is shared with callbacks already queued, so storing false reaches them; the reset
    // alone would only drop this object's copy.
    if (usbRetryTask_) usbRetryTask_->store(false);
    usbRetryTask_.reset();
}

void UsbAutoSwitch::attemptUSBTunnel(const std::string& deviceName, int attempt) {
    cancelAttempt();
    auto token = std::make_shared<std::atomic<bool>>(true);
    usbRetryTask_ = token;
    const auto active = host_.activeDevice();
    const std::int64_t remotePort = active ? active->port : UsbBridgeManager::defaultPhoneApiPort;
    std::weak_ptr<UsbAutoSwitch> weak = weak_from_this();
    // Copied so the background work needs nothing from this object, which may be destroyed while
    // setup blocks.
    auto setup = operations_.setupForward;
    platform::runInBackground<UsbTunnelStatus>([setup, remotePort] { return setup(remotePort); },
                                               [weak, token, deviceName, attempt](UsbTunnelStatus status) {
                                                   const auto self = weak.lock();
                                                   // The setup itself can't be interrupted, so a
                                                   // cancelled attempt still finishes and its status is
                                                   // discarded here.
                                                   if (!self || !token->load()) return;
                                                   if (!self->host_.isUSBConnected()) return;
                                                   self->act(status, deviceName, attempt, token);
                                               });
}

// The attempt number is shared by both kinds of retry. A phone that reports noDevice for attempts
// 0 to 3 and then unauthorized from attempt 4 has retries left only up to attempt 8, not nine new
// ones.
void UsbAutoSwitch::act(const UsbTunnelStatus& status, const std::string& deviceName, int attempt,
                        const Token& token) {
    switch (status.kind) {
        case UsbTunnelStatus::Kind::ready:
            host_.setUsbSetupHint(std::nullopt);
            activateUSBTunnel(status.localPort, deviceName);
            break;
        case UsbTunnelStatus::Kind::unauthorized:
            host_.setUsbSetupHint("Dotknij „Zezwól” w oknie debugowania USB na ekranie telefonu.");
            host_.setStatusMessage("Oczekiwanie na akceptację USB na telefonie...");
            // Attempt 7 still schedules attempt 8, which schedules nothing. With the default
            // timing that makes eight waits of 2.5 s, 20 s plus the setup runs, and the hint stays
            // on show afterwards.
            if (attempt <= lastUnauthorizedRetryAttempt)
                retryLater(timing_.unauthorizedRetry, deviceName, attempt + 1, token);
            break;
        // Unlike the two waiting states, a failure is not retried; a manual retry or a new cable
        // report starts over.
        case UsbTunnelStatus::Kind::failed:
            host_.setUsbSetupHint("Błąd tunelu USB: " + status.message);
            break;
        case UsbTunnelStatus::Kind::noDevice:
            // Attempts 0 to 4 schedule another one, and attempt 5 shows the hint instead: five
            // waits of 1.5 s with the default timing.
            if (attempt <= lastNoDeviceRetryAttempt) {
                host_.setStatusMessage("Wykryto USB-C — inicjalizacja ADB...");
                retryLater(timing_.noDeviceRetry, deviceName, attempt + 1, token);
            } else {
                host_.setUsbSetupHint(
                    "Włącz Debugowanie USB w aplikacji Daverost na telefonie (jednorazowo), aby używać kabla "
                    "USB-C.");
                host_.setStatusMessage("Podłączono USB-C (wymagane Debugowanie USB w telefonie)");
            }
            break;
        case UsbTunnelStatus::Kind::adbMissing:
            host_.setUsbSetupHint("Brak narzędzia adb na tym komputerze (Android SDK platform-tools).");
            break;
    }
}

void UsbAutoSwitch::retryLater(std::chrono::milliseconds delay, const std::string& deviceName, int attempt,
                               const Token& token) {
    std::weak_ptr<UsbAutoSwitch> weak = weak_from_this();
    // The wait ends on the timer queue, where only the atomic flag may be read; the host belongs
    // to the main thread.
    retryTimers().asyncAfter(delay, [weak, token, deviceName, attempt] {
        if (!token->load()) return;
        platform::postToMain([weak, token, deviceName, attempt] {
            const auto self = weak.lock();
            // Checked again because the attempt can be cancelled between the post and its run on
            // the main thread.
            if (!self || !token->load() || !self->host_.isUSBConnected()) return;
            self->attemptUSBTunnel(deviceName, attempt);
        });
    });
}

void UsbAutoSwitch::activateUSBTunnel(std::int64_t localPort, const std::string& deviceName) {
    host_.pointBridgeAt("127.0.0.1", localPort);
    host_.setUSBTunnelActive(true);
    host_.setStatusMessage("Połączono kablem USB-C (" + deviceName + ")");
    // An active phone keeps its record, so its own address is still there to return to when the
    // cable is pulled.
    if (const auto active = host_.activeDevice()) {
        host_.mountThroughCable(*active);
        return;
    }
    const auto token = host_.savedAuthToken();
    if (!token || token->empty()) return;  // the tunnel is up, but no phone is active yet
    // The active phone and the receiver's token are both in place before the automatic mount is
    // requested.
    host_.setActiveDevice(
        cableDevice(deviceName, host_.savedPhoneName(), *token, std::chrono::system_clock::now()));
    host_.setReceiverToken(*token);
    host_.mountAutomaticallyIfWanted();
}

void UsbAutoSwitch::usbDeviceDidDisconnect() {
    // The connected check alone wouldn't stop an old retry if the cable were plugged in again
    // during its wait; the cancelled flag does.
    cancelAttempt();
    host_.setUSBConnected(false);
    host_.setUsbSetupHint(std::nullopt);
    // Without an active tunnel the bridge was not moved to the cable, so there is nothing to point
    // back or remove.
    if (!host_.isUSBTunnelActive()) return;
    host_.setUSBTunnelActive(false);
    if (const auto active = host_.activeDevice()) {
        host_.pointBridgeAt(active->ipAddress, active->port);
        host_.setStatusMessage("Odłączono USB-C — powrócono na Wi-Fi (" + active->name + ")");
    }
    // Removal blocks, so it runs on the work pool, with a copy of the operation that stays valid
    // if this object goes away first.
    auto remove = operations_.removeForward;
    platform::WorkPool::global().async([remove] { remove(); });
}

}  // namespace daverost
