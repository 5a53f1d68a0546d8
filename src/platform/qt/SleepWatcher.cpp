/*
 * Subscribes to logind's sleep signal once and passes each wake-up to the callback given to
 * start().
 */
#include "platform/qt/SleepWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include "platform/Log.h"

namespace daverost::platform {

namespace {
const QString loginService = QStringLiteral("org.freedesktop.login1");
}

SleepWatcher::SleepWatcher(QObject* parent) : QObject(parent) {}

bool SleepWatcher::start(std::function<void()> onWake) {
    // Stored before the started_ check, so a second start() swaps the callback without a second
    // connection, which would run it twice per wake-up.
    onWake_ = std::move(onWake);
    if (started_) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(loginService).value()) {
        log("AppState", "Brak usługi logind — wybudzenie komputera nie będzie wykrywane");
        return false;
    }
    started_ = bus.connect(loginService, QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"),
                           QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    return started_;
}

void SleepWatcher::prepareForSleep(bool sleeping) {
    // logind sends true before sleeping and false after waking, so only the latter calls back.
    if (!sleeping && onWake_) onWake_();
}

}  // namespace daverost::platform
