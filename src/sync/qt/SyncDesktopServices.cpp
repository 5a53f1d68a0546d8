/*
 * Makes the desktop's services in two steps: first the clipboard and URL opener, which need no app
 * state, then the banner and notification center, which are given it. Both steps fill the same
 * struct, so the last two pointers are null until the second has run.
 */
#include "sync/qt/SyncDesktopServices.h"

#include "platform/qt/QtPasteboard.h"
#include "platform/qt/QtUrlOpener.h"
#include "sync/MacFloatingBanner.h"
#include "sync/qt/DbusNotificationCenter.h"
#include "sync/qt/QtBannerView.h"

namespace daverost::sync {

SyncDesktopServices makeSyncDesktopServices() {
    SyncDesktopServices services;
    services.pasteboard = std::make_shared<platform::QtPasteboard>();
    services.urlOpener = std::make_shared<platform::QtUrlOpener>();
    return services;
}

void addNotificationServices(SyncDesktopServices& services, const QString& applicationId,
                             AppStateServices& appState, std::function<std::optional<QRect>()> trayIcon) {
    // The banner's window lives until the process ends: the handle owns nothing.
    auto* banner = new MacFloatingBanner(&appState);
    // The view needs a reference to the banner, so the banner is made first and handed its view
    // afterwards.
    banner->setView(std::make_shared<QtBannerView>(*banner, std::move(trayIcon)));
    services.banner = std::shared_ptr<BannerPresenter>(banner, [](BannerPresenter*) {});
    services.notificationCenter =
        std::make_shared<DbusNotificationCenter>(QDBusConnection::sessionBus(), applicationId, &appState);
}

}  // namespace daverost::sync
