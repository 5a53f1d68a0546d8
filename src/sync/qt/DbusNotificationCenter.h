#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>

#include "sync/UserNotifications.h"

namespace daverost::sync {

// The freedesktop Notifications service on the session bus: each notification carries the
// category as its "category" hint and the action next to the default (click) action; the
// service's ActionInvoked signal is the user's response. The body is the phone's plain text,
// escaped where the service reads markup. Main thread only.
class DbusNotificationCenter : public QObject, public UserNotificationCenter {
    Q_OBJECT
  public:
    // `applicationId` stands for the application's identity (its desktop entry name): without
    // one nothing is registered, as a process without a bundle identifier registers nothing.
    // Responses go to `appState` (none: they are dropped).
    DbusNotificationCenter(QDBusConnection bus, QString applicationId, AppStateServices* appState,
                           QObject* parent = nullptr);

    void registerCategoryAndRequestAuthorization() override;
    void deliver(const std::string& title, const std::string& body, const nlohmann::json& userInfo) override;

    bool isRegistered() const { return registered_; }

  private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

  private:
    void notify(const QString& title, const QString& body, const QByteArray& info);

    QDBusConnection bus_;
    QString applicationId_;
    AppStateServices* appState_;
    bool registered_ = false;
    QHash<uint, QByteArray> userInfo_;  // by notification id, as JSON text
};

}  // namespace daverost::sync
