#pragma once

#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/DeviceModels.h"

namespace daverost::panel {

// What the panel shows, read from the application state on every change.
struct PanelState {
    std::optional<DiscoveredDevice> activeDevice;
    std::vector<DiscoveredDevice> discoveredDevices;
    std::size_t pairedProfileCount = 0;
    bool usbTunnelActive = false;
    bool usbConnected = false;
    std::optional<QString> usbSetupHint;
    bool isMounted = false;
    bool isPaired = false;
    bool english = false;
    QString statusMessage;
    std::optional<QString> latestSystemMessage;
    std::optional<double> transferProgress;
    bool notificationsCardShown = false;  // enabled, and counts or notifications present
    bool isDropTargeted = false;
    bool showingPairing = false;
    bool showingWirelessAdbSheet = false;
    std::optional<PairingPayload> currentPairingPayload;
    bool showManualInput = false;
    QString manualKeyInput;
};

// What the panel's controls call: one operation of the application state or of a window each.
struct PanelActions {
    std::function<void()> toggleLanguage;
    std::function<void()> showGuide;
    std::function<void()> showWizard;
    std::function<void()> clearSystemMessage;
    std::function<void()> retryUsbTunnel;
    std::function<void(const DiscoveredDevice&)> selectDevice;
    std::function<void()> pairAdditionalDevice;
    std::function<void(bool)> setShowingPairing;
    std::function<void(bool)> setShowingWirelessAdbSheet;
    std::function<void()> preparePairing;
    std::function<void(const std::string&)> copyText;
    std::function<void()> openManualInput;
    std::function<void(const QString&)> setManualKeyInput;
    std::function<void(const QString&)> manuallyPair;
    std::function<void(bool)> setDropTargeted;
    std::function<void(const std::filesystem::path&)> sendFileToPhone;
    std::function<void()> quit;
};

}  // namespace daverost::panel
