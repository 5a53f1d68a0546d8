/*
 * Lets the connection lifecycle work on an AppState without knowing that class. The two sides
 * point at each other: the lifecycle calls this object as its host, and AppState reaches the
 * lifecycle through lifecycle().
 */
#pragma once

#include <memory>

#include "app/ConnectionLifecycle.h"

namespace daverost {

// A forward declaration is enough, since only a reference is held here.
class AppState;

// The application state as the connection lifecycle's host, and the lifecycle it owns.
class AppStateConnection : public ConnectionLifecycle::Host {
  public:
    explicit AppStateConnection(AppState& state);

    // Dereferences without a check: the constructor sets the pointer and nothing here reassigns
    // it.
    ConnectionLifecycle& lifecycle() { return *lifecycle_; }

    void setConnectionStatus(const ConnectionStatus& status) override;
    std::optional<DiscoveredDevice> activeDevice() const override;
    void setActiveDevice(const std::optional<DiscoveredDevice>& device) override;
    std::vector<DiscoveredDevice> discoveredDevices() const override;
    void setDiscoveredDevices(const std::vector<DiscoveredDevice>& devices) override;
    void setPairedDeviceProfiles(const std::vector<PairedDeviceProfile>& profiles) override;
    bool isPaired() const override;
    void setIsPaired(bool paired) override;
    bool isMounted() const override;
    void setIsMounted(bool mounted) override;
    bool autoMount() const override;
    bool isUSBTunnelActive() const override;
    void setShowingPairing(bool showing) override;
    void setStatusMessage(const std::string& text) override;
    void setLastTransferStatus(const std::optional<std::string>& text) override;
    void setCurrentPairingPayload(const std::optional<PairingPayload>& payload) override;
    void mountDevice(bool isAutomatic) override;

  private:
    // Not owned: the AppState keeps this adapter in its connection_ member, so it must outlive it.
    AppState& state_;
    // Declared after state_, so it is initialised later and released earlier.
    std::shared_ptr<ConnectionLifecycle> lifecycle_;
};

}  // namespace daverost
