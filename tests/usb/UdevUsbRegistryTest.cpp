/*
 * Reads USB devices through the system registry while umockdev supplies the device tree, so no
 * hardware is involved. Tests add fake devices to the test bed, call attachedDevices and compare a
 * sorted text form of the result. The registry is requested afresh for each reading.
 */
#include <gtest/gtest.h>
#include <umockdev.h>

#include <algorithm>

#include "platform/UsbRegistry.h"

namespace daverost {
namespace {

// Runs under umockdev's preload (umockdev-wrapper): libudev then reads the test bed's sysfs.
class UdevUsbRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { testbed = umockdev_testbed_new(); }
    // umockdev_testbed_new hands over a reference, which is released here.
    void TearDown() override { g_object_unref(testbed); }

    // Attributes alternate name and value, and both arrays must end in a null pointer because
    // umockdev finds their length that way. The result is the sysfs path needed to remove the
    // device, or empty if none came back.
    std::string add(const char* name, const std::vector<const char*>& attributes,
                    const char* devtype = "usb_device") {
        std::vector<const char*> args;
        for (const auto* a : attributes) args.push_back(a);
        args.push_back(nullptr);
        const std::vector<const char*> properties = {"DEVTYPE", devtype, nullptr};
        gchar* path =
            umockdev_testbed_add_devicev(testbed, "usb", name, nullptr, const_cast<gchar**>(args.data()),
                                         const_cast<gchar**>(properties.data()));
        std::string result = path ? path : "";
        g_free(path);
        return result;
    }

    UMockdevTestbed* testbed = nullptr;
};

// Sorted so that the order of enumeration doesn't matter. A missing field becomes a dash.
std::vector<std::string> describe(const std::vector<platform::UsbRegistry::Device>& devices) {
    std::vector<std::string> result;
    for (const auto& d : devices) {
        result.push_back((d.vendorId ? std::to_string(*d.vendorId) : "-") + " " +
                         (d.productId ? std::to_string(*d.productId) : "-") + " " +
                         d.productName.value_or("-"));
    }
    std::sort(result.begin(), result.end());
    return result;
}

TEST_F(UdevUsbRegistryTest, ListsUsbDevicesWithIdsAndProductString) {
    add("1-1", {"idVendor", "18d1", "idProduct", "4ee7", "product", "Pixel 7"});
    add("1-2", {"idVendor", "046d", "idProduct", "c31c"});
    // zz isn't hexadecimal, so the vendor id stays unset, yet the device is still listed with its
    // product string.
    add("1-3", {"idVendor", "zz", "product", "Odd"});
    add("1-1:1.0", {"bInterfaceClass", "ff"}, "usb_interface");  // interfaces are no devices
    const auto devices = platform::UsbRegistry::system()->attachedDevices();
    ASSERT_TRUE(devices);
    EXPECT_EQ(describe(*devices),
              (std::vector<std::string>{"- - Odd", "1133 49948 -", "6353 20199 Pixel 7"}));
}

TEST_F(UdevUsbRegistryTest, UnplugIsSeenByTheNextReading) {
    const auto path = add("2-1", {"idVendor", "04e8", "idProduct", "6860", "product", "SAMSUNG_Android"});
    EXPECT_EQ(describe(*platform::UsbRegistry::system()->attachedDevices()),
              std::vector<std::string>{"1256 26720 SAMSUNG_Android"});
    umockdev_testbed_remove_device(testbed, path.c_str());
    EXPECT_TRUE(platform::UsbRegistry::system()->attachedDevices()->empty());
}

}  // namespace
}  // namespace daverost
