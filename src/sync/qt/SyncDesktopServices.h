#pragma once

#include <QString>

namespace daverost::sync {

// Puts the desktop behind the sync service: the Qt clipboard, the URL opener, the banner's
// window (also as the receiver's banner) and the D-Bus notification service. Call once on the
// main thread after the QApplication exists and before MacSyncManager::start().
void installSyncDesktopServices(const QString& applicationId);

}  // namespace daverost::sync
