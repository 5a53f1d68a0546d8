/*
 * Sends one POST per call and reduces whatever comes back to a ScreenConsent. A bad address or a
 * failed transfer gives the default with both flags false, so `done` can't tell a refusal from a
 * failure. Calls are independent, and overlapping ones may finish in any order.
 */
#include "screen/ScreenConsentClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace daverost {

ScreenConsent parseScreenConsent(int httpStatus, const QByteArray& body) {
    if (httpStatus != 200) return {};
    const auto document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return {};
    const auto object = document.object();
    const auto flag = [&](const char* key) {
        const auto value = object.value(QLatin1String(key));
        // A missing key, 1 or "true" all count as false.
        return value.isBool() && value.toBool();
    };
    return {flag("ready"), flag("inputReady")};
}

ScreenConsentClient::ScreenConsentClient(std::chrono::milliseconds timeout)
    : network_(std::make_unique<QNetworkAccessManager>()), timeout_(timeout) {}

ScreenConsentClient::~ScreenConsentClient() = default;

void ScreenConsentClient::callScreenEndpoint(const std::string& path, const std::string& host,
                                             std::int64_t port, const std::string& token,
                                             std::function<void(ScreenConsent)> done) {
    const QUrl url(QString::fromStdString("http://" + host + ":" + std::to_string(port) + path),
                   QUrl::StrictMode);
    // Here `done` runs before the call returns, unlike the network answer, which comes later.
    if (!url.isValid() || url.host().isEmpty() || port < 0 || port > 65535) {
        done({});
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(timeout_.count()));
    request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
    QNetworkReply* reply = network_->post(request, QByteArray());
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        // The reply is still emitting its signal, so its deletion is left to the event loop.
        reply->deleteLater();
        // Qt also reports statuses such as 403 as errors. Those have a status code and go on to
        // the parser, which rejects them; only a reply without one ends here.
        if (reply->error() != QNetworkReply::NoError &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
            done({});
            return;
        }
        done(parseScreenConsent(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                reply->readAll()));
    });
}

}  // namespace daverost
