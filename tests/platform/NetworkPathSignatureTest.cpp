/*
 * Checks how the state of the machine's network interfaces becomes one signature string, first
 * against a made-up sysfs tree and then against the running system. The fixture builds that tree
 * before each of its tests, so the rule for physical interfaces and the signature's format are
 * tested on fixed input. The live tests take the interface list from iproute2's JSON instead and
 * compare it with the monitor's own reading and with the first signature it reports. They need
 * /bin/ip and a loopback interface.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/NetworkPathMonitor.h"
#include "support/TemporaryHome.h"

namespace daverost::platform {
namespace {

namespace fs = std::filesystem;

// A sysfs class/net folder with the entries the classification looks at.
class FakeSysfs {
  public:
    explicit FakeSysfs(const fs::path& root) : root_(root) {}
    // Makes a directory for each entry, even where the real sysfs has a plain file, so the tests
    // hold only while the classification asks whether an entry exists. An empty list still makes
    // the interface's own folder, which sets "lo" apart from a name that is not there. Returning
    // itself lets the calls be chained.
    FakeSysfs& add(const std::string& name, std::initializer_list<const char*> entries) {
        fs::create_directories(root_ / name);
        for (const char* entry : entries) fs::create_directories(root_ / name / entry);
        return *this;
    }
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

class NetworkPathSignature : public ::testing::Test {
  protected:
    // Has to stay above sysfs, whose initializer uses it: members are built in the order they are
    // declared.
    testing::TemporaryHome home;
    FakeSysfs sysfs{home / "sys-class-net"};
    void SetUp() override {
        // Several of these have a device entry and still must not count as physical: br0 also has
        // bridge, tap3 also has tun_flags, and vethdev has the same entries as enx00e04c, so only
        // its name tells it apart.
        sysfs.add("lo", {})
            .add("eth0", {"device"})
            .add("wlan0", {"device", "wireless"})
            .add("enx00e04c", {"device"})
            .add("docker0", {"bridge"})
            .add("br0", {"bridge", "device"})
            .add("veth1a2b", {})
            .add("tun0", {"tun_flags"})
            .add("tap3", {"device", "tun_flags"})
            .add("vethdev", {"device"});
    }
};

TEST_F(NetworkPathSignature, CountsOnlyPhysicalInterfaces) {
    struct Case {
        const char* name;
        bool physical;
    };
    // The last two have no folder under the root: an unknown name, and one that would lead out of
    // the sysfs folder. Both are answered with false, not with an error.
    const Case cases[] = {{"eth0", true},     {"wlan0", true},    {"enx00e04c", true}, {"lo", false},
                          {"docker0", false}, {"br0", false},     {"veth1a2b", false}, {"tun0", false},
                          {"tap3", false},    {"vethdev", false}, {"missing", false},  {"../etc", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(isPhysicalInterface(c.name, sysfs.root()), c.physical) << c.name;
    }
    // Both have a device entry; the wireless entry is what makes wlan0 "wifi".
    EXPECT_EQ(interfaceTypeName("wlan0", sysfs.root()), "wifi");
    EXPECT_EQ(interfaceTypeName("eth0", sysfs.root()), "wiredEthernet");
}

TEST_F(NetworkPathSignature, Table) {
    using List = std::vector<InterfaceState>;
    struct Case {
        const char* what;
        List interfaces;
        const char* signature;
    };
    // The three flags are up, loopback and hasAddress, in that order. The signature is "true" or
    // "false" for whether an interface counts, a bar, then name:type pairs sorted by name and
    // joined by commas. An interface that is down, has no address or is not physical is dropped:
    // with eth0 down and wlan0 up, "true|wlan0:wifi" is left.
    const Case cases[] = {
        {"nothing", {}, "false|"},
        {"loopback only", {{"lo", true, true, true}}, "false|"},
        {"wired and wireless, sorted",
         {{"wlan0", true, false, true}, {"eth0", true, false, true}},
         "true|eth0:wiredEthernet,wlan0:wifi"},
        {"down interface is left out",
         {{"eth0", false, false, true}, {"wlan0", true, false, true}},
         "true|wlan0:wifi"},
        {"no address yet", {{"wlan0", true, false, false}}, "false|"},
        {"containers do not count",
         {{"wlan0", true, false, true},
          {"docker0", true, false, true},
          {"veth1a2b", true, false, true},
          {"tun0", true, false, true},
          {"br0", true, false, true}},
         "true|wlan0:wifi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(networkPathSignature(c.interfaces, sysfs.root()), c.signature) << c.what;
    }
}

TEST_F(NetworkPathSignature, OrderOfInterfacesDoesNotChangeIt) {
    // The same two interfaces, listed in opposite order; a signature that followed the listing
    // would look like a network change when nothing changed.
    const std::vector<InterfaceState> a{{"eth0", true, false, true}, {"wlan0", true, false, true}};
    const std::vector<InterfaceState> b{{"wlan0", true, false, true}, {"eth0", true, false, true}};
    EXPECT_EQ(networkPathSignature(a, sysfs.root()), networkPathSignature(b, sysfs.root()));
}

// The interfaces as iproute2 reports them: the kernel's own account, read without our code.
std::vector<InterfaceState> interfacesFromIp() {
    std::string output;
    if (FILE* pipe = ::popen("/bin/ip -j addr show 2>/dev/null", "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
        ::pclose(pipe);
    }
    std::vector<InterfaceState> interfaces;
    // Parsing without exceptions turns empty or broken output into a discarded value, which is not
    // an array. A failed ip therefore gives an empty list, not a throw.
    const auto list = nlohmann::json::parse(output, nullptr, false);
    if (!list.is_array()) return interfaces;
    for (const auto& link : list) {
        InterfaceState state;
        state.name = link.value("ifname", "");
        const auto flags = link.value("flags", std::vector<std::string>{});
        const auto has = [&](const char* flag) {
            return std::find(flags.begin(), flags.end(), flag) != flags.end();
        };
        // The kernel sets IFF_RUNNING for a link that is up with an operational state UP or UNKNOWN.
        const std::string operstate = link.value("operstate", "");
        state.up = has("UP") && (operstate == "UP" || operstate == "UNKNOWN");
        state.loopback = has("LOOPBACK");
        for (const auto& address : link.value("addr_info", nlohmann::json::array())) {
            const std::string family = address.value("family", "");
            // A link-local IPv6 address does not count, so an interface with nothing but an fe80::
            // address stays without one. IPv4 counts whatever its scope.
            if (family == "inet" || (family == "inet6" && address.value("scope", "") != "link"))
                state.hasAddress = true;
        }
        interfaces.push_back(state);
    }
    std::sort(interfaces.begin(), interfaces.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return interfaces;
}

// One line of text for a whole list, such as "eth0 up address; lo up loopback address; ", so a
// failed comparison prints both sides readably. The order of the list shows in the text, so both
// lists have to be sorted by name before they are compared.
std::string describe(const std::vector<InterfaceState>& interfaces) {
    std::string text;
    for (const auto& i : interfaces)
        text += i.name + (i.up ? " up" : " down") + (i.loopback ? " loopback" : "") +
                (i.hasAddress ? " address" : "") + "; ";
    return text;
}

TEST(NetworkPathMonitorLive, ReadsWhatTheKernelReports) {
    // Read both until they agree: an address may come or go between the two readings.
    std::vector<InterfaceState> ours, kernels;
    // At most ten tries with 200 ms between them, about two seconds. If the readings never agree,
    // the last pair goes on to the checks below and shows the difference.
    for (int attempt = 0; attempt < 10; ++attempt) {
        kernels = interfacesFromIp();
        ours = currentInterfaces();
        std::sort(ours.begin(), ours.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        if (describe(ours) == describe(kernels)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(kernels.empty()) << "ip lists no interface at all";
    // Shows that the flags were really parsed: a list that lost them would still have names, but
    // no loopback.
    EXPECT_TRUE(std::any_of(kernels.begin(), kernels.end(), [](const auto& i) { return i.loopback; }));
    EXPECT_EQ(describe(ours), describe(kernels));
}

TEST(NetworkPathMonitorLive, ReportsTheFirstSignatureAtStart) {
    NetworkPathMonitor monitor;
    std::mutex lock;
    std::condition_variable reported;
    std::optional<std::string> first;
    monitor.start([&](const std::string& signature) {
        std::lock_guard guard(lock);
        // Later signatures are ignored, so a network change during the test cannot replace the
        // value being checked.
        if (!first) first = signature;
        reported.notify_all();
    });
    std::unique_lock guard(lock);
    // Waiting releases the lock, which the callback needs to store its signature. The predicate
    // also covers a report that came before the wait began.
    ASSERT_TRUE(reported.wait_for(guard, std::chrono::seconds(5), [&] { return first.has_value(); }));
    // Physical interfaces that are up with an address, by the kernel's account and sysfs.
    std::vector<std::string> expected;
    for (const auto& i : interfacesFromIp())
        if (i.up && i.hasAddress && !i.loopback && isPhysicalInterface(i.name)) expected.push_back(i.name);
    const std::string prefix = expected.empty() ? "false|" : "true|";
    EXPECT_EQ(first->substr(0, prefix.size()), prefix) << *first;
    for (const auto& name : expected) EXPECT_NE(first->find(name + ":"), std::string::npos) << *first;
    const std::string listed = first->substr(first->find('|') + 1);
    // Entries are one more than the commas: "eth0:wiredEthernet,wlan0:wifi" has one comma and two
    // entries. An empty list has no comma either but no entry, hence the separate case.
    EXPECT_EQ(listed.empty() ? 0 : std::count(listed.begin(), listed.end(), ',') + 1,
              static_cast<std::ptrdiff_t>(expected.size()))
        << *first;
    // The callback takes this lock too. If it were still held here, a stop that waits for a
    // running callback would hang.
    guard.unlock();
    monitor.stop();
}

}  // namespace
}  // namespace daverost::platform
