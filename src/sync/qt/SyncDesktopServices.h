#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QRect>
#include <QString>

#include "platform/Pasteboard.h"
#include "platform/UrlOpener.h"
#include "sync/BannerPresenter.h"
#include "sync/UserNotifications.h"

namespace daverost {
class AppStateServices;
}

namespace daverost::sync {

// What the desktop puts behind the sync service and the state's controllers, for main() to hand
// to them.
struct SyncDesktopServices {
    std::shared_ptr<platform::Pasteboard> pasteboard;
    std::shared_ptr<platform::UrlOpener> urlOpener;
    std::shared_ptr<BannerPresenter> banner;
    std::shared_ptr<UserNotificationCenter> notificationCenter;
};

// The Qt clipboard and URL opener. The state's controllers use them too, so they are
// made before the state: once, on the main thread, after the QApplication exists.
SyncDesktopServices makeSyncDesktopServices();

// Adds the banner's window and the D-Bus notification service, both answering through
// `appState`; the banner keeps clear of the tray icon that `trayIcon` gives. Main thread.
void addNotificationServices(SyncDesktopServices& services, const QString& applicationId,
                             AppStateServices& appState, std::function<std::optional<QRect>()> trayIcon = {});

}  // namespace daverost::sync
