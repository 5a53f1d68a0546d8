#include <gtest/gtest.h>

#include <filesystem>

#include "link/CryptoManager.h"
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

TEST(LocalWifiAddress, RealInterfaceListGivesAnIPv4AddressOrNothing) {
    testing::TemporaryHome home;
    CryptoManager vault(home / ".local/share");
    const auto address = vault.getLocalWifiIP();
    if (address) {
        EXPECT_NE(*address, "127.0.0.1");
        EXPECT_EQ(std::count(address->begin(), address->end(), '.'), 3);
    }
}

}  // namespace
}  // namespace daverost
