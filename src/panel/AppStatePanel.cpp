#include "panel/AppStatePanel.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/AppState.h"
#include "platform/Pasteboard.h"
#include "sync/MacSyncManager.h"

namespace daverost::panel {

namespace {

std::optional<QString> text(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return QString::fromStdString(*value);
}

std::optional<double> visibleScreenHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::nullopt;
    return screen->availableGeometry().height();
}

}  // namespace

PanelState panelState(const AppState& state) {
    PanelState panel;
    panel.activeDevice = state.activeDevice.get();
    panel.discoveredDevices = state.discoveredDevices.get();
    panel.pairedProfileCount = state.pairedDeviceProfiles->size();
    panel.usbTunnelActive = state.isUSBTunnelActive.get();
    panel.usbConnected = state.isUSBConnected.get();
    panel.usbSetupHint = text(state.usbSetupHint.get());
    panel.isMounted = state.isMounted.get();
    panel.isPaired = state.isPaired.get();
    panel.english = state.appLanguage.get() == AppLanguage::en;
    panel.statusMessage = QString::fromStdString(state.statusMessage.get());
    panel.latestSystemMessage = text(state.latestSystemMessage.get());
    panel.transferProgress = state.transferProgress.get();
    panel.notificationsCardShown = state.notificationsEnabled.get() && (!state.notificationCounts->empty() ||
                                                                        !state.recentNotifications->empty());
    panel.isDropTargeted = state.isDropTargeted.get();
    panel.showingPairing = state.showingPairing.get();
    panel.showingWirelessAdbSheet = state.showingWirelessAdbSheet.get();
    panel.currentPairingPayload = state.currentPairingPayload.get();
    panel.showManualInput = state.showManualInput.get();
    panel.manualKeyInput = QString::fromStdString(state.manualKeyInput.get());
    return panel;
}

MenuBarView* makeMenuBarView(AppState& state, PanelHooks hooks, QWidget* parent) {
    PanelActions actions;
    AppState* s = &state;
    actions.toggleLanguage = [s] { s->toggleLanguage(); };
    actions.showGuide = hooks.showGuide;
    actions.showWizard = hooks.showWizard;
    actions.clearSystemMessage = [s] { s->clearSystemMessage(); };
    actions.retryUsbTunnel = [s] { s->retryUSBTunnelManually(); };
    actions.selectDevice = [s](const DiscoveredDevice& device) { s->selectDevice(device); };
    actions.pairAdditionalDevice = [s] { s->startPairAdditionalDevice(); };
    actions.setShowingPairing = [s](bool on) { s->showingPairing = on; };
    actions.setShowingWirelessAdbSheet = [s](bool on) { s->showingWirelessAdbSheet = on; };
    actions.preparePairing = [s] { s->preparePairing(); };
    actions.copyText = [](const std::string& value) { platform::Pasteboard::general().writeText(value); };
    actions.openManualInput = [s] { s->showManualInput = true; };
    actions.setManualKeyInput = [s](const QString& value) { s->manualKeyInput = value.toStdString(); };
    // The same steps as the sheet's own: a strict decode of the text as typed, the key stored
    // whatever its length, then pairing prepared again; text that is not Base64 changes nothing.
    actions.manuallyPair = [s](const QString& value) { s->manuallyPair(value.toStdString()); };
    actions.setDropTargeted = [s](bool on) { s->isDropTargeted = on; };
    actions.sendFileToPhone = [](const std::filesystem::path& file) {
        MacSyncManager::shared().sendFileToPhone(file);
    };
    actions.quit = hooks.quit;

    auto* view = new MenuBarView(std::move(actions), parent);
    const auto refresh = [view, s] {
        view->setVisibleScreenHeight(visibleScreenHeight());
        view->refresh(panelState(*s));
    };
    QObject::connect(&state, &AppState::changed, view, refresh);
    refresh();
    return view;
}

}  // namespace daverost::panel
