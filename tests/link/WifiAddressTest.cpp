#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "link/CryptoManager.h"
#include "platform/Subprocess.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

namespace fs = std::filesystem;

TEST(LocalWifiAddress, PrefersWirelessThenPhysicalInterfaces) {
    testing::TemporaryHome home;
    const fs::path sys = home / "sys-class-net";
    for (const char* wireless : {"wlp2s0", "wlan1"}) fs::create_directories(sys / wireless / "wireless");
    for (const char* physical : {"wlp2s0", "wlan1", "enp3s0", "eth1"})
        fs::create_directories(sys / physical / "device");
    for (const char* virtualOnly : {"lo", "docker0", "tun0", "br0"})
        fs::create_directories(sys / virtualOnly);

    using List = std::vector<InterfaceAddress>;
    const InterfaceAddress lo{"lo", "127.0.0.1", true, true};
    const InterfaceAddress docker{"docker0", "172.17.0.1", true, false};
    const InterfaceAddress vpn{"tun0", "10.8.0.2", true, false};
    const InterfaceAddress ethernet{"enp3s0", "192.168.1.10", true, false};
    const InterfaceAddress ethernet2{"eth1", "192.168.2.10", true, false};
    const InterfaceAddress wifi{"wlp2s0", "192.168.1.20", true, false};
    const InterfaceAddress wifi2{"wlan1", "192.168.3.20", true, false};
    auto down = wifi;
    down.up = false;
    auto noAddress = wifi;
    noAddress.ipv4.clear();

    const std::vector<std::pair<List, std::optional<std::string>>> cases = {
        {{lo, docker, ethernet, wifi}, "192.168.1.20"},            // wireless wins over an earlier cable
        {{lo, wifi2, wifi}, "192.168.3.20"},                       // first wireless in list order
        {{lo, docker, vpn, ethernet2, ethernet}, "192.168.2.10"},  // no wireless: first physical
        {{lo, down, ethernet}, "192.168.1.10"},                    // a wireless card that is down is skipped
        {{noAddress, ethernet}, "192.168.1.10"},
        {{lo, docker, vpn}, std::nullopt},  // virtual interfaces never count
        {{{"wlp2s0", "127.0.0.1", true, false}}, std::nullopt},
        {{{"../wlp2s0", "10.1.1.1", true, false}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(chooseLocalWifiAddress(cases[i].first, sys), cases[i].second) << "case " << i;
    }
}

// The system's interface list as the vault reads it, checked against `ip`, which reads it on its
// own. In a sysfs where the first up, non-loopback IPv4 interface that `ip` lists is a physical
// card, its address is the answer; in one where no interface is physical, there is none.
TEST(LocalWifiAddress, TheSystemsInterfaceListAgreesWithIp) {
    if (!fs::exists("/usr/sbin/ip") && !fs::exists("/sbin/ip")) GTEST_SKIP() << "iproute2 is not installed";
    const auto listed = platform::runProcess(fs::exists("/usr/sbin/ip") ? "/usr/sbin/ip" : "/sbin/ip",
                                             {"-j", "-4", "addr", "show"}, std::chrono::seconds(20));
    ASSERT_TRUE(listed.launched && listed.exitCode == 0);
    const auto interfaces = nlohmann::json::parse(listed.output.begin(), listed.output.end());
    std::optional<std::pair<std::string, std::string>> first;  // interface, address
    for (const auto& interface : interfaces) {
        const auto flags = interface.value("flags", nlohmann::json::array());
        const auto has = [&](const char* flag) {
            return std::find(flags.begin(), flags.end(), flag) != flags.end();
        };
        if (!has("UP") || has("LOOPBACK")) continue;
        for (const auto& address : interface.value("addr_info", nlohmann::json::array())) {
            if (address.value("family", "") != "inet" || address.value("local", "") == "127.0.0.1") continue;
            if (!first) first.emplace(interface.value("ifname", ""), address.value("local", ""));
        }
    }

    testing::TemporaryHome home;
    CryptoManager vault(home / ".local/share");
    const fs::path noCards = home / "sys-none";
    fs::create_directories(noCards);
    EXPECT_EQ(vault.getLocalWifiIP(noCards), std::nullopt);

    const fs::path oneCard = home / "sys-one";
    if (first) fs::create_directories(oneCard / first->first / "device");
    EXPECT_EQ(vault.getLocalWifiIP(oneCard),
              first ? std::optional<std::string>(first->second) : std::nullopt);
}

}  // namespace
}  // namespace daverost
