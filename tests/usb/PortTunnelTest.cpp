/*
 * Checks how UsbBridgeManager sets up and takes down its adb port tunnels, mostly by comparing the
 * complete, ordered log of a fake adb. Setup lists the devices, picks a cable phone, makes sure
 * adbd listens on 5555 and then runs the steps of forwardPlan(); the returned status follows the
 * first of those steps. Removal and wireless shutdown are checked the same way, including when adb
 * fails. Every test and every table row has its own fake and manager, so each log starts empty.
 */
#include <gtest/gtest.h>

#include "FakeAdb.h"
#include "support/TemporaryHome.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {
namespace {

using testing::Args;
using testing::FakeAdb;

// The calls expected once the phone's adbd is on 5555, in the order they must run. Only the serial
// and the target of the first forward vary: for "50123" the plan opens with tcp:48153 to
// tcp:50123.
std::vector<Args> forwardPlan(const std::string& serial, const std::string& remotePort) {
    return {{"-s", serial, "forward", "tcp:48153", "tcp:" + remotePort},
            {"-s", serial, "forward", "tcp:48156", "tcp:49155"},
            {"-s", serial, "reverse", "tcp:48154", "tcp:48154"},
            {"-s", serial, "shell", testing::expectedGrantLine}};
}

// Takes the first list by value and appends to that copy, so an expected log can be written as an
// opening part plus forwardPlan().
std::vector<Args> operator+(std::vector<Args> a, const std::vector<Args>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One run of setupForward(). A null forward adds no rule for that step; calls is the entire log,
// so an extra adb call fails the row just as a missing one does.
struct TunnelCase {
    const char* name;
    nlohmann::json devices;  // the answer to "devices"
    std::string tcpPort;     // getprop service.adb.tcp.port
    nlohmann::json forward;  // the answer to the API forward
    std::int64_t remotePort;
    UsbTunnelStatus expected;
    std::vector<Args> calls;
};

TEST(PortTunnelTest, SetupForwardOutcomesAndArgumentLists) {
    const std::string header = "List of devices attached\n";
    // The answer decides whether adbd must be switched. "5555\n" and "5555" both count as already
    // switched; an empty answer leads to tcpip 5555 and then wait-for-device, because adbd
    // restarts and the phone is gone for a moment.
    const Args getprop = {"-s", "CABLE1", "shell", "getprop", "service.adb.tcp.port"};
    // Rows that find no usable phone stop after the listing. A serial with an address and port is
    // passed over even in state "device", and of two unauthorised phones the last one, BBB, is
    // reported. With two cable phones the first is used. A failed first forward sets the status
    // but does not stop the remaining three steps.
    const std::vector<TunnelCase> cases = {
        {"devices fails silently",
         {{"output", ""}, {"exit", 1}},
         "",
         {},
         49152,
         UsbTunnelStatus::failed("Błąd adb devices"),
         {{"devices"}}},
        {"devices fails with text",
         {{"output", "cannot connect to daemon"}, {"exit", 1}},
         "",
         {},
         49152,
         UsbTunnelStatus::failed("cannot connect to daemon"),
         {{"devices"}}},
        {"Wi-Fi device never carries the tunnel",
         {{"output", header + "10.0.0.2:5555\tdevice\n"}},
         "",
         {},
         49152,
         UsbTunnelStatus::noDevice(),
         {{"devices"}}},
        {"only unauthorized",
         {{"output", header + "AAA\tunauthorized\nBBB\tunauthorized\n"}},
         "",
         {},
         49152,
         UsbTunnelStatus::unauthorized("BBB"),
         {{"devices"}}},
        {"offline is skipped",
         {{"output", header + "AAA\toffline\n"}},
         "",
         {},
         49152,
         UsbTunnelStatus::noDevice(),
         {{"devices"}}},
        {"first cable phone, already on 5555",
         {{"output", "* daemon started successfully\n" + header + "CABLE1\tdevice\nCABLE2\tdevice\n"}},
         "5555\n",
         {{"output", ""}},
         50123,
         UsbTunnelStatus::ready("CABLE1", 48153),
         std::vector<Args>{{"devices"}, getprop} + forwardPlan("CABLE1", "50123")},
        {"switches adbd to 5555 first",
         {{"output", header + "CABLE1\tdevice\n"}},
         "",
         {{"output", ""}},
         49152,
         UsbTunnelStatus::ready("CABLE1", 48153),
         std::vector<Args>{
             {"devices"}, getprop, {"-s", "CABLE1", "tcpip", "5555"}, {"-s", "CABLE1", "wait-for-device"}} +
             forwardPlan("CABLE1", "49152")},
        {"forward fails with empty output: the rest still runs",
         {{"output", header + "CABLE1 device\n"}},
         "5555",
         {{"output", ""}, {"exit", 1}},
         49152,
         UsbTunnelStatus::failed(""),
         std::vector<Args>{{"devices"}, getprop} + forwardPlan("CABLE1", "49152")},
        {"forward fails with text",
         {{"output", header + "CABLE1 device\n"}},
         "5555",
         {{"stderr", "error: cannot bind listener: Address already in use\n"}, {"exit", 1}},
         49152,
         UsbTunnelStatus::failed("error: cannot bind listener: Address already in use"),
         std::vector<Args>{{"devices"}, getprop} + forwardPlan("CABLE1", "49152")},
    };
    for (const auto& c : cases) {
        testing::TemporaryHome home;
        FakeAdb adb;
        nlohmann::json rules = nlohmann::json::array();
        rules.push_back(c.devices);
        // The rule was copied into the array, so the matching arguments are added to the copy and
        // the const case stays as it is.
        rules.back()["args"] = {"devices"};
        rules.push_back({{"args", getprop}, {"output", c.tcpPort}});
        if (!c.forward.is_null()) {
            rules.push_back(c.forward);
            // The star leaves the remote port open, so the rule answers for 50123 as well as
            // 49152. The other forward, on tcp:48156, does not match it.
            rules.back()["args"] = {"-s", "CABLE1", "forward", "tcp:48153", "*"};
        }
        adb.setScenario({{"rules", rules}});
        UsbBridgeManager manager(adb.configuration());
        EXPECT_EQ(manager.setupForward(c.remotePort), c.expected) << c.name;
        EXPECT_EQ(adb.calls(), c.calls) << c.name;
    }
}

TEST(PortTunnelTest, WithoutAdbNothingRuns) {
    testing::TemporaryHome home;
    FakeAdb adb;
    auto configuration = adb.configuration();
    // No adb exists under this path. Setup says so in its status, while the two calls that return
    // nothing must simply come back without running anything.
    configuration.executableDirectory = home / "elsewhere" / "bin";
    UsbBridgeManager manager(configuration);
    EXPECT_EQ(manager.setupForward(49152), UsbTunnelStatus::adbMissing());
    manager.removeForward();
    manager.shutdownWirelessAdb();
    EXPECT_TRUE(adb.calls().empty());
}

TEST(PortTunnelTest, RemoveForwardTakesDownThePortPlan) {
    testing::TemporaryHome home;
    FakeAdb adb;
    // The default answers every call that has no rule, so all removals fail here. The three
    // expected calls show that one failure does not keep the next from being tried.
    adb.setScenario({{"default", {{"exit", 1}, {"output", "error: listener 'tcp:48153' not found"}}}});
    UsbBridgeManager manager(adb.configuration());
    manager.removeForward();
    EXPECT_EQ(adb.calls(), (std::vector<Args>{{"forward", "--remove", "tcp:48153"},
                                              {"forward", "--remove", "tcp:48156"},
                                              {"reverse", "--remove", "tcp:48154"}}));
}

TEST(PortTunnelTest, ShutdownReturnsWirelessPhonesToUsbAndDisconnectsLast) {
    testing::TemporaryHome home;
    FakeAdb adb;
    // Four devices, four outcomes. The wireless phone is sent back to usb although its port
    // property is empty, CABLE5 because it reports 5555; CABLE0 reports "0" and is left alone, and
    // the offline GONE is not even asked. The disconnect has to come last, since the wireless
    // phone could not receive its usb command after it.
    adb.setScenario(
        {{"rules",
          {{{"args", {"devices"}},
            {"output",
             "List of devices attached\n10.0.0.5:5555\tdevice\nCABLE5\tdevice\nCABLE0\tdevice\n"
             "GONE\toffline\n"}},
           {{"args", {"-s", "10.0.0.5:5555", "shell", "getprop", "service.adb.tcp.port"}}, {"output", ""}},
           {{"args", {"-s", "CABLE5", "shell", "getprop", "service.adb.tcp.port"}}, {"output", "5555\n"}},
           {{"args", {"-s", "CABLE0", "shell", "getprop", "service.adb.tcp.port"}}, {"output", "0"}}}}});
    UsbBridgeManager manager(adb.configuration());
    manager.shutdownWirelessAdb();
    EXPECT_EQ(adb.calls(),
              (std::vector<Args>{{"devices"},
                                 {"-s", "10.0.0.5:5555", "shell", "getprop", "service.adb.tcp.port"},
                                 {"-s", "10.0.0.5:5555", "usb"},
                                 {"-s", "CABLE5", "shell", "getprop", "service.adb.tcp.port"},
                                 {"-s", "CABLE5", "usb"},
                                 {"-s", "CABLE0", "shell", "getprop", "service.adb.tcp.port"},
                                 {"disconnect"}}));
}

TEST(PortTunnelTest, ShutdownWithFailingDevicesStillDisconnects) {
    testing::TemporaryHome home;
    FakeAdb adb;
    // With no listing there are no phones to send back to usb, but the disconnect is still due.
    adb.setScenario({{"rules", {{{"args", {"devices"}}, {"exit", 1}, {"stderr", "daemon not running"}}}}});
    UsbBridgeManager manager(adb.configuration());
    manager.shutdownWirelessAdb();
    EXPECT_EQ(adb.calls(), (std::vector<Args>{{"devices"}, {"disconnect"}}));
}

}  // namespace
}  // namespace daverost
