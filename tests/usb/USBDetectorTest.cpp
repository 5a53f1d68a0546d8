/*
 * Feeds lists of attached USB devices to USBDetector and checks which connect and disconnect
 * events reach its delegate. Two tests drive it by hand: the static scan turns a registry reading
 * into an outcome, and report compares that with the detector's state and calls the delegate on a
 * change. The last test lets startMonitoring do the same on a timer, with events arriving when the
 * manual main queue is pumped.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "platform/MainQueue.h"
#include "usb/USBDetector.h"

namespace daverost {
namespace {

using Device = platform::UsbRegistry::Device;

// Locked because monitoring reads the list while the test thread changes it or asks for the count.
class FakeRegistry : public platform::UsbRegistry {
  public:
    std::optional<std::vector<Device>> attachedDevices() override {
        std::lock_guard guard(lock);
        ++reads;
        return devices;
    }
    void set(std::optional<std::vector<Device>> now) {
        std::lock_guard guard(lock);
        devices = std::move(now);
    }
    int readCount() {
        std::lock_guard guard(lock);
        return reads;
    }

  private:
    std::mutex lock;
    // An empty list means nothing is attached; std::nullopt means the reading failed. The fake
    // starts with the former.
    std::optional<std::vector<Device>> devices = std::vector<Device>{};
    int reads = 0;
};

// Ids are written in decimal, so 0x18D1 and 0x4EE7 appear as 6353 and 20199 in the expected
// events.
class RecordingDelegate : public USBDetectorDelegate {
  public:
    void usbDeviceDidConnect(std::int64_t vendorId, std::int64_t productId,
                             const std::string& name) override {
        events.push_back("connect " + std::to_string(vendorId) + " " + std::to_string(productId) + " " +
                         name);
    }
    void usbDeviceDidDisconnect() override { events.push_back("disconnect"); }
    std::vector<std::string> events;
};

const Device keyboard{0x046D, 0xC31C, "USB Keyboard"};
const Device stick{0x0781, 0x5567, "Cruzer Blade"};
const Device pixel{0x18D1, 0x4EE7, "Pixel 7"};
const Device galaxy{0x04E8, 0x6860, "SAMSUNG_Android"};
const Device unnamedPhone{0x2717, 0xFF48, std::nullopt};
const Device phoneWithoutProductId{0x12D1, std::nullopt, "HUAWEI"};
const Device vendorless{std::nullopt, 0x1234, "Hub"};

struct EdgeCase {
    const char* name;
    std::vector<std::optional<std::vector<Device>>> scans;  // nothing: the list couldn't be read
    std::vector<std::string> events;
};

// The events mark the change between no phone and some phone, not each device. When one scan sees
// several phones, the ids come from the last, while a missing product string leaves the earlier
// name: pixel then unnamedPhone gives 10007 65352 with Pixel 7.
TEST(USBDetectorTest, EdgesFromSuccessiveScans) {
    auto List = [](std::vector<Device> devices) {
        return std::optional<std::vector<Device>>(std::move(devices));
    };
    const std::vector<EdgeCase> cases = {
        {"other makers never report", {List({keyboard, stick, vendorless}), List({keyboard}), List({})}, {}},
        {"plug and unplug",
         {List({keyboard}), List({keyboard, pixel}), List({pixel}), List({keyboard})},
         {"connect 6353 20199 Pixel 7", "disconnect"}},
        {"second phone, then unplugging one of two, then the last",
         {List({pixel}), List({pixel, galaxy}), List({galaxy}), List({})},
         {"connect 6353 20199 Pixel 7", "disconnect"}},
        {"several at once: last one's ids", {List({pixel, galaxy})}, {"connect 1256 26720 SAMSUNG_Android"}},
        {"last product string seen stays", {List({pixel, unnamedPhone})}, {"connect 10007 65352 Pixel 7"}},
        {"no product string", {List({unnamedPhone})}, {"connect 10007 65352 Urządzenie Android"}},
        {"no product id", {List({phoneWithoutProductId})}, {"connect 4817 0 HUAWEI"}},
        {"unreadable list changes nothing",
         {List({pixel}), std::nullopt, List({pixel}), std::nullopt, List({})},
         {"connect 6353 20199 Pixel 7", "disconnect"}},
    };
    for (const auto& c : cases) {
        // A fresh detector per case, since the connected state would carry over.
        auto registry = std::make_shared<FakeRegistry>();
        USBDetector detector(registry);
        RecordingDelegate delegate;
        detector.delegate = &delegate;
        for (const auto& scan : c.scans) {
            registry->set(scan);
            // A failed reading yields no outcome, so report isn't called and the phone still
            // counts as connected.
            if (const auto outcome = USBDetector::scan(*registry)) detector.report(*outcome);
        }
        EXPECT_EQ(delegate.events, c.events) << c.name;
    }
}

TEST(USBDetectorTest, WithoutDelegateTheStateStillChanges) {
    auto registry = std::make_shared<FakeRegistry>();
    USBDetector detector(registry);
    registry->set(std::vector<Device>{pixel});
    detector.report(*USBDetector::scan(*registry));
    EXPECT_TRUE(detector.isConnected());
    RecordingDelegate delegate;
    detector.delegate = &delegate;
    // The detector is already connected, so a delegate that arrives late gets no connect event for
    // the phone.
    detector.report(*USBDetector::scan(*registry));  // no new edge
    registry->set(std::vector<Device>{});
    detector.delegate = nullptr;
    detector.report(*USBDetector::scan(*registry));
    EXPECT_FALSE(detector.isConnected());
    EXPECT_TRUE(delegate.events.empty());
}

TEST(USBDetectorTest, MonitoringScansAtOnceThenPeriodicallyUntilStopped) {
    auto queue = std::make_shared<platform::ManualMainQueue>();
    platform::MainQueue::install(queue);
    auto registry = std::make_shared<FakeRegistry>();
    registry->set(std::vector<Device>{galaxy});
    // A long interval: the phone present at start must be reported by the first scan alone.
    auto detector = std::make_shared<USBDetector>(registry, std::chrono::seconds(30));
    RecordingDelegate delegate;
    detector->delegate = &delegate;
    detector->startMonitoring();
    ASSERT_TRUE(queue->pumpUntil([&] { return !delegate.events.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(delegate.events, std::vector<std::string>{"connect 1256 26720 SAMSUNG_Android"});
    detector->stopMonitoring();

    auto fast = std::make_shared<USBDetector>(registry, std::chrono::milliseconds(20));
    RecordingDelegate fastDelegate;
    fast->delegate = &fastDelegate;
    fast->startMonitoring();
    ASSERT_TRUE(queue->pumpUntil([&] { return fastDelegate.events.size() == 1; }));
    registry->set(std::vector<Device>{keyboard});
    ASSERT_TRUE(queue->pumpUntil([&] { return fastDelegate.events.size() == 2; }));
    EXPECT_EQ(fastDelegate.events.back(), "disconnect");
    fast->stopMonitoring();
    // Deliver results posted before the stop, then take the count.
    queue->pump();
    const int reads = registry->readCount();
    // 150 ms would hold about seven scans at the 20 ms interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_LE(registry->readCount(), reads + 1);  // at most a scan already under way
    // Locals are destroyed in reverse order, which would end each delegate before the detector
    // that points to it; hence the explicit resets, then a last pump while the queue is still
    // installed.
    fast.reset();
    detector.reset();
    queue->pump();
    platform::MainQueue::install(nullptr);
}

}  // namespace
}  // namespace daverost
