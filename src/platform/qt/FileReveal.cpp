#include "platform/qt/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

#include "platform/Log.h"

namespace daverost::platform {

namespace {

void openFolder(const std::filesystem::path& file) {
    const QString folder = QString::fromStdString(file.parent_path().string());
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace

void revealInFileManager(const std::filesystem::path& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [file](QDBusPendingCallWatcher* done) {
        if (done->isError()) {
            log("FileReveal", "Brak menedżera plików na szynie; otwieram folder");
            openFolder(file);
        }
        done->deleteLater();
    });
}

}  // namespace daverost::platform
