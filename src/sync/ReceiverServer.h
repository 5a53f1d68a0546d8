#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/Socket.h"
#include "platform/ThreadGroup.h"
#include "sync/ReceiverAdmission.h"

namespace daverost {
class MacSyncManager;
}

namespace daverost::sync {

// The computer's HTTP receiver for the phone: a TCP server on all IPv4 addresses that takes the
// encrypted tunnel (recognised by its first four bytes) from anywhere and plain HTTP only from
// 127.0.0.1, serves one request per connection and closes it. At most 32 connections live at
// once, each on its own thread. Until its request head has come (through the tunnel's handshake),
// a connection is unauthenticated: it has a few seconds for that, an address may hold only a few
// such connections, and when the slots are full the oldest of them makes room for a newcomer.
// Only when all 32 do real work is a 33rd closed at once.
class ReceiverServer {
  public:
    static constexpr int maxConnections = 32;
    static constexpr int listenBacklog = 32;
    static constexpr auto receiveTimeout = std::chrono::seconds(30);
    static constexpr auto handshakeDeadline = std::chrono::seconds(8);
    static constexpr int maxUnauthenticatedPerSource = 8;

    explicit ReceiverServer(MacSyncManager& manager);
    // Stops accepting, wakes the connections still running and waits for them.
    ~ReceiverServer();
    ReceiverServer(const ReceiverServer&) = delete;
    ReceiverServer& operator=(const ReceiverServer&) = delete;

    // Binds 0.0.0.0:`port` and starts the accept loop; false when the socket can't be bound.
    bool start(std::uint16_t port);
    // Stops accepting and closes the listening socket; connections in progress finish on their own.
    void stopAccepting();
    bool isRunning() const { return running_.load(); }
    std::uint16_t port() const { return port_; }

    // Connections being served now (for tests and diagnostics).
    int liveConnections();

    // Takes the next connection off the listener; set before start(), tests put failures such as
    // running out of descriptors in its place.
    std::function<platform::TcpListener::Accepted(platform::TcpListener&)> acceptNext =
        [](platform::TcpListener& listener) { return listener.accept(); };

  private:
    void acceptLoop();
    void serveConnection(platform::UniqueFd fd);
    void handleIncomingClient(int fd);
    // Admits an accepted connection from `source`; false when it must be closed at once.
    bool admit(int fd, const std::string& source);
    void markAuthenticated(int fd);
    void reapLateHandshakes();

    MacSyncManager& manager_;
    std::unique_ptr<platform::TcpListener> listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    std::thread acceptThread_;

    std::mutex connectionsLock_;
    std::condition_variable connectionsDone_;
    std::set<int> liveFds_;
    int liveThreads_ = 0;
    std::map<int, UnauthenticatedConnection> unauthenticated_;  // by descriptor, under connectionsLock_

    std::thread reaperThread_;
    std::condition_variable reaperWake_;
    platform::ThreadGroup connectionThreads_;  // joined by the destructor
};

}  // namespace daverost::sync
