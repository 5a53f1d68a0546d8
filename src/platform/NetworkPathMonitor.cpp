/*
 * Turns the list of network interfaces into a short text signature and runs a thread that hands it
 * to a handler when it differs from the last one. Netlink messages serve only as a wake-up: their
 * contents are thrown away and the state is read afresh through getifaddrs. The entries are merged
 * by name, filtered through sysfs and sorted into the string. start() fills the shared fields
 * before it launches the thread and stop() joins the thread before it closes the socket, so the
 * handler and the last signature need no lock.
 */
#include "platform/NetworkPathMonitor.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>

#include "platform/Log.h"

namespace fs = std::filesystem;

namespace daverost::platform {

namespace {

// The error_code overload keeps a failed lookup from throwing; such a path counts as absent.
bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The name becomes one component of a sysfs path, so a slash or a dot entry would lead the lookup
// to another directory.
bool safeName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

bool isPhysicalInterface(const std::string& name, const fs::path& sysClassNet) {
    if (!safeName(name) || name == "lo") return false;
    static constexpr std::array<const char*, 9> virtualPrefixes{"veth", "docker", "br-", "virbr", "tun",
                                                                "tap",  "vnet",   "lxc", "cni"};
    for (const char* prefix : virtualPrefixes) {
        // Searching backwards from position 0 can match only at the start: "br-lan" is rejected
        // here, "wlbr-0" is not.
        if (name.rfind(prefix, 0) == 0) return false;
    }
    const fs::path dir = sysClassNet / name;
    return pathExists(dir / "device") && !pathExists(dir / "bridge") && !pathExists(dir / "tun_flags");
}

std::string interfaceTypeName(const std::string& name, const fs::path& sysClassNet) {
    return safeName(name) && pathExists(sysClassNet / name / "wireless") ? "wifi" : "wiredEthernet";
}

std::string networkPathSignature(const std::vector<InterfaceState>& interfaces, const fs::path& sysClassNet) {
    std::vector<std::string> entries;
    for (const auto& interface : interfaces) {
        if (interface.loopback || !interface.up || !interface.hasAddress) continue;
        if (!isPhysicalInterface(interface.name, sysClassNet)) continue;
        entries.push_back(interface.name + ":" + interfaceTypeName(interface.name, sysClassNet));
    }
    // Makes the text independent of the input order: usable wlan0 and eth0 give
    // "true|eth0:wiredEthernet,wlan0:wifi" either way round.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    std::string signature = entries.empty() ? "false|" : "true|";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) signature += ',';
        signature += entries[i];
    }
    return signature;
}

std::vector<InterfaceState> currentInterfaces() {
    std::vector<InterfaceState> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return result;
    std::map<std::string, InterfaceState> byName;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        // An interface has an entry for each of its addresses, so the same state is visited
        // repeatedly; hasAddress only ever turns true, and a later entry can't undo it.
        auto& state = byName[entry->ifa_name];
        state.name = entry->ifa_name;
        state.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
        state.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (entry->ifa_addr == nullptr) continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            state.hasAddress = true;
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (!IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr)) state.hasAddress = true;
        }
    }
    ::freeifaddrs(list);
    for (auto& [name, state] : byName) result.push_back(std::move(state));
    return result;
}

NetworkPathMonitor::~NetworkPathMonitor() {
    stop();
}

bool NetworkPathMonitor::start(Handler handler) {
    stop();
    handler_ = std::move(handler);
    // The stop() above has joined any earlier thread, so clearing the signal can't keep an old one
    // running.
    stop_.clear();
    reported_ = false;
    // Non-blocking, so the drain loop in run() ends on an empty queue instead of hanging in recv.
    socket_ = UniqueFd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    bool listening = false;
    if (socket_) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
        listening = ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    if (!listening) {
        socket_.reset();
        log("Network", "Brak dostępu do zdarzeń rtnetlink — zmiany sieci nie będą wykrywane");
    }
    thread_ = std::thread([this] { run(); });
    return listening;
}

void NetworkPathMonitor::stop() {
    // Must not be called from the handler, which runs on the very thread joined below.
    if (!thread_.joinable()) return;
    stop_.raise();
    thread_.join();
    socket_.reset();
}

void NetworkPathMonitor::report() {
    const std::string signature = networkPathSignature(currentInterfaces());
    // reported_ lets the first report of a new start through even when lastSignature_ still holds
    // the same text from an earlier run.
    if (reported_ && signature == lastSignature_) return;
    reported_ = true;
    lastSignature_ = signature;
    if (handler_) handler_(signature);
}

void NetworkPathMonitor::run() {
    report();
    if (!socket_) return;
    std::array<char, 16384> buffer{};
    while (!stop_.raised()) {
        const WaitResult wait = waitReadable(socket_.get(), stop_);
        if (wait != WaitResult::ready) break;
        // A change arrives as a burst of messages: drain it, let it settle, then look once.
        do {
            // An error such as EAGAIN ends this inner loop; the outer one repeats until 150 ms
            // pass without a message.
            while (::recv(socket_.get(), buffer.data(), buffer.size(), 0) > 0) {
            }
        } while (waitReadable(socket_.get(), stop_, std::chrono::milliseconds(150)) == WaitResult::ready);
        if (stop_.raised()) break;
        report();
    }
}

}  // namespace daverost::platform
