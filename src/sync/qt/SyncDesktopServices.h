#pragma once

#include <memory>

#include <QString>

#include "sync/BannerPresenter.h"
#include "sync/UserNotifications.h"

namespace daverost {
class AppStateServices;
}

namespace daverost::sync {

// What the desktop puts behind the sync service, for main() to hand to it.
struct SyncDesktopServices {
    std::shared_ptr<BannerPresenter> banner;
    std::shared_ptr<UserNotificationCenter> notificationCenter;
};

// The Qt clipboard and URL opener, installed. Call once on the main thread after the
// QApplication exists and before MacSyncManager is built.
SyncDesktopServices makeSyncDesktopServices();

// Adds the banner's window and the D-Bus notification service, both answering through
// `appState`. Main thread.
void addNotificationServices(SyncDesktopServices& services, const QString& applicationId,
                             AppStateServices& appState);

}  // namespace daverost::sync
