/*
 * Finds which user owns the far end of a local TCP connection by asking the kernel's socket table
 * over netlink. The two addresses of the connected socket are swapped to describe the peer's own
 * socket, sent as one sock_diag request, and the uid is taken from the single reply. Each failure
 * on the way, a peer without a local socket included, gives nothing, so callers must treat nothing
 * as an unknown owner.
 */
#include "platform/TcpPeerOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "platform/Socket.h"

namespace daverost::platform {

namespace {

// Copies an address and port of a socket address into the form the socket table is asked in.
bool fillEnd(const sockaddr_storage& address, __be16& port, __be32 (&words)[4]) {
    // Ports and addresses stay in network byte order, as the request expects. IPv4 fills only the
    // first of the four words; the rest keep the caller's zeros.
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        port = v4.sin_port;
        std::memcpy(words, &v4.sin_addr, sizeof v4.sin_addr);
        return true;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        port = v6.sin6_port;
        std::memcpy(words, &v6.sin6_addr, sizeof v6.sin6_addr);
        return true;
    }
    return false;
}

}  // namespace

std::optional<uid_t> localTcpPeerOwner(int connectedFd) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(connectedFd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(connectedFd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        local.ss_family != peer.ss_family)
        return std::nullopt;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP the kernel looks up the one socket matching both ends instead of listing
    // the table.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<__u8>(local.ss_family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All state bits are set, so no TCP state is left out.
    message.request.idiag_states = ~0u;
    // The peer's socket: its source is our peer, its destination is us.
    if (!fillEnd(peer, message.request.id.idiag_sport, message.request.id.idiag_src) ||
        !fillEnd(local, message.request.id.idiag_dport, message.request.id.idiag_dst))
        return std::nullopt;
    // The cookie would identify one socket instance; this value tells the kernel not to compare
    // it.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    UniqueFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!netlink) return std::nullopt;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message))
        return std::nullopt;
    // Keeps the recv below from blocking for more than two seconds.
    setSocketTimeouts(netlink.get(), std::chrono::seconds(2), std::chrono::seconds(2));
    alignas(nlmsghdr) char reply[8192];
    const ssize_t length = ::recv(netlink.get(), reply, sizeof reply, 0);
    if (length <= 0) return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    // A socket that isn't found is answered with an NLMSG_ERROR message, which the type check
    // turns into nothing. The length check must pass before idiag_uid is read.
    if (!NLMSG_OK(header, static_cast<unsigned>(length)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    return static_cast<uid_t>(static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid);
}

}  // namespace daverost::platform
