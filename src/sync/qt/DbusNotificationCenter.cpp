#include "sync/qt/DbusNotificationCenter.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace daverost::sync {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// The text with "&", "<" and ">" written as entities, for a server that reads markup.
QString escapedMarkup(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}
}  // namespace

DbusNotificationCenter::DbusNotificationCenter(QDBusConnection bus, QString applicationId,
                                               AppStateServices* appState, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), applicationId_(std::move(applicationId)), appState_(appState) {}

void DbusNotificationCenter::registerCategoryAndRequestAuthorization() {
    if (applicationId_.isEmpty() || registered_ || !bus_.isConnected()) return;
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
    registered_ = true;
    // The freedesktop service has no permission to ask for; asking for its capabilities starts
    // it when it is activatable. The answer is not needed.
    bus_.asyncCall(
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities")));
}

void DbusNotificationCenter::deliver(const std::string& title, const std::string& body,
                                     const nlohmann::json& userInfo) {
    if (!registered_) return;
    // Whether the body is read as markup is the server's choice, and the server may change
    // while the app runs: it is asked before each notification.
    auto* capabilities =
        new QDBusPendingCallWatcher(bus_.asyncCall(QDBusMessage::createMethodCall(
                                        service, path, interface, QStringLiteral("GetCapabilities"))),
                                    this);
    connect(capabilities, &QDBusPendingCallWatcher::finished, this,
            [this, title = QString::fromStdString(title), body = QString::fromStdString(body),
             info = QByteArray::fromStdString(userInfo.dump())](QDBusPendingCallWatcher* finished) {
                QDBusPendingReply<QStringList> reply = *finished;
                finished->deleteLater();
                // A server that does not answer is not trusted to show markup as text.
                const bool markup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
                notify(title, markup ? escapedMarkup(body) : body, info);
            });
}

void DbusNotificationCenter::notify(const QString& title, const QString& body, const QByteArray& info) {
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QString::fromUtf8(notificationCategoryIdentifier));
    hints.insert(QStringLiteral("desktop-entry"), applicationId_);
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    const QStringList actions{QString::fromUtf8(defaultActionIdentifier), QString(),
                              QString::fromUtf8(openSingleAppActionIdentifier),
                              QString::fromUtf8(openSingleAppActionTitle)};
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QStringLiteral("Daverost") << uint(0) << QString() << title << body << actions << hints
         << int(-1);

    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, info](QDBusPendingCallWatcher* finished) {
                QDBusPendingReply<uint> reply = *finished;
                if (!reply.isError()) userInfo_.insert(reply.value(), info);
                finished->deleteLater();
            });
}

void DbusNotificationCenter::actionInvoked(uint id, const QString& actionKey) {
    // Signals of notifications from other applications come here too: only ours are answered.
    auto it = userInfo_.find(id);
    if (it == userInfo_.end()) return;
    const auto userInfo = nlohmann::json::parse(it->toStdString(), nullptr, false);
    handleNotificationResponse(appState_, actionKey.toStdString(), NotificationUserInfo::from(userInfo));
}

void DbusNotificationCenter::notificationClosed(uint id, uint) {
    userInfo_.remove(id);
}

}  // namespace daverost::sync
