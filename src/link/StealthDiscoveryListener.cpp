#include "link/StealthDiscoveryListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>

#include "link/DiscoveryBeacon.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Socket.h"

namespace daverost {

// One bound socket and the signal that ends its receive loop. The loop owns the socket from
// start on and closes it as it leaves: a socket closed while the loop's poll still held it would
// keep the port bound until the poll returned, and a restart on that port would fail.
struct StealthDiscoveryListener::Session {
    platform::StopSignal stop;
    int fd = -1;
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;

    // Called by the receive loop as it leaves.
    void finish() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        std::lock_guard guard(doneLock);
        done = true;
        doneChanged.notify_all();
    }
    void waitUntilFinished() {
        std::unique_lock guard(doneLock);
        doneChanged.wait(guard, [this] { return done; });
    }
};

std::shared_ptr<StealthDiscoveryListener> StealthDiscoveryListener::create(CryptoManager& vault, Clock now) {
    return std::shared_ptr<StealthDiscoveryListener>(new StealthDiscoveryListener(vault, std::move(now)));
}

StealthDiscoveryListener::StealthDiscoveryListener(CryptoManager& vault, Clock now)
    : vault_(vault), now_(std::move(now)) {}

StealthDiscoveryListener::~StealthDiscoveryListener() {
    stop();
}

void StealthDiscoveryListener::setDelegate(std::weak_ptr<StealthDiscoveryDelegate> delegate) {
    std::lock_guard guard(lock_);
    delegate_ = std::move(delegate);
}

bool StealthDiscoveryListener::isListening() const {
    std::lock_guard guard(lock_);
    return session_ != nullptr;
}

std::uint16_t StealthDiscoveryListener::port() const {
    std::lock_guard guard(lock_);
    return session_ ? port_ : 0;
}

void StealthDiscoveryListener::stop() {
    // From the receive loop itself the loop can't be waited for; it closes its socket as it
    // leaves.
    if (queue_.isCurrent()) {
        std::lock_guard guard(lock_);
        if (session_) session_->stop.raise();
        session_.reset();
        port_ = 0;
        return;
    }
    std::lock_guard control(controlLock_);
    stopAndWait();
}

void StealthDiscoveryListener::stopAndWait() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard guard(lock_);
        session = std::move(session_);
        session_.reset();
        port_ = 0;
    }
    if (!session) return;
    // The loop takes lock_ while it handles a datagram: wait without holding it.
    session->stop.raise();
    session->waitUntilFinished();
}

void StealthDiscoveryListener::start(const SymmetricKey& psk, std::uint16_t port) {
    std::lock_guard control(controlLock_);
    stopAndWait();  // the old socket is closed when this returns: the port is free again
    std::lock_guard guard(lock_);
    activePSK_ = psk;

    // No SO_REUSEADDR / SO_REUSEPORT: a second socket on the port would share out the beacons.
    platform::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) throw ServiceError(errorDomain, 1, "Nie udało się utworzyć gniazda UDP");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw ServiceError(errorDomain, 2, "Port " + std::to_string(port) + " jest zajęty");
    }
    socklen_t length = sizeof address;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);

    auto session = std::make_shared<Session>();
    session->fd = socket.release();
    session_ = session;
    platform::logf("Quorvane", "Gniazdo UDP pomyślnie otwarte na porcie %d (0.0.0.0)",
                   static_cast<int>(port_));
    queue_.async([this, session] { receiveLoop(session); });
}

void StealthDiscoveryListener::receiveLoop(const std::shared_ptr<Session>& session) {
    Bytes buffer(65536);
    while (!session->stop.raised()) {
        const auto waited = platform::waitReadable(session->fd, session->stop);
        if (waited == platform::WaitResult::stopped) break;
        if (waited != platform::WaitResult::ready) continue;

        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received = ::recvfrom(session->fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 1) continue;
        char host[INET_ADDRSTRLEN] = {};
        if (from.ss_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, host, sizeof host);
        }
        processDatagram(buffer.data(), static_cast<std::size_t>(received), host);
    }
    session->finish();
}

bool StealthDiscoveryListener::processDatagram(const std::uint8_t* data, std::size_t size,
                                               const std::string& sender) {
    const TimePoint now = now_();
    const auto keys = vault_.getAllPairedKeys();
    if (keys.empty()) {
        std::optional<SymmetricKey> fallback;
        {
            std::lock_guard guard(lock_);
            fallback = activePSK_;
        }
        return fallback && processWithKey(data, size, sender, *fallback, now);
    }
    for (const auto& paired : keys) {
        if (processWithKey(data, size, sender, paired.key, now)) return true;
    }
    return false;
}

bool StealthDiscoveryListener::processWithKey(const std::uint8_t* data, std::size_t size,
                                              const std::string& sender, const SymmetricKey& key,
                                              TimePoint now) {
    const auto body = vault_.decryptBeacon(data, size, key, now);
    if (!body) return false;
    auto device = beacon::deviceFromBeacon(*body, sender, now);
    if (!device) return false;
    // Registered before the delegate hears of it, so the profile file already holds the phone.
    vault_.registerPairedDevice(device->id, device->name, key.bytes(), sender);

    std::weak_ptr<StealthDiscoveryDelegate> delegate;
    {
        std::lock_guard guard(lock_);
        delegate = delegate_;
    }
    platform::postToMain([delegate = std::move(delegate), device = std::move(*device)] {
        if (const auto receiver = delegate.lock()) receiver->didDiscoverDevice(device);
    });
    return true;
}

}  // namespace daverost
