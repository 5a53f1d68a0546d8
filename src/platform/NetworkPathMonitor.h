#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace daverost::platform {

// One interface as the kernel lists it (getifaddrs), merged over its addresses.
struct InterfaceState {
    std::string name;
    bool up = false;  // IFF_UP and IFF_RUNNING
    bool loopback = false;
    bool hasAddress = false;  // an IPv4 or a non-link-local IPv6 address
};

// Physical interfaces only: backed by a device in sysfs, not a bridge, and not one of the
// virtual families (veth, tun/tap, docker, virbr…) that appear and vanish with containers.
bool isPhysicalInterface(const std::string& name,
                         const std::filesystem::path& sysClassNet = "/sys/class/net");
// "wifi" for a wireless interface, "wiredEthernet" otherwise.
std::string interfaceTypeName(const std::string& name,
                              const std::filesystem::path& sysClassNet = "/sys/class/net");

// The signature of the network path: "true" when some physical interface is up with an
// address, else "false"; "|"; then "name:type" of each such interface, sorted, joined by ",".
std::string networkPathSignature(const std::vector<InterfaceState>& interfaces,
                                 const std::filesystem::path& sysClassNet = "/sys/class/net");

std::vector<InterfaceState> currentInterfaces();

// Watches rtnetlink link and address events and reports the path signature on its own thread:
// once at start, then whenever it changes.
class NetworkPathMonitor {
  public:
    using Handler = std::function<void(const std::string& signature)>;

    NetworkPathMonitor() = default;
    ~NetworkPathMonitor();
    NetworkPathMonitor(const NetworkPathMonitor&) = delete;
    NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

    // False when no netlink socket could be opened; the first signature is still reported.
    bool start(Handler handler);
    void stop();

  private:
    void run();
    void report();

    Handler handler_;
    UniqueFd socket_;
    StopSignal stop_;
    std::thread thread_;
    std::string lastSignature_;
    bool reported_ = false;
};

}  // namespace daverost::platform
