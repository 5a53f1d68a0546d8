/*
 * Sets up and removes the adb port tunnels between the computer and a phone on the cable, and
 * switches wireless adb on and off along the way. setupForward picks the phone, makes sure adbd
 * listens on the network, then creates two forwards and one reverse and reports a status.
 * removeForward drops the same three mappings, and shutdownWirelessAdb returns phones to USB mode.
 */
#include "platform/Log.h"
#include "usb/AdbOutput.h"
#include "usb/CompanionGrantLine.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {
std::string tcp(std::int64_t port) {
    return "tcp:" + std::to_string(port);
}
}  // namespace

UsbTunnelStatus UsbBridgeManager::setupForward(std::int64_t remotePort) {
    const auto adbPath = findAdbPath();
    if (!adbPath) return UsbTunnelStatus::adbMissing();
    const auto& adb = *adbPath;

    const auto devices = runAdb(adb, {"devices"});
    if (devices.exitCode != 0)
        return UsbTunnelStatus::failed(devices.output.empty() ? "Błąd adb devices" : devices.output);

    // A phone reached over Wi-Fi never carries the tunnel; the first one on the cable does.
    std::optional<std::string> chosen, unauthorized;
    for (const auto& entry : adb::parseDevices(devices.output)) {
        if (adb::isWifiSerial(entry.serial)) continue;
        if (entry.state == "device") {
            chosen = entry.serial;
            break;
        }
        // Remembered but not final: if a ready phone follows in the list, that one is chosen. The
        // unauthorized status is returned only when no ready phone is found.
        if (entry.state == "unauthorized") unauthorized = entry.serial;
    }
    if (!chosen)
        return unauthorized ? UsbTunnelStatus::unauthorized(*unauthorized) : UsbTunnelStatus::noDevice();
    const auto& serial = *chosen;

    // adbd also listens on 5555 from now on, so the phone stays reachable over Wi-Fi.
    const auto tcpPort = runAdb(adb, {"-s", serial, "shell", "getprop", "service.adb.tcp.port"});
    // The tcpip command restarts adbd and drops the connection, so it is skipped when the port is
    // already set. After a restart, wait-for-device keeps the forwards below from running before
    // the phone is back. The output is trimmed because getprop ends it with a newline.
    if (adb::trimmed(tcpPort.output) != std::to_string(wirelessAdbPort)) {
        runAdb(adb, {"-s", serial, "tcpip", std::to_string(wirelessAdbPort)});
        runAdb(adb, {"-s", serial, "wait-for-device"});
    }

    // Forward leads from a port on the computer to one on the phone, reverse the other way round.
    // A remotePort of 8080 becomes tcp:8080.
    const auto forward = runAdb(adb, {"-s", serial, "forward", tcp(tunnelLocalPort), tcp(remotePort)});
    runAdb(adb, {"-s", serial, "forward", tcp(screenTunnelLocalPort), tcp(phoneScreenPort)});
    runAdb(adb, {"-s", serial, "reverse", tcp(receiverPort), tcp(receiverPort)});
    runAdb(adb, {"-s", serial, "shell", companionGrantLine});

    // Only the first forward decides the status. It is checked last, so the other commands are
    // issued even when it failed.
    if (forward.exitCode != 0) return UsbTunnelStatus::failed(forward.output);
    platform::logf("UsbBridgeManager", "Tunel ADB aktywny: 127.0.0.1:%lld -> %s:%lld (+ reverse 48154)",
                   static_cast<long long>(tunnelLocalPort), serial.c_str(),
                   static_cast<long long>(remotePort));
    return UsbTunnelStatus::ready(serial, tunnelLocalPort);
}

void UsbBridgeManager::removeForward() {
    const auto adbPath = findAdbPath();
    if (!adbPath) return;
    runAdb(*adbPath, {"forward", "--remove", tcp(tunnelLocalPort)});
    runAdb(*adbPath, {"forward", "--remove", tcp(screenTunnelLocalPort)});
    runAdb(*adbPath, {"reverse", "--remove", tcp(receiverPort)});
}

void UsbBridgeManager::shutdownWirelessAdb() {
    const auto adbPath = findAdbPath();
    if (!adbPath) return;
    const auto devices = runAdb(*adbPath, {"devices"});
    for (const auto& entry : adb::parseDevices(devices.output)) {
        if (entry.state != "device") continue;
        const auto& serial = entry.serial;
        const auto tcpPort = runAdb(*adbPath, {"-s", serial, "shell", "getprop", "service.adb.tcp.port"});
        // A colon in the serial marks a phone connected by host and port. One on the cable is
        // switched back too if its adbd still listens on 5555.
        if (serial.find(':') != std::string::npos || adb::trimmed(tcpPort.output) == "5555")
            runAdb(*adbPath, {"-s", serial, "usb"});
    }
    // Comes last, because the usb command to a wireless phone has to travel over the connection
    // that this closes.
    runAdb(*adbPath, {"disconnect"});
}

}  // namespace daverost
