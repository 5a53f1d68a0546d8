/*
 * Picks the phone that adb commands go to: one adb already lists as ready, or else one reached
 * over Wi-Fi with "adb connect". The result holds either a serial or a Polish text that tells the
 * user what to do. The first time a serial is resolved, its preparation is queued on the work pool
 * and the caller doesn't wait for it. The set of serials seen so far is guarded by cacheLock_.
 */
#include <thread>

#include "platform/Defaults.h"
#include "platform/WorkQueue.h"
#include "usb/AdbOutput.h"
#include "usb/CompanionGrantLine.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {

const char* const acceptDebuggingText = "Zaakceptuj okno „Zezwól na debugowanie USB” na ekranie telefonu.";
const char* const joinNetworkText =
    "Najpierw połącz telefon z tym komputerem w tej samej sieci Wi-Fi lub zostaw podłączony kabel USB-C.";
const char* const wifiFailureText =
    "Nie udało się połączyć z telefonem po Wi-Fi.\n"
    "Upewnij się, że w telefonie włączone jest „Debugowanie USB” (Opcje programisty), podłącz kabel USB-C i "
    "poczekaj aż pojawi się „Połączono kablem USB-C”.";

// An address adb can be pointed at: not empty, not the loopback the cable uses, and not
// something adb would read as one of its options.
bool isUsableAddress(const std::string& address) {
    return !address.empty() && address != "127.0.0.1" && address.front() != '-';
}

}  // namespace

UsbBridgeManager::TargetSerial UsbBridgeManager::resolveTargetSerial(
    const std::string& adbPath, const std::optional<std::string>& deviceIp) {
    const auto devices = runAdb(adbPath, {"devices"});
    // When several phones of one kind are ready, the last one listed wins.
    std::optional<std::string> usbCandidate, wifiCandidate;
    bool sawUnauthorized = false;
    for (const auto& entry : adb::parseDevices(devices.output)) {
        if (entry.state == "device") {
            (adb::isWifiSerial(entry.serial) ? wifiCandidate : usbCandidate) = entry.serial;
        } else if (entry.state == "unauthorized") {
            sawUnauthorized = true;
        }
    }

    // A cable connection is preferred; a listed Wi-Fi phone is used only without one.
    std::optional<std::string> target = usbCandidate ? usbCandidate : wifiCandidate;
    if (!target) {
        std::optional<std::string> address;
        if (deviceIp && !deviceIp->empty() && *deviceIp != "127.0.0.1")
            address = deviceIp;
        else
            address = platform::Defaults::standard().string("daverost_last_phone_ip");
        if (!address)
            return {std::nullopt, std::string(sawUnauthorized ? acceptDebuggingText : joinNetworkText)};

        std::string lastError;
        // The remembered address is checked here too. An unusable one skips both attempts, leaves
        // lastError empty and ends in the plain Wi-Fi failure text.
        if (isUsableAddress(*address)) {
            const std::string endpoint = *address + ":" + std::to_string(wirelessAdbPort);
            for (int attempt = 0; attempt < 2 && !target; ++attempt) {
                const auto connected = runAdb(adbPath, {"connect", endpoint});
                if (connected.output.find("connected") != std::string::npos) {
                    target = endpoint;
                    break;
                }
                lastError = adb::trimmed(connected.output);
                if (attempt == 0) {
                    // The adb server may hold stale network state; once it is killed, the next adb
                    // command starts a fresh one. Only the first failure leads to this, so there
                    // is one retry and no wait after the second.
                    if (adb::lowercased(connected.output).find("no route to host") != std::string::npos)
                        runAdb(adbPath, {"kill-server"});
                    std::this_thread::sleep_for(configuration_.connectRetryDelay);
                }
            }
        }
        if (!target) {
            // A phone still waiting for its debugging prompt outranks the Wi-Fi error.
            if (sawUnauthorized) return {std::nullopt, std::string(acceptDebuggingText)};
            std::string text = wifiFailureText;
            if (!lastError.empty()) text += "\n(" + *address + ":5555 — " + lastError + ")";
            return {std::nullopt, text};
        }
    }

    bool isNew = false;
    {
        // insert() reports true for one caller per serial, so simultaneous calls queue one
        // preparation. The lock is released before any further work.
        std::lock_guard guard(cacheLock_);
        isNew = configuredPermissionsSerials.insert(*target).second;
    }
    if (isNew) startPhonePreparation(adbPath, *target);
    return {target, std::nullopt};
}

void UsbBridgeManager::startPhonePreparation(const std::string& adbPath, const std::string& serial) {
    // The queued job doesn't keep the manager alive; once it has locked the pointer, the manager
    // lives until both commands end.
    std::weak_ptr<UsbBridgeManager> weak = weak_from_this();
    platform::WorkPool::global().async([weak, adbPath, serial] {
        const auto self = weak.lock();
        if (!self) return;
        // Connections to port 48154 on the phone are carried to the same port on this computer.
        self->runAdb(adbPath, {"-s", serial, "reverse", "tcp:48154", "tcp:48154"});
        self->runAdb(adbPath, {"-s", serial, "shell",
                               "wm set-multi-window-config --supportsNonResizable 1 "
                               "--respectsActivityMinWidthHeight -1 2>/dev/null; " +
                                   companionGrantLine});
    });
}

}  // namespace daverost
