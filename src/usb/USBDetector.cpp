#include "usb/USBDetector.h"

#include "platform/MainQueue.h"
#include "platform/WorkQueue.h"

namespace daverost {

namespace {

// Timer ticks and scans of every detector run here, one at a time, off the main thread. Never
// destroyed, so a detector released during a scan doesn't join its own thread.
platform::WorkQueue& scanQueue() {
    static auto* queue = new platform::WorkQueue("usb-detector");
    return *queue;
}

}  // namespace

const std::set<std::int64_t> USBDetector::androidVendorIds = {
    0x04E8, 0x18D1, 0x2717, 0x22D9, 0x12D1, 0x2A70, 0x0BB4, 0x22B8, 0x1004, 0x0FCE, 0x0B05, 0x19D2, 0x2916};

USBDetector& USBDetector::shared() {
    static auto* instance = new std::shared_ptr<USBDetector>(std::make_shared<USBDetector>());
    return **instance;
}

USBDetector::USBDetector(std::shared_ptr<platform::UsbRegistry> registry, std::chrono::milliseconds interval)
    : registry_(std::move(registry)), interval_(interval) {}

USBDetector::~USBDetector() {
    if (timer_) timer_->store(false);
}

void USBDetector::startMonitoring() {
    checkConnectedDevices();
    if (timer_) timer_->store(false);
    timer_ = std::make_shared<std::atomic<bool>>(true);
    scheduleTick(timer_);
}

void USBDetector::stopMonitoring() {
    if (timer_) timer_->store(false);
    timer_.reset();
}

void USBDetector::scheduleTick(std::shared_ptr<std::atomic<bool>> running) {
    std::weak_ptr<USBDetector> weak = weak_from_this();
    scanQueue().asyncAfter(interval_, [weak, running] {
        if (!running->load()) return;
        const auto self = weak.lock();
        if (!self) return;
        self->checkConnectedDevices();
        self->scheduleTick(running);
    });
}

void USBDetector::checkConnectedDevices() {
    std::weak_ptr<USBDetector> weak = weak_from_this();
    auto registry = registry_;
    auto work = [weak, registry] {
        if (weak.expired()) return;
        const auto outcome = scan(*registry);
        if (!outcome) return;  // the list couldn't be read: the next scan tries again
        platform::postToMain([weak, outcome = *outcome] {
            if (const auto self = weak.lock()) self->report(outcome);
        });
    };
    if (scanQueue().isCurrent())
        work();
    else
        scanQueue().async(work);
}

std::optional<USBDetector::ScanOutcome> USBDetector::scan(platform::UsbRegistry& registry) {
    const auto devices = registry.attachedDevices();
    if (!devices) return std::nullopt;
    ScanOutcome outcome;
    for (const auto& device : *devices) {
        if (!device.vendorId || !androidVendorIds.count(*device.vendorId)) continue;
        // With several phones the last one visited is reported, under the last product string seen.
        if (device.productName) outcome.name = *device.productName;
        outcome.found = true;
        outcome.vendorId = *device.vendorId;
        outcome.productId = device.productId.value_or(0);
    }
    return outcome;
}

void USBDetector::report(const ScanOutcome& outcome) {
    if (outcome.found && !isConnected_) {
        isConnected_ = true;
        if (delegate) delegate->usbDeviceDidConnect(outcome.vendorId, outcome.productId, outcome.name);
    } else if (!outcome.found && isConnected_) {
        isConnected_ = false;
        if (delegate) delegate->usbDeviceDidDisconnect();
    }
}

}  // namespace daverost
