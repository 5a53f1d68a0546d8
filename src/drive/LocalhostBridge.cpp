/*
 * Runs the listening side of the bridge: it binds the loopback sockets, takes connections, shares
 * out their slots and keeps the target the relay code works from. An accept thread per listener
 * passes a new socket to dispatch(), which books it under relayLock_ and queues
 * handleBridgeConnection() on the pool. The connection counts as waiting until letIn() is called,
 * and until then makeRoomLocked() may cut it off for a newer one. lifecycleLock_ orders start and
 * stop, targetLock_ guards the target fields, and relayLock_ guards the sockets and counters.
 */
#include "drive/LocalhostBridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "drive/BonjourRegistration.h"
#include "link/ServiceError.h"
#include "platform/Crypto.h"
#include "platform/Log.h"
#include "platform/TcpPeerOwner.h"

namespace daverost {

namespace {

constexpr int listenBacklog = 128;

ServiceError bridgeError(int code, std::string description) {
    return ServiceError("DaverostBridge", code, std::move(description));
}

// Each byte becomes two digits, high half first (0xA7 gives "a7"), so 24 bytes make 48 characters.
// Without random bytes it throws, and no bridge is constructed.
std::string randomPassword() {
    static constexpr char hex[] = "0123456789abcdef";
    const auto bytes = platform::crypto::randomBytes(24);
    if (!bytes) throw std::runtime_error("no random bytes for the bridge's session password");
    std::string text;
    for (const std::uint8_t byte : *bytes) {
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    return text;
}

}  // namespace

LocalhostBridge& LocalhostBridge::shared() {
    // Held by a pointer that is never deleted, so the destructor, which waits for relays, does not
    // run at process exit.
    static auto* bridge = new LocalhostBridge(defaultPort);
    return *bridge;
}

LocalhostBridge::LocalhostBridge(std::uint16_t port, KeySource keySource, PeerOwner peerOwner)
    : requestedPort_(port),
      localPort_(port),
      keySource_(std::move(keySource)),
      peerOwner_(std::move(peerOwner)),
      sessionPassword_(randomPassword()) {
    // Calling an empty std::function throws, so both sources are filled in before a connection can
    // use them.
    if (!keySource_) keySource_ = [] { return CryptoManager::shared().getTunnelKey(); };
    if (!peerOwner_) peerOwner_ = platform::localTcpPeerOwner;
}

LocalhostBridge::~LocalhostBridge() {
    // The accept threads must be gone first, or they could add relays after the sockets below are
    // cut off. The wait releases relayLock_, which each relay needs to sign off.
    stop();
    std::unique_lock lock(relayLock_);
    for (const int fd : relayFds_) ::shutdown(fd, SHUT_RDWR);
    relaysDone_.wait(lock, [this] { return relayCount_ == 0; });
}

void LocalhostBridge::start(const std::string& targetHost, std::int64_t targetPort,
                            const std::string& authToken, const std::string& encodedMountPrefix,
                            const std::string& bonjourName, const std::string& bonjourHost) {
    std::lock_guard lifecycle(lifecycleLock_);
    bool sameTarget = false;
    {
        // Token and prefix are stored even when the listeners stay up. The comparison has to read
        // the old host and port before they are replaced further down.
        std::lock_guard lock(targetLock_);
        authToken_ = authToken;
        encodedMountPrefix_ = encodedMountPrefix;
        sameTarget = targetHost == targetHost_ && targetPort == targetPort_;
    }
    if (isRunning_.load() && serverFd_.valid() && sameTarget) {
        platform::logf("LocalhostBridge", "Most już aktywny na 127.0.0.1:%d -> %s:%lld, pomijam restart",
                       localPort_.load(), targetHost.c_str(), static_cast<long long>(targetPort));
        return;
    }
    // A full restart: the old listeners and registration go first.
    stopLocked();
    {
        std::lock_guard lock(targetLock_);
        targetHost_ = targetHost;
        targetPort_ = targetPort;
        bonjourHost_ = bonjourHost;
    }

    const int one = 1;
    platform::UniqueFd v4(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!v4) throw bridgeError(1, "Błąd socket bridge");
    ::setsockopt(v4.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(requestedPort_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A throw here closes v4 by itself and leaves the bridge stopped, since serverFd_ is set only
    // once listening has worked.
    if (::bind(v4.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw bridgeError(2, "Port " + std::to_string(requestedPort_) + " zajęty");
    if (::listen(v4.get(), listenBacklog) != 0) throw bridgeError(3, "Listen error");
    // Reads back the port really bound: with requestedPort_ 0 the system might pick 40123, which
    // the IPv6 listener and the registration then use too. requestedPort_ stays 0, so a later
    // restart asks for a port again.
    socklen_t boundLength = sizeof address;
    ::getsockname(v4.get(), reinterpret_cast<sockaddr*>(&address), &boundLength);
    localPort_ = ntohs(address.sin_port);
    serverFd_ = std::move(v4);

    platform::UniqueFd v6(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (v6) {
        ::setsockopt(v6.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(v6.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 address6{};
        address6.sin6_family = AF_INET6;
        address6.sin6_port = htons(localPort_.load());
        address6.sin6_addr = in6addr_loopback;
        if (::bind(v6.get(), reinterpret_cast<sockaddr*>(&address6), sizeof address6) == 0 &&
            ::listen(v6.get(), listenBacklog) == 0) {
            serverFd6_ = std::move(v6);
        }
    }

    // stopLocked() has just raised this signal; left raised, it would end the new accept threads
    // at once. The flag must be set before they start for the same reason.
    stopSignal_.clear();
    isRunning_ = true;
    platform::logf("LocalhostBridge",
                   "Most pętli zwrotnej aktywny na 127.0.0.1 & ::1 port %d -> %s:%lld (prefix: %s)",
                   localPort_.load(), targetHost.c_str(), static_cast<long long>(targetPort),
                   encodedMountPrefix.c_str());
    acceptThread_ = std::thread([this, fd = serverFd_.get()] { acceptLoop(fd); });
    if (serverFd6_) acceptThread6_ = std::thread([this, fd = serverFd6_.get()] { acceptLoop(fd); });

    if (!bonjourName.empty() && !bonjourHost.empty())
        bonjourProcess_ =
            BonjourRegistration::publish(bonjourName, bonjourHost, localPort_.load(), "127.0.0.1");
}

void LocalhostBridge::stop() {
    std::lock_guard lifecycle(lifecycleLock_);
    stopLocked();
}

void LocalhostBridge::stopLocked() {
    isRunning_ = false;
    // close() would not wake a thread blocked in accept on Linux: raise the signal it polls.
    stopSignal_.raise();
    // Joined before the descriptors are closed, because the threads hold the bare numbers and a
    // closed number can be reused for another file. With nothing running, these steps do nothing.
    if (acceptThread_.joinable()) acceptThread_.join();
    if (acceptThread6_.joinable()) acceptThread6_.join();
    bonjourProcess_.reset();
    serverFd_.reset();
    serverFd6_.reset();
}

void LocalhostBridge::updateTarget(const std::string& host, std::int64_t port, const std::string& authToken) {
    {
        // Host, port and token change under one lock, so snapshot() can't pair the new host with
        // the old token.
        std::lock_guard lock(targetLock_);
        targetHost_ = host;
        targetPort_ = port;
        authToken_ = authToken;
    }
    platform::logf("LocalhostBridge", "Przełączono cel mostu na %s:%lld (bez odmontowania dysku)",
                   host.c_str(), static_cast<long long>(port));
}

std::string LocalhostBridge::stripPrefix(const std::string& path) const {
    std::string prefix;
    {
        std::lock_guard lock(targetLock_);
        prefix = encodedMountPrefix_;
    }
    return bridge::stripPrefix(path, prefix);
}

// A copy, so a request works on consistent values without holding the lock. forward() takes a
// fresh one, so a target changed after admission still applies.
bridge::TargetSnapshot LocalhostBridge::snapshot() const {
    std::lock_guard lock(targetLock_);
    return {targetHost_,         targetPort_,  authToken_,
            encodedMountPrefix_, bonjourHost_, bridge::basicCredential(sessionUser, sessionPassword_)};
}

std::optional<std::string_view> LocalhostBridge::admission(const std::optional<uid_t>& peerOwner,
                                                           const HttpHead& head,
                                                           const bridge::TargetSnapshot& target) const {
    // These checks come before the owner is looked at, so they bind this user's own programs too.
    // A missing Host passes, but two are refused, since value() shows only the first.
    const auto host = head.value("Host");
    if ((host && !bridge::isAllowedHost(*host, target.ownLabel)) || head.count("Host") > 1 ||
        head.count("Origin") > 0 || bridge::isCrossSiteRequest(head))
        return bridge::forbidden;
    // The bridge adds the phone's credentials itself, so it serves only this user: the socket's
    // owner, or a mount given this session's password (davfs2 runs as its own user under root).
    if (peerOwner == ::geteuid()) return std::nullopt;
    // An owner that couldn't be read equals no user id, so such a peer also needs the credential.
    if (bridge::carriesCredential(head, target.sessionCredential)) return std::nullopt;
    return bridge::unauthorized;
}

std::size_t LocalhostBridge::activeConnections() const {
    std::lock_guard lock(relayLock_);
    return relayCount_;
}

std::uint64_t LocalhostBridge::trafficMark() const {
    std::lock_guard lock(relayLock_);
    // With 3 connections accepted and one open socket that has received 500 bytes and had 200
    // acknowledged, the mark is 703. It drops when a socket closes, so compare marks for
    // difference, not for growth.
    std::uint64_t mark = acceptedCount_;
    for (const int fd : relayFds_) {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
            mark += info.tcpi_bytes_received + info.tcpi_bytes_acked;
    }
    return mark;
}

int LocalhostBridge::openRelaySocket(int fd) {
    // A failed socket() passes through unregistered, so the caller checks the result just once.
    if (fd >= 0) {
        std::lock_guard lock(relayLock_);
        relayFds_.insert(fd);
    }
    return fd;
}

void LocalhostBridge::closeRelaySocket(int fd) {
    if (fd < 0) return;
    // Erasing and closing share one lock hold; otherwise the number could be reused while still
    // listed, and the destructor would shut down a stranger's socket.
    std::lock_guard lock(relayLock_);
    relayFds_.erase(fd);
    ::close(fd);
}

void LocalhostBridge::acceptLoop(int listenFd) {
    while (isRunning_.load()) {
        const auto waited = platform::waitReadable(listenFd, stopSignal_);
        if (waited == platform::WaitResult::stopped || !isRunning_.load()) return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            dispatch(platform::UniqueFd(fd));
        } else if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            // Out of descriptors or similar: try again shortly rather than spin.
            ::poll(nullptr, 0, 20);
        }
    }
}

void LocalhostBridge::dispatch(platform::UniqueFd client) {
    // Read at accept, so the slots can be shared out before any byte of the request comes.
    const std::optional<uid_t> owner = peerOwner_(client.get());
    {
        std::lock_guard lock(relayLock_);
        if (!makeRoomLocked(owner)) return;  // closed at once
        relayFds_.insert(client.get());
        // The count before this connection is its place in line: the first gets 0, and lower means
        // older.
        waiting_[client.get()] = bridge::WaitingConnection{owner, acceptedCount_, false};
        // Counted before it is queued, so the destructor also waits for a connection no thread has
        // picked up yet.
        ++relayCount_;
        ++acceptedCount_;
    }
    // From here the pool task owns the descriptor; kept in `client`, it would be closed as soon as
    // this function returns.
    const int fd = client.release();
    connectionPool_.async([this, fd, owner] {
        handleBridgeConnection(fd, owner);
        std::lock_guard lock(relayLock_);
        // An entry is still here when the request was never let in, or when the connection was
        // chosen to make room.
        if (const auto found = waiting_.find(fd); found != waiting_.end()) {
            if (found->second.closing) --closingCount_;
            waiting_.erase(found);
        }
        relayFds_.erase(fd);
        ::close(fd);
        --relayCount_;
        relaysDone_.notify_all();
    });
}

bool LocalhostBridge::makeRoomLocked(const std::optional<uid_t>& owner) {
    // Closed connections keep their thread a moment; bounded, so a burst can't queue without end.
    if (relayCount_ >= 2 * maxConnections) return false;
    // Closing connections don't count against the limit: 50 relays with 3 closing make 47, below
    // 48, so there is still room. The check above caps the total at 96.
    const auto choice = bridge::slotFor(waiting_, owner, ::geteuid(),
                                        relayCount_ - closingCount_ >= maxConnections, otherUserQuota);
    if (choice.closed) {
        // Its thread sees the end of the stream and lets the slot go; the socket stays ours until then.
        ::shutdown(*choice.closed, SHUT_RDWR);
        // Marked, not erased: the entry tells the cleanup in dispatch() to take closingCount_ down
        // again.
        waiting_.at(*choice.closed).closing = true;
        ++closingCount_;
    }
    return choice.admitted;
}

void LocalhostBridge::letIn(int clientFd) {
    std::lock_guard lock(relayLock_);
    // Once erased, the connection can no longer be picked to make room. One already closing keeps
    // its entry, or closingCount_ would never come down.
    if (const auto found = waiting_.find(clientFd); found != waiting_.end() && !found->second.closing)
        waiting_.erase(found);
}

bool LocalhostBridge::connectWithTimeout(int fd, const sockaddr_in& address, int timeoutMs) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // The socket goes back to its earlier mode on every path, as the relay's reads and writes rely
    // on blocking with socket time-outs.
    auto restore = [&] {
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        restore();
        return true;
    }
    if (errno != EINPROGRESS) {
        restore();
        return false;
    }
    pollfd entry{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t length = sizeof error;
    // Readiness only says the attempt has ended: a refused connection wakes poll() as well, and
    // SO_ERROR tells the two apart. A time-out leaves `ready` at 0. The descriptor stays open for
    // the caller to close.
    const bool ok = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    restore();
    return ok;
}

}  // namespace daverost
