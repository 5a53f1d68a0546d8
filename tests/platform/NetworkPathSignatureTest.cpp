#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/NetworkPathMonitor.h"
#include "support/TemporaryHome.h"

namespace daverost::platform {
namespace {

namespace fs = std::filesystem;

// A sysfs class/net folder with the entries the classification looks at.
class FakeSysfs {
  public:
    explicit FakeSysfs(const fs::path& root) : root_(root) {}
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
    testing::TemporaryHome home;
    FakeSysfs sysfs{home / "sys-class-net"};
    void SetUp() override {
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
    const Case cases[] = {{"eth0", true},     {"wlan0", true},    {"enx00e04c", true}, {"lo", false},
                          {"docker0", false}, {"br0", false},     {"veth1a2b", false}, {"tun0", false},
                          {"tap3", false},    {"vethdev", false}, {"missing", false},  {"../etc", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(isPhysicalInterface(c.name, sysfs.root()), c.physical) << c.name;
    }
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
    const std::vector<InterfaceState> a{{"eth0", true, false, true}, {"wlan0", true, false, true}};
    const std::vector<InterfaceState> b{{"wlan0", true, false, true}, {"eth0", true, false, true}};
    EXPECT_EQ(networkPathSignature(a, sysfs.root()), networkPathSignature(b, sysfs.root()));
}

TEST(NetworkPathMonitorLive, ReportsTheFirstSignatureAtStart) {
    NetworkPathMonitor monitor;
    std::mutex lock;
    std::condition_variable reported;
    std::optional<std::string> first;
    monitor.start([&](const std::string& signature) {
        std::lock_guard guard(lock);
        if (!first) first = signature;
        reported.notify_all();
    });
    std::unique_lock guard(lock);
    ASSERT_TRUE(reported.wait_for(guard, std::chrono::seconds(5), [&] { return first.has_value(); }));
    EXPECT_EQ(*first, networkPathSignature(currentInterfaces()));
    guard.unlock();
    monitor.stop();
}

}  // namespace
}  // namespace daverost::platform
