/*
 * Connects the application state to the menu bar panel in both directions. State flows out through
 * panelState(), which flattens the observable properties into the plain PanelState the view draws
 * from. Commands flow back through a PanelActions table of callbacks that makeMenuBarView() fills
 * and gives to the view. A change signal from the state triggers a new full refresh, so the view
 * needs no knowledge of which property changed. The callbacks hold a plain pointer to the state,
 * which therefore has to outlive the view.
 */
#include "panel/AppStatePanel.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/AppState.h"
#include "messages/PhoneSmsWindowController.h"
#include "panel/DropZoneWindowController.h"
#include "platform/Pasteboard.h"
#include "platform/qt/FileReveal.h"
#include "screen/AppLauncherWindow.h"
#include "sync/MacSyncManager.h"

namespace daverost::panel {

namespace {

// Keeps an absent value distinct from an empty one: nullopt stays nullopt, while an empty string
// becomes an empty QString. The bytes are read as UTF-8.
std::optional<QString> text(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return QString::fromStdString(*value);
}

// Height in device-independent pixels of the primary screen without areas such as taskbars, or
// nullopt when no primary screen exists.
std::optional<double> visibleScreenHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::nullopt;
    return screen->availableGeometry().height();
}

}  // namespace

// Rebuilds the whole PanelState on each call rather than tracking differences, so a field added to
// PanelState has to be read here as well or the view keeps showing its default.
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
    // Language is reduced to a flag: a value other than en counts as not English.
    panel.english = state.appLanguage.get() == AppLanguage::en;
    panel.statusMessage = QString::fromStdString(state.statusMessage.get());
    panel.latestSystemMessage = text(state.latestSystemMessage.get());
    panel.transferProgress = state.transferProgress.get();
    panel.notificationsEnabled = state.notificationsEnabled.get();
    panel.notificationCounts = state.notificationCounts.get();
    panel.totalNotificationCount = state.totalNotificationCount.get();
    panel.recentNotifications = state.recentNotifications.get();
    panel.expandedNotificationIds = state.expandedNotificationIds.get();
    panel.handoffApp = state.handoffApp.get();
    panel.recentPhoneApps = state.recentPhoneApps.get();
    panel.transfers = state.transfers.get();
    panel.isCapturingScreenshot = state.isCapturingScreenshot.get();
    panel.isCapturingPhoto = state.isCapturingPhoto.get();
    panel.isLoadingPhotos = state.isLoadingPhotos.get();
    panel.recentPhotos = state.recentPhotos.get();
    panel.clipboardSyncEnabled = state.clipboardSyncEnabled.get();
    panel.audioSyncEnabled = state.audioSyncEnabled.get();
    panel.autoMount = state.autoMount.get();
    panel.isDropTargeted = state.isDropTargeted.get();
    panel.showingPairing = state.showingPairing.get();
    panel.showingWirelessAdbSheet = state.showingWirelessAdbSheet.get();
    panel.currentPairingPayload = state.currentPairingPayload.get();
    panel.showManualInput = state.showManualInput.get();
    panel.manualKeyInput = QString::fromStdString(state.manualKeyInput.get());
    return panel;
}

