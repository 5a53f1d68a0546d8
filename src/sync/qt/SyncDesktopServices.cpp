#include "sync/qt/SyncDesktopServices.h"

#include <memory>

#include "platform/qt/QtPasteboard.h"
#include "platform/qt/QtUrlOpener.h"
#include "sync/MacFloatingBanner.h"
#include "sync/qt/DbusNotificationCenter.h"
#include "sync/qt/QtBannerView.h"

namespace daverost::sync {

void installSyncDesktopServices(const QString& applicationId, AppStateServices& appState) {
    platform::Pasteboard::install(std::make_shared<platform::QtPasteboard>());
    platform::UrlOpener::install(std::make_shared<platform::QtUrlOpener>());
    auto* banner = new MacFloatingBanner(&appState);  // lives until the process ends
    banner->setView(std::make_shared<QtBannerView>(*banner));
    // The presenter handle owns nothing.
    BannerPresenter::install(std::shared_ptr<BannerPresenter>(banner, [](BannerPresenter*) {}));
    UserNotificationCenter::install(
        std::make_shared<DbusNotificationCenter>(QDBusConnection::sessionBus(), applicationId, &appState));
}

}  // namespace daverost::sync
