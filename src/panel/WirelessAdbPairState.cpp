#include "panel/WirelessAdbPairState.h"

#include <QCoreApplication>
#include <QTimer>

#include "panel/QrImage.h"
#include "platform/WorkQueue.h"
#include "usb/AdbOutput.h"

namespace daverost::panel {

QString title(WirelessAdbPairMode mode) {
    return mode == WirelessAdbPairMode::qr ? QStringLiteral("Kod QR") : QStringLiteral("Kod parowania");
}

WirelessAdbServices WirelessAdbServices::standard() {
    WirelessAdbServices services;
    services.makeQrSession = [](Session::StatusCallback onStatus, Session::CompletionCallback onComplete) {
        return Session::create(std::move(onStatus), std::move(onComplete));
    };
    services.pair = [](const std::string& hostPort, const std::string& code) {
        return UsbBridgeManager::shared().pairWirelessAdb(hostPort, code);
    };
    services.runLater = [](std::chrono::milliseconds delay, std::function<void()> work) {
        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(work));
    };
    return services;
}

std::shared_ptr<WirelessAdbPairState> WirelessAdbPairState::make(WirelessAdbServices services) {
    return std::shared_ptr<WirelessAdbPairState>(new WirelessAdbPairState(std::move(services)));
}

WirelessAdbPairState::WirelessAdbPairState(WirelessAdbServices services) : services_(std::move(services)) {}

WirelessAdbPairState::~WirelessAdbPairState() {
    if (qrSession) qrSession->stop();
}

void WirelessAdbPairState::changed() {
    if (onChange) onChange();
}

QImage WirelessAdbPairState::makeQrImage(const QString& text) {
    return panel::qrImage(text, platform::QrCode::Correction::medium, 8, 1);
}

void WirelessAdbPairState::startQrSession(std::function<void()> onPaired) {
    stopQrSession();
    std::weak_ptr<WirelessAdbPairState> weak = weak_from_this();
    auto onStatus = [weak](const std::string& text) {
        if (auto self = weak.lock()) {
            self->status = text;
            self->changed();
        }
    };
    // The close is scheduled even when this presentation is gone by then.
    auto onComplete = [weak, onPaired = std::move(onPaired), runLater = services_.runLater](
                          bool ok, const std::string& message) {
        if (auto self = weak.lock()) {
            self->status = message;
            self->changed();
        }
        if (ok && onPaired && runLater) runLater(closeDelay, onPaired);
    };
    qrSession = services_.makeQrSession(std::move(onStatus), std::move(onComplete));
    qrImage = qrSession ? makeQrImage(QString::fromStdString(qrSession->qrPayload())) : QImage();
    changed();
    if (qrSession) qrSession->start();
}

void WirelessAdbPairState::stopQrSession() {
    if (!qrSession) return;
    qrSession->stop();
    qrSession.reset();
}

void WirelessAdbPairState::changeMode(WirelessAdbPairMode newMode, std::function<void()> close) {
    if (newMode == mode) return;
    mode = newMode;
    status.clear();
    if (mode == WirelessAdbPairMode::code) {
        stopQrSession();
        changed();
    } else {
        startQrSession(std::move(close));
    }
}

void WirelessAdbPairState::pair(std::function<void()> close) {
    const std::string host = adb::trimmed(hostPort);
    const std::string code = adb::trimmed(pairingCode);
    if (host.empty() || code.empty()) {
        status = "Wpisz adres IP:port oraz kod parowania.";
        changed();
        return;
    }
    isPairing = true;
    status = "Łączenie z telefonem...";
    changed();
    // The answer goes into this presentation even when the sheet has closed meanwhile.
    auto self = shared_from_this();
    platform::runInBackground<UsbBridgeManager::PairingResult>(
        [pair = services_.pair, host, code] {
            return pair ? pair(host, code)
                        : UsbBridgeManager::PairingResult{false, "Nie udało się sparować ADB"};
        },
        [self, close = std::move(close)](UsbBridgeManager::PairingResult result) {
            self->isPairing = false;
            self->status = result.message;
            self->changed();
            if (result.ok && close && self->services_.runLater) self->services_.runLater(closeDelay, close);
        });
}

}  // namespace daverost::panel
