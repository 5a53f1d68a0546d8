/*
 * Forwards cable events to one UsbAutoSwitch, created on first use and kept as long as the
 * controller. The host and the delegate are held by reference, so both must outlive it.
 */
#include "app/UsbController.h"

#include "usb/USBDetector.h"

namespace daverost {

UsbController::UsbController(UsbAutoSwitch::Host& host, USBDetectorDelegate& delegate,
                             Dependencies dependencies)
    : host_(host), delegate_(delegate), dependencies_(dependencies) {}

UsbAutoSwitch& UsbController::autoSwitch() {
    if (!switch_) switch_ = UsbAutoSwitch::create(host_);
    return *switch_;
}

void UsbController::startMonitoring() {
    autoSwitch();
    USBDetector& detector = dependencies_.detector ? *dependencies_.detector : USBDetector::shared();
    // The delegate is set before monitoring starts, so the first report already has a receiver.
    detector.delegate = &delegate_;
    detector.startMonitoring();
}

void UsbController::deviceDidConnect(const std::string& deviceName) {
    autoSwitch().usbDeviceDidConnect(deviceName);
}

void UsbController::deviceDidDisconnect() {
    autoSwitch().usbDeviceDidDisconnect();
}

void UsbController::retryUSBTunnelManually() {
    autoSwitch().retryUSBTunnelManually();
}

}  // namespace daverost
