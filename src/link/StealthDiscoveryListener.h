#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/CryptoManager.h"
#include "link/DeviceModels.h"
#include "link/ServiceError.h"
#include "platform/WorkQueue.h"

namespace daverost {

// Receives what the beacon listener found; called on the main thread.
class StealthDiscoveryDelegate {
  public:
    virtual ~StealthDiscoveryDelegate() = default;
    virtual void didDiscoverDevice(const DiscoveredDevice& device) = 0;
    // Declared for reporting failures; start failures are thrown to the caller instead.
    virtual void discoveryDidFail(const ServiceError& error) = 0;
};

// Listens for the phones' discovery beacons on a UDP port, opens each with the keys the vault
// knows, records the phone in the paired-device file and reports it to the delegate.
class StealthDiscoveryListener : public std::enable_shared_from_this<StealthDiscoveryListener> {
  public:
    static constexpr std::uint16_t defaultPort = 42424;
    static constexpr const char* errorDomain = "Quorvane";

    using Clock = std::function<TimePoint()>;

    // `now` is the clock beacons' send times are checked against (tests set their own).
    static std::shared_ptr<StealthDiscoveryListener> create(
        CryptoManager& vault = CryptoManager::shared(),
        Clock now = [] { return std::chrono::system_clock::now(); });
    ~StealthDiscoveryListener();
    StealthDiscoveryListener(const StealthDiscoveryListener&) = delete;
    StealthDiscoveryListener& operator=(const StealthDiscoveryListener&) = delete;

    // (Re)starts listening on all interfaces; `psk` is tried only while the vault knows no key.
    // Throws ServiceError 1 (socket) or 2 (port taken). Port 0 picks a free port.
    void start(const SymmetricKey& psk, std::uint16_t port = defaultPort);
    // Stops listening and waits for the receive loop to close the socket, so the port is free
    // when this returns (called from the loop itself it can't wait: the loop closes it as it
    // leaves). Safe from any thread.
    void stop();

    void setDelegate(std::weak_ptr<StealthDiscoveryDelegate> delegate);
    bool isListening() const;
    // The bound port of the running listener (0 when stopped).
    std::uint16_t port() const;

    // Opens one datagram with the vault's keys (or the start key when it has none), registers
    // the phone and reports it. False when no key opens a beacon naming a phone.
    bool processDatagram(const std::uint8_t* data, std::size_t size, const std::string& sender);

  private:
    struct Session;
    StealthDiscoveryListener(CryptoManager& vault, Clock now);
    void receiveLoop(const std::shared_ptr<Session>& session);
    bool processWithKey(const std::uint8_t* data, std::size_t size, const std::string& sender,
                        const SymmetricKey& key, TimePoint now);
    void stopAndWait();  // caller holds controlLock_

    CryptoManager& vault_;
    const Clock now_;
    std::mutex controlLock_;   // one start or stop at a time; never taken by the receive loop
    mutable std::mutex lock_;  // guards the fields below
    std::shared_ptr<Session> session_;
    std::optional<SymmetricKey> activePSK_;
    std::weak_ptr<StealthDiscoveryDelegate> delegate_;
    std::uint16_t port_ = 0;
    platform::WorkQueue queue_{"discovery"};  // last: joined before the rest goes
};

}  // namespace daverost