// Ownership follows Qt's rule: a given parent deletes the view, and with a null parent the caller
// has to. The state is taken by reference and not owned.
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
    // The two sheet flags are written straight into the state, and the panel sees them again
    // through panelState().
    actions.setShowingPairing = [s](bool on) { s->showingPairing = on; };
    actions.setShowingWirelessAdbSheet = [s](bool on) { s->showingWirelessAdbSheet = on; };
    actions.preparePairing = [s] { s->preparePairing(); };
    actions.copyText = [s](const std::string& value) { s->pasteboard().writeText(value); };
    actions.openManualInput = [s] { s->showManualInput = true; };
    // The typed text makes a round trip: stored here as UTF-8, turned back into a QString by
    // panelState().
    actions.setManualKeyInput = [s](const QString& value) { s->manualKeyInput = value.toStdString(); };
    // The same steps as the sheet's own: a strict decode of the text as typed, the key stored
    // whatever its length, then pairing prepared again; text that is not Base64 changes nothing.
    actions.manuallyPair = [s](const QString& value) { s->manuallyPair(value.toStdString()); };
    actions.setDropTargeted = [s](bool on) { s->isDropTargeted = on; };
    // Goes to the shared sync manager directly, so it captures no state.
    actions.sendFileToPhone = [](const std::filesystem::path& file) {
        MacSyncManager::shared().sendFileToPhone(file);
    };
    actions.quit = hooks.quit;

    actions.openPhoneNotification = [s](const std::optional<std::string>& notifKey,
                                        const std::optional<std::string>& appName,
                                        const std::optional<std::string>& packageName, bool forceDesktop) {
        s->openPhoneNotification(notifKey, appName, packageName, forceDesktop);
    };
    actions.openSingleAppWindow = [s](const VirtualAppTask& app) { s->openSingleAppWindow(app); };
    actions.dismissNotification = [s](const Uuid& id) { s->dismissNotification(id); };
    actions.toggleNotificationExpanded = [s](const Uuid& id) { s->toggleNotificationExpanded(id); };
    actions.openVirtualDesktop = [s](bool fullscreen) { s->openVirtualDesktop(fullscreen); };
    // The shared window controllers are looked up at the moment of the click, not while the panel
    // is being built.
    actions.showMessages = [s] { PhoneSmsWindowController::shared().show(*s, PhoneSmsTab::sms); };
    actions.showAppLauncher = [] { AppLauncherWindowController::shared().show(); };
    actions.takeoverPhoneAppOnMac = [s](bool forceRefresh) { s->takeoverPhoneAppOnMac(forceRefresh); };
    actions.refreshPhoneHandoff = [s] { s->refreshPhoneHandoff(); };
    actions.cancelTransfer = [s](const Uuid& id) { s->cancelTransfer(id); };
    actions.clearCompletedTransfers = [s] { s->clearCompletedTransfers(); };
    actions.revealInFileManager = [](const std::filesystem::path& file) {
        platform::revealInFileManager(file);
    };
    actions.mountDevice = [s](bool isAutomatic) { s->mountDevice(isAutomatic); };
    actions.openFinder = [s] { s->openFinder(); };
    actions.unmountDevice = [s] { s->unmountDevice(); };
    actions.showDropZone = [s] { DropZoneWindowController::shared().show(*s); };
    actions.pickAndSendFileToPhone = [s] { s->pickAndSendFileToPhone(); };
    actions.sendClipboardNow = [s] { s->sendClipboardNow(); };
    actions.capturePhoneScreenshotToClipboard = [s](bool saveToDesktop) {
        s->capturePhoneScreenshotToClipboard(saveToDesktop);
    };
    actions.capturePhotoToClipboard = [s] { s->capturePhotoToClipboard(); };
    actions.fetchRecentPhotos = [s] { s->fetchRecentPhotos(); };
    actions.openClipboardUrlOnPhone = [s] { s->openClipboardUrlOnPhone(); };
    actions.ringPhone = [s] { s->ringPhone(); };
    actions.openRecentPhoto = [s](const RecentPhonePhoto& photo, bool copyOnly, bool revealInFileManager) {
        s->openRecentPhoto(photo, copyOnly, revealInFileManager);
    };
    actions.setClipboardSyncEnabled = [s](bool on) { s->clipboardSyncEnabled = on; };
    actions.setNotificationsEnabled = [s](bool on) { s->notificationsEnabled = on; };
    actions.setAudioSyncEnabled = [s](bool on) { s->audioSyncEnabled = on; };
    actions.setAutoMount = [s](bool on) { s->autoMount = on; };

    // The table is moved into the view, so every callback has to be set before this line.
    auto* view = new MenuBarView(std::move(actions), parent);
    const auto refresh = [view, s] {
        // Read again at each refresh, so a different primary screen or work area is picked up with
        // the next state change.
        view->setVisibleScreenHeight(visibleScreenHeight());
        view->refresh(panelState(*s));
    };
    // The view is the connection's context object: Qt drops the connection when the view is
    // destroyed, so the lambda never runs with a dangling view pointer.
    QObject::connect(&state, &AppState::changed, view, refresh);
    // The signal reports later changes only, so the first contents have to be loaded by hand.
    refresh();
    // Right after launch and as the phone's news comes in, not in the user's first click.
    view->keepPreparedWhileHidden();
    return view;
}

}  // namespace daverost::panel
