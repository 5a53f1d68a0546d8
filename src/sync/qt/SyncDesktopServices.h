#pragma once

#include <QString>

namespace daverost {
class AppStateServices;
}

namespace daverost::sync {

// Puts the desktop behind the sync service: the Qt clipboard, the URL opener, the banner's
// window (also as the receiver's banner) and the D-Bus notification service, the last two
// answering through `appState`. Call once on the main thread after the QApplication exists and
// before MacSyncManager is built.
void installSyncDesktopServices(const QString& applicationId, AppStateServices& appState);

}  // namespace daverost::sync
