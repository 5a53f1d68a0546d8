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

bool openFolder(const std::filesystem::path& file) {
    const QString folder = QString::fromStdString(file.parent_path().string());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace

void revealInFileManager(const std::filesystem::path& file, std::function<void(bool shown)> done) {
    if (!done) done = [](bool) {};
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(openFolder(file));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [file, done = std::move(done)](QDBusPendingCallWatcher* answer) {
                         answer->deleteLater();
                         if (!answer->isError()) return done(true);
                         log("FileReveal", "Brak menedżera plików na szynie; otwieram folder");
                         done(openFolder(file));
                     });
}

}  // namespace daverost::platform
