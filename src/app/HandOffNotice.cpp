/*
 * Sends one Notify call over the session bus and waits at most 5000 ms, ignoring the reply.
 */
#include "app/HandOffNotice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace daverost {

void showHandOffNotice(int& argc, char* argv[], const std::string& text) {
    std::optional<QCoreApplication> application;
    // Qt allows one application object per process, so one is made only when none exists; it lives
    // until this function returns.
    if (QCoreApplication::instance() == nullptr) application.emplace(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("daverost"));
    // The urgency hint must travel as a D-Bus byte, hence uchar; 1 is normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    // Notify takes its arguments in this order; 0 replaces no earlier notification, -1 leaves the
    // timeout to the service.
    call << QStringLiteral("Daverost") << 0u << QStringLiteral("phone")
         << QStringLiteral("Nie wysłano plików") << QString::fromStdString(text) << QStringList() << hints
         << -1;
    bus.call(call, QDBus::Block, 5000);
}

}  // namespace daverost
