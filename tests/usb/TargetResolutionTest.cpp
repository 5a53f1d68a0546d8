/*
 * Checks how the manager picks the adb serial to talk to, or which explanation it gives when there
 * is none. Each table row feeds a device list, addresses and scripted connect answers to a fake
 * adb, then compares the result and the calls made. A usable listed device is taken without
 * connecting; otherwise an address is tried over the network, at most twice. Once a serial is
 * found the phone is prepared by two further calls, which are separated from the search calls
 * because they may arrive after the answer.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeAdb.h"
#include "platform/Defaults.h"
#include "support/TemporaryHome.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {
namespace {

using testing::Args;
using testing::FakeAdb;

const std::string acceptText = "Zaakceptuj okno „Zezwól na debugowanie USB” na ekranie telefonu.";
const std::string joinText =
    "Najpierw połącz telefon z tym komputerem w tej samej sieci Wi-Fi lub zostaw podłączony kabel USB-C.";
const std::string wifiText =
    "Nie udało się połączyć z telefonem po Wi-Fi.\nUpewnij się, że w telefonie włączone jest „Debugowanie "
    "USB” "
    "(Opcje programisty), podłącz kabel USB-C i poczekaj aż pojawi się „Połączono kablem USB-C”.";
const std::string preparationLine =
    "wm set-multi-window-config --supportsNonResizable 1 --respectsActivityMinWidthHeight -1 2>/dev/null; " +
    testing::expectedGrantLine;

// The length is tested first because the search calls have one or two arguments, such as "devices"
// or "connect" with an address, and args[2] would lie beyond their end.
bool isPreparation(const Args& args) {
    return args.size() >= 3 && args[0] == "-s" && (args[2] == "reverse" || args[2] == "shell");
}

// The order is part of the expectation: the reverse tunnel for port 48154 first, then the shell
// line, both for the serial that was chosen.
std::vector<Args> preparationFor(const std::string& serial) {
    return {{"-s", serial, "reverse", "tcp:48154", "tcp:48154"}, {"-s", serial, "shell", preparationLine}};
}

struct ResolveCase {
    const char* name;
    std::string devices;
    std::optional<std::string> deviceIp;
    std::optional<std::string> savedIp;
    // Left null when a row expects no connect; the loop then adds no rule for it.
    nlohmann::json connectAnswers;  // answers to "connect", in turn
    std::optional<std::string> serial;
    std::optional<std::string> error;
    std::vector<Args> calls;  // without the preparation
};

TEST(TargetResolutionTest, ChoosesTheSerialOrExplains) {
    const std::string header = "List of devices attached\n";
    // The rows with a failing connect show the retry rules. "No route to host" restarts the adb
    // server before the second try, while other failures simply try again. The detail in the
    // message comes from the second answer, without its line break: the row that begins with "No
    // route to host" ends with "Connection refused" in brackets. An unauthorized phone outranks a
    // failed connection, so its message asks for the prompt to be accepted.
    const std::vector<ResolveCase> cases = {
        {"cable wins over Wi-Fi",
         header + "R5CT123\tdevice\n192.168.1.7:5555\tdevice\n\n",
         {},
         {},
         {},
         "R5CT123",
         {},
         {{"devices"}}},
        {"mDNS serial, no connect",
         header + "adb-R5CT-x._adb-tls-connect._tcp\tdevice\n",
         "10.0.0.2",
         {},
         {},
         "adb-R5CT-x._adb-tls-connect._tcp",
         {},
         {{"devices"}}},
        {"two of a kind: last listed",
         header + "AAA device\nBBB device\n",
         {},
         {},
         {},
         "BBB",
         {},
         {{"devices"}}},
        {"server start-up lines ignored",
         "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n" + header +
             "AAA\tdevice\n",
         {},
         {},
         {},
         "AAA",
         {},
         {{"devices"}}},
        {"only unauthorized, no address",
         header + "AAA\tunauthorized\n",
         {},
         {},
         {},
         {},
         acceptText,
         {{"devices"}}},
        {"nothing, loopback address, nothing saved",
         header,
         "127.0.0.1",
         {},
         {},
         {},
         joinText,
         {{"devices"}}},
        {"already connected",
         header,
         "10.0.0.9",
         {},
         {{{"output", "already connected to 10.0.0.9:5555"}}},
         "10.0.0.9:5555",
         {},
         {{"devices"}, {"connect", "10.0.0.9:5555"}}},
        {"saved address used without a device address",
         header,
         {},
         "10.0.0.4",
         {{{"output", "connected to 10.0.0.4:5555"}}},
         "10.0.0.4:5555",
         {},
         {{"devices"}, {"connect", "10.0.0.4:5555"}}},
        {"no route: kill-server, then a second try",
         header,
         "10.0.0.9",
         {},
         {{{"output", "failed to connect to '10.0.0.9:5555': No route to host"}, {"exit", 1}},
          {{"output", "failed to connect to '10.0.0.9:5555': Connection refused\n"}, {"exit", 1}}},
         {},
         wifiText + "\n(10.0.0.9:5555 — failed to connect to '10.0.0.9:5555': Connection refused)",
         {{"devices"}, {"connect", "10.0.0.9:5555"}, {"kill-server"}, {"connect", "10.0.0.9:5555"}}},
        {"second try succeeds",
         header,
         "10.0.0.9",
         {},
         {{{"output", "failed to authenticate"}, {"exit", 1}}, {{"output", "connected to 10.0.0.9:5555"}}},
         "10.0.0.9:5555",
         {},
         {{"devices"}, {"connect", "10.0.0.9:5555"}, {"connect", "10.0.0.9:5555"}}},
        {"failure without output has no detail",
         header,
         "10.0.0.9",
         {},
         {{{"output", ""}, {"exit", 1}}},
         {},
         wifiText,
         {{"devices"}, {"connect", "10.0.0.9:5555"}, {"connect", "10.0.0.9:5555"}}},
        {"unauthorized and no Wi-Fi",
         header + "AAA unauthorized\n",
         "10.0.0.9",
         {},
         {{{"output", "refused"}}},
         {},
         acceptText,
         {{"devices"}, {"connect", "10.0.0.9:5555"}, {"connect", "10.0.0.9:5555"}}},
        {"saved loopback: no connect", header, {}, "127.0.0.1", {}, {}, wifiText, {{"devices"}}},
        {"address like an option is never given to adb", header, "-L", {}, {}, {}, wifiText, {{"devices"}}},
    };
    for (const auto& c : cases) {
        // A new home and a new fake adb for each row, so an address saved for one row isn't found
        // by the next.
        testing::TemporaryHome home;
        FakeAdb adb;
        if (c.savedIp) platform::Defaults::standard().setString("daverost_last_phone_ip", *c.savedIp);
        nlohmann::json rules = {{{"args", {"devices"}}, {"output", c.devices}}};
        if (!c.connectAnswers.is_null())
            rules.push_back({{"args", {"connect", "*"}}, {"responses", c.connectAnswers}});
        adb.setScenario({{"rules", rules}});
        auto manager = std::make_shared<UsbBridgeManager>(adb.configuration());

        const auto result = manager->resolveTargetSerial(adb.adbPath(), c.deviceIp);
        EXPECT_EQ(result.serial, c.serial) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        // The preparation may still be running when the serial is returned, so its two calls are
        // waited for: a row with "devices" and "connect" needs 2 + 2 = 4. Without a serial there
        // is nothing to wait for.
        if (c.serial) {
            ASSERT_TRUE(adb.waitForCalls(c.calls.size() + 2)) << c.name;
        }
        auto calls = adb.calls();
        std::vector<Args> preparation;
        // Splitting the calls keeps both orders exact without fixing how the two groups
        // interleave.
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(preparation), isPreparation);
        std::erase_if(calls, isPreparation);
        EXPECT_EQ(calls, c.calls) << c.name;
        // Without a serial the list must be empty: no phone may be prepared when none was chosen.
        EXPECT_EQ(preparation, c.serial ? preparationFor(*c.serial) : std::vector<Args>{}) << c.name;
    }
}

TEST(TargetResolutionTest, PreparesEachSerialOnce) {
    testing::TemporaryHome home;
    FakeAdb adb;
    adb.setScenario(
        {{"rules", {{{"args", {"devices"}}, {"output", "List of devices attached\nAAA\tdevice\n"}}}}});
    auto manager = std::make_shared<UsbBridgeManager>(adb.configuration());
    EXPECT_EQ(manager->resolveTargetSerial(adb.adbPath(), {}).serial, "AAA");
    // One device listing and the two preparation calls.
    ASSERT_TRUE(adb.waitForCalls(3));
    EXPECT_EQ(manager->resolveTargetSerial(adb.adbPath(), {}).serial, "AAA");
    // A repeated preparation would come late and there is no event to wait for when it rightly
    // stays away, so it is given 300 ms to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto calls = adb.calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), isPreparation), 2);
    // Two listings and one preparation of two calls: the device list is read again on each
    // resolve, and only the preparation is remembered for the serial.
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(manager->inspect().configuredPermissionsSerials, std::set<std::string>{"AAA"});
}

}  // namespace
}  // namespace daverost
