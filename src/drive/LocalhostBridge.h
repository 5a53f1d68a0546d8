#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "drive/AppleDoubleStore.h"
#include "drive/BridgeRules.h"
#include "drive/BridgeSlots.h"
#include "drive/ByteStream.h"
#include "link/CryptoManager.h"
#include "platform/Socket.h"
#include "platform/WorkQueue.h"

namespace daverost {

class BonjourRegistration;

// The loopback WebDAV bridge: a small server on 127.0.0.1 and ::1 through which the file manager
// reaches the phone's storage. It answers the desktop's own metadata requests itself and relays
// everything else to the phone through the encrypted tunnel (plain only to the adb forward at
// 127.0.0.1 when no key is stored), adding the phone's credentials.
//
// Every request is checked and rewritten on its own: the bridge serves one request per client
// connection and tells the client so ("Connection: close").
class LocalhostBridge {
  public:
    static constexpr std::uint16_t defaultPort = 48152;
    // The user name of this session's credential, which mounts made by another user must show.
    static constexpr const char* sessionUser = "daverost";
    // Connections relayed at once, each on a thread of a bounded pool, so a flood can't exhaust
    // threads and memory (the file manager uses a handful). When all are taken, the oldest one
    // whose request hasn't been let in yet makes room for the newest, never an owner's for
    // another user's; with none such, the newest is closed.
    static constexpr std::size_t maxConnections = 48;
    // Connections of one other user (or of a peer whose owner can't be read) waiting to be let
    // in; its next one closes its oldest, so no other account can hold this user's slots.
    static constexpr std::size_t otherUserQuota = 8;
    // A request head must have come whole by then, however slowly its bytes trickle in.
    static constexpr std::chrono::milliseconds defaultHeadDeadline{30'000};

    using KeySource = std::function<std::optional<SymmetricKey>()>;
    // The user at the other end of an accepted connection; by default the kernel's socket table.
    using PeerOwner = std::function<std::optional<uid_t>(int connectedFd)>;

    // The process-wide bridge on 48152, using the key vault's key for the active phone.
    static LocalhostBridge& shared();

    explicit LocalhostBridge(std::uint16_t port = defaultPort, KeySource keySource = {},
                             PeerOwner peerOwner = {});
    // Stops, and waits for the relayed connections after cutting them off.
    ~LocalhostBridge();
    LocalhostBridge(const LocalhostBridge&) = delete;
    LocalhostBridge& operator=(const LocalhostBridge&) = delete;

    // The listening port; with port 0 given, the one the system picked at the last start.
    std::uint16_t localPort() const { return localPort_.load(); }

    // Brings the bridge up towards the target, or only refreshes token and prefix when it
    // already runs towards that target. Throws ServiceError ("DaverostBridge", 1 to 3).
    void start(const std::string& targetHost, std::int64_t targetPort, const std::string& authToken,
               const std::string& encodedMountPrefix, const std::string& bonjourName,
               const std::string& bonjourHost);
    // Takes the listeners and the Bonjour registration down. Relayed connections go on.
    void stop();
    // New connections go to the new target with the token of the phone there; the listeners and
    // the mount stay. The mount keeps its name, so this follows one phone to a new endpoint; a
    // mount of another phone is made after unmounting (start()).
    void updateTarget(const std::string& host, std::int64_t port, const std::string& authToken);

    bool isRunning() const { return isRunning_.load(); }
    std::string stripPrefix(const std::string& path) const;
    bridge::TargetSnapshot snapshot() const;
    AppleDoubleStore& appleDoubleStore() { return appleDoubleCache_; }
    // Connections being relayed right now.
    std::size_t activeConnections() const;
    // Changes whenever something moves through the bridge (a connection taken, bytes on an open
    // one), so a caller can tell whether work in flight still makes progress.
    std::uint64_t trafficMark() const;
    // A random password made for this run; only the mounts of this user are given it.
    const std::string& sessionPassword() const { return sessionPassword_; }

    void setHeadDeadline(std::chrono::milliseconds limit) { headDeadline_ = limit; }

    // Connects with a time-out; false when refused, unreachable or not done in time.
    static bool connectWithTimeout(int fd, const sockaddr_in& address, int timeoutMs);

  private:
    void stopLocked();  // needs lifecycleLock_
    void acceptLoop(int listenFd);
    void dispatch(platform::UniqueFd client);
    // Makes room for a new connection of `owner` (needs relayLock_); false when there is none.
    bool makeRoomLocked(const std::optional<uid_t>& owner);
    // The request passed the checks: its connection no longer waits.
    void letIn(int clientFd);
    // The answer that refuses a request before anything else is done with it, or nothing: another
    // user without this session's credential, a web page, or a Host that isn't this bridge.
    std::optional<std::string_view> admission(const std::optional<uid_t>& peerOwner, const HttpHead& head,
                                              const bridge::TargetSnapshot& target) const;
    void handleBridgeConnection(int clientFd, const std::optional<uid_t>& peerOwner);
    void forward(int clientFd, BufferedReader& reader, HttpHead head, const std::string& strippedTarget,
                 bool isPropfind);
    void answerSideFile(int clientFd, BufferedReader& reader, const HttpHead& head, const std::string& method,
                        const std::string& key);

    const std::uint16_t requestedPort_;
    std::atomic<std::uint16_t> localPort_;
    KeySource keySource_;
    PeerOwner peerOwner_;
    const std::string sessionPassword_;
    std::atomic<std::chrono::milliseconds> headDeadline_{defaultHeadDeadline};

    std::mutex lifecycleLock_;  // start/stop
    platform::UniqueFd serverFd_;
    platform::UniqueFd serverFd6_;
    std::atomic<bool> isRunning_{false};
    platform::StopSignal stopSignal_;
    std::thread acceptThread_;
    std::thread acceptThread6_;
    std::unique_ptr<BonjourRegistration> bonjourProcess_;

    mutable std::mutex targetLock_;
    std::string targetHost_;
    std::int64_t targetPort_ = 49152;
    std::string authToken_;
    std::string encodedMountPrefix_;
    std::string bonjourHost_;

    AppleDoubleStore appleDoubleCache_;

    // Sockets of relayed connections (both ends), so destruction can cut them off.
    int openRelaySocket(int fd);
    void closeRelaySocket(int fd);
    mutable std::mutex relayLock_;
    std::condition_variable relaysDone_;
    std::set<int> relayFds_;
    std::size_t relayCount_ = 0;  // closed ones included until their thread lets go
    std::size_t closingCount_ = 0;
    std::uint64_t acceptedCount_ = 0;
    // Connections whose request hasn't passed the checks yet, by client socket; their order is
    // acceptedCount_ when they came.
    std::map<int, bridge::WaitingConnection> waiting_;

    // Serves the relayed connections; its threads are reused and end after a few idle seconds,
    // so a flood's threads don't outlast it. Declared last, so it is gone (its threads too)
    // before anything they use.
    platform::WorkPool connectionPool_{maxConnections, std::chrono::seconds(5)};
};

}  // namespace daverost
