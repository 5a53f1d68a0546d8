#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/VirtualAppTask.h"
#include "platform/Uuid.h"

namespace daverost {

class AppState;
class UsbBridgeManager;

// Phone apps on the computer and hand-off: the phone's foreground app taken over into a window of
// its own, a notification followed to its app or the phone's desktop, the single-app window.
// Main thread only.
class PhoneAppsController : public std::enable_shared_from_this<PhoneAppsController> {
  public:
    using AlertPresenter = std::function<void(const std::string& title, const std::string& message)>;
    struct Dependencies {
        std::shared_ptr<UsbBridgeManager> bridge;  // the shared one when null
        AlertPresenter presentAlert;               // a modal alert when empty
        // The pause of the wait for a phone desktop before a notification is opened on it;
        // real time when empty.
        std::function<void(std::chrono::milliseconds)> pause;
    };

    static std::shared_ptr<PhoneAppsController> create(AppState& state, Dependencies dependencies);
    // The default alert: informational, modal, in front of everything, with a single "OK". Its
    // texts (a phone app's name, the bridge's message) are shown as written.
    static void showModalAlert(const std::string& title, const std::string& message);

    void performSmartHandoff();
    void refreshPhoneHandoff();
    void takeoverPhoneAppOnMac(bool forceRefresh);
    void openVirtualDesktop(bool fullscreen);
    void dismissNotification(const Uuid& id);
    void toggleNotificationExpanded(const Uuid& id);
    void openPhoneNotification(const std::optional<std::string>& notifKey,
                               const std::optional<std::string>& appName,
                               const std::optional<std::string>& packageName, bool forceDesktop);
    void openSingleAppWindow(const VirtualAppTask& app);

  private:
    PhoneAppsController(AppState& state, Dependencies dependencies);
    std::shared_ptr<UsbBridgeManager> phoneBridge() const;
    void presentAlert(const std::string& title, const std::string& message);
    void openNotificationOnDesktop(const std::optional<std::string>& package,
                                   const std::optional<std::string>& appName,
                                   const std::optional<std::string>& notifKey, bool desktopWasRunning);

    AppState& state_;
    Dependencies dependencies_;
};

}  // namespace daverost
