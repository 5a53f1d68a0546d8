/*
 * Holds the data behind one presentation of the sheet and reports changes through onChange. The QR
 * path creates a session from the injected services, whose callbacks write back through a weak
 * pointer, so a session doesn't keep the state alive. The code path sends a blocking call to a
 * background worker, and its completion holds the state strongly until the answer is in. On
 * success both paths hand the caller's close function to runLater with closeDelay.
 */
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
        // The application object as context makes the work run in its thread, whichever thread
        // asks, and drops the work if that object is gone first.
        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(work));
    };
    return services;
}

std::shared_ptr<WirelessAdbPairState> WirelessAdbPairState::make(WirelessAdbServices services) {
    // A plain new, because std::make_shared can't reach the private constructor. The shared owner
    // must exist before startQrSession() or pair(), which take weak and shared pointers to this
    // object.
    return std::shared_ptr<WirelessAdbPairState>(new WirelessAdbPairState(std::move(services)));
}

WirelessAdbPairState::WirelessAdbPairState(WirelessAdbServices services) : services_(std::move(services)) {}

WirelessAdbPairState::~WirelessAdbPairState() {
    // The session is shared, so dropping our pointer alone need not end it.
    if (qrSession) qrSession->stop();
}

void WirelessAdbPairState::changed() {
    if (onChange) onChange();
}

void WirelessAdbPairState::showStatus(const std::string& text, bool error, const std::string& detail) {
    status = text;
    statusIsError = error;
    statusDetail = detail;
    changed();
}

void WirelessAdbPairState::showFailure(const std::string& message) {
    const std::string headline = "Nie udało się sparować ADB";
    const std::string detail = adb::trimmed(message);
    // The fallback message in pair() equals the headline; without this test the sheet would show
    // the same sentence twice.
    showStatus(headline, true, detail == headline ? std::string() : detail);
}

QImage WirelessAdbPairState::makeQrImage(const QString& text) {
    return panel::qrImage(text, platform::QrCode::Correction::medium, 8, 1);
}

void WirelessAdbPairState::startQrSession(std::function<void()> onPaired) {
    stopQrSession();
    std::weak_ptr<WirelessAdbPairState> weak = weak_from_this();
    // The code is drawn with the session's first report, that it listens: a session that can't
    // (no Avahi) says so without ever showing a code no phone could answer.
    auto code = std::make_shared<QImage>();
    // Shared by both callbacks: the first report sets it, and the completion reads it to tell a
    // session that never listened, whose message stands alone, from a pairing that failed later,
    // whose message goes under the headline.
    auto listening = std::make_shared<bool>(false);
    // Reports of a session already replaced or stopped (its start may still be queued) are dropped.
    auto session = std::make_shared<const WirelessAdbQrPairingSession*>(nullptr);
    auto onStatus = [weak, code, listening, session](const std::string& text) {
        *listening = true;
        // After stopQrSession() qrSession is null, and after a restart it points elsewhere, so a
        // late report fails this comparison.
        if (auto self = weak.lock(); self && self->qrSession.get() == *session) {
            self->qrImage = *code;
            self->showStatus(text);
        }
    };
    // The close is scheduled even when this presentation is gone by then.
    auto onComplete = [weak, listening, onPaired = std::move(onPaired), runLater = services_.runLater](
                          bool ok, const std::string& message) {
        if (auto self = weak.lock()) {
            if (ok)
                self->showStatus(message);
            else if (!*listening)
                self->showStatus(message, true);
            else
                self->showFailure(message);
        }
        // runLater was copied into the lambda because services_ dies with the state.
        if (ok && onPaired && runLater) runLater(closeDelay, onPaired);
    };
    qrSession = services_.makeQrSession(std::move(onStatus), std::move(onComplete));
    *session = qrSession.get();
    if (qrSession) *code = makeQrImage(QString::fromStdString(qrSession->qrPayload()));
    // The old code goes now, and the new one waits in `code` for the first report. start() comes
    // last, so a report made during that call finds `session` and `code` filled and isn't wiped by
    // these resets.
    qrImage = QImage();
    statusIsError = false;
    statusDetail.clear();
    changed();
    if (qrSession) qrSession->start();
}

// Doesn't call changed(); a caller that alters what is shown has to announce it.
void WirelessAdbPairState::stopQrSession() {
    if (!qrSession) return;
    qrSession->stop();
    qrSession.reset();
}

void WirelessAdbPairState::changeMode(WirelessAdbPairMode newMode, std::function<void()> close) {
    // Picking the current tab again keeps the running session and its code.
    if (newMode == mode) return;
    mode = newMode;
    status.clear();
    statusIsError = false;
    statusDetail.clear();
    if (mode == WirelessAdbPairMode::code) {
        stopQrSession();
        changed();
    } else {
        // No changed() here, since startQrSession() calls it after its own resets.
        startQrSession(std::move(close));
    }
}

void WirelessAdbPairState::pair(std::function<void()> close) {
    const std::string host = adb::trimmed(hostPort);
    const std::string code = adb::trimmed(pairingCode);
    if (host.empty() || code.empty()) {
        // Shown as a hint, not an error: nothing has been tried yet.
        showStatus("Wpisz adres IP:port oraz kod parowania.");
        return;
    }
    if (const auto problem = WirelessAdbPairing::addressProblem(host); !problem.empty()) {
        showStatus(problem, true);
        return;
    }
    // Set before showStatus(), which calls onChange, so the observer sees the flag and the text
    // together. The completion clears it in the same order.
    isPairing = true;
    showStatus("Łączenie z telefonem...");
    // The answer goes into this presentation even when the sheet has closed meanwhile.
    auto self = shared_from_this();
    // The worker gets copies of the function, address and code, so it never touches the state from
    // its own thread.
    platform::runInBackground<UsbBridgeManager::PairingResult>(
        [pair = services_.pair, host, code] {
            return pair ? pair(host, code)
                        : UsbBridgeManager::PairingResult{false, "Nie udało się sparować ADB"};
        },
        [self, close = std::move(close)](UsbBridgeManager::PairingResult result) {
            self->isPairing = false;
            if (result.ok)
                self->showStatus(result.message);
            else
                self->showFailure(result.message);
            if (result.ok && close && self->services_.runLater) self->services_.runLater(closeDelay, close);
        });
}

}  // namespace daverost::panel
