/*
 * Asks the desktop's file manager over D-Bus to select a file, and falls back to opening its
 * folder. The call doesn't block: its outcome reaches the watcher's handler, which either reports
 * true itself or leaves `done` to openWithDesktop.
 */
#include "platform/qt/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>

#include "platform/DesktopOpener.h"
#include "platform/Log.h"

namespace daverost::platform {

void revealInFileManager(const std::filesystem::path& file, std::function<void(bool shown)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return openWithDesktop(file.parent_path().string(), std::move(done));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    // An answer that takes longer than 5000 ms arrives as an error, so the handler still runs and
    // the folder opens instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [file, done = std::move(done)](QDBusPendingCallWatcher* answer) {
                         // The watcher has no parent, and it can't be deleted outright while its
                         // own signal is running.
                         answer->deleteLater();
                         if (!answer->isError()) {
                             if (done) done(true);
                             return;
                         }
                         log("FileReveal", "Brak menedżera plików na szynie; otwieram folder");
                         openWithDesktop(file.parent_path().string(), done);
                     });
}

}  // namespace daverost::platform
