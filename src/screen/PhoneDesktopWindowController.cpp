/*
 * Drives the phone screen window from opening to streaming. show() builds or raises the window,
 * then connectStream() picks the USB or network endpoints and asks the phone to start sharing. If
 * the phone is not ready yet, pollConsent() repeats the question until finishConsent() either
 * starts the receiver or reports that consent was not given. The stream reports back through the
 * sink methods at the end, while clicks, keys and gestures travel the other way as JSON events on
 * the same stream.
 */
#include "screen/PhoneDesktopWindowController.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "screen/H264DisplayView.h"
#include "screen/PhoneScreenContext.h"
#include "screen/PhoneScreenWindow.h"
#include "screen/ScreenInputEvents.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

PhoneScreenPorts PhoneScreenPorts::standard() {
    // Filled in field order: the API forward, the screen forward, then the port on the phone
    // itself.
    return {UsbBridgeManager::tunnelLocalPort, UsbBridgeManager::screenTunnelLocalPort, 49155};
}

PhoneDesktopWindowController& PhoneDesktopWindowController::shared() {
    // Created on first use and not deleted, so static destruction at exit does not tear down
    // widgets after the application object has gone.
    static auto* controller = new PhoneDesktopWindowController();
    return *controller;
}

PhoneDesktopWindowController::PhoneDesktopWindowController(PhoneScreenPorts ports,
                                                           std::chrono::milliseconds pollInterval)
    : ports_(ports), pollInterval_(pollInterval) {}

PhoneDesktopWindowController::~PhoneDesktopWindowController() {
    *alive_ = false;
    // Stopped here, while the window and the sink methods that the stream reports to still exist.
    stream_.stopStream();
}

std::string PhoneDesktopWindowController::statusText() const {
    return window_ ? window_->statusLabel()->text().toStdString() : std::string();
}

void PhoneDesktopWindowController::show(const PhoneScreenContext& appState) {
    // Closing leaves `window_` set, so a later show() reuses the same window and its callbacks,
    // and connects again because closing stopped the stream.
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        if (!stream_.isStreaming()) connectStream(appState);
        return;
    }
    buildWindow();
    // Subtracting half the window's size centres it: a 400x800 window on a 1600x1000 area at the
    // origin moves to (600, 100).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window_->move(screen->availableGeometry().center() - window_->rect().center());
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->displayView()->setFocus(Qt::OtherFocusReason);
    connectStream(appState);
}

void PhoneDesktopWindowController::buildWindow() {
    window_ = std::make_unique<PhoneScreenWindow>();
    window_->onClose = [this] { windowWillClose(); };
    auto* view = window_->displayView();
    // Copied into each callback below, so the view needs to know nothing of the stream.
    auto send = [this](const nlohmann::json& event) { stream_.sendInputJSON(event); };
    view->onTap = [send](double x, double y) { send(screeninput::tap(x, y)); };
    view->onDrag = [send](double x1, double y1, double x2, double y2, int duration) {
        send(screeninput::drag(x1, y1, x2, y2, duration));
    };
    view->onScroll = [send](double x, double y, double delta) { send(screeninput::scroll(x, y, delta)); };
    // A right click sends the same event as the back button.
    view->onRightClick = [send] { send(screeninput::action("back")); };
    view->onTypeText = [send](const std::string& text) { send(screeninput::text(text)); };
    view->onSpecialKey = [send](const std::string& name) { send(screeninput::key(name)); };
    // The window is the connection's context object, so Qt drops these handlers together with it.
    QObject::connect(window_->backButton(), &QToolButton::clicked, window_.get(), [this] { onBack(); });
    QObject::connect(window_->homeButton(), &QToolButton::clicked, window_.get(), [this] { onHome(); });
    QObject::connect(window_->recentsButton(), &QToolButton::clicked, window_.get(), [this] { onRecents(); });
    QObject::connect(window_->fullScreenButton(), &QToolButton::clicked, window_.get(),
                     [this] { onToggleFullscreen(); });
}

void PhoneDesktopWindowController::onBack() {
    stream_.sendInputJSON(screeninput::action("back"));
}

void PhoneDesktopWindowController::onHome() {
    stream_.sendInputJSON(screeninput::action("home"));
}

void PhoneDesktopWindowController::onRecents() {
    stream_.sendInputJSON(screeninput::action("recents"));
}

void PhoneDesktopWindowController::onToggleFullscreen() {
    if (!window_) return;
    if (window_->isFullScreen())
        window_->showNormal();
    else
        window_->showFullScreen();
}

void PhoneDesktopWindowController::connectStream(const PhoneScreenContext& appState) {
    const auto device = appState.activeDevice();
    if (!device) {
        setStatusText("Brak połączonego telefonu");
        return;
    }
    // Read once for the whole attempt, so the requests and the stream use the same link even if
    // the tunnel changes meanwhile. Over USB both hosts are the loopback address and the ports are
    // the local forwards; over the network both are the phone's own address, with the stream on
    // 49155 by default.
    const bool tunnel = appState.isUSBTunnelActive();
    Endpoints endpoints;
    endpoints.requestHost = tunnel ? "127.0.0.1" : device->ipAddress;
    endpoints.requestPort = tunnel ? ports_.apiForward : device->port;
    endpoints.streamHost = tunnel ? "127.0.0.1" : device->ipAddress;
    endpoints.streamPort = tunnel ? ports_.screenForward : ports_.phoneScreen;
    endpoints.linkWord = tunnel ? "USB-C" : "Wi-Fi";
    endpoints.token = device->authToken;
    setStatusText("Uruchamianie ekranu (" + endpoints.linkWord + ")...");

    // The controller holds the only lasting reference to `alive_`, so an expired pointer means it
    // is gone. Callbacks must check this before they touch a member.
    std::weak_ptr<bool> alive = alive_;
    consent_.callScreenEndpoint("/mirel-api/start-screen", endpoints.requestHost, endpoints.requestPort,
                                endpoints.token, [this, alive, endpoints](ScreenConsent consent) {
                                    if (alive.expired()) return;
                                    if (consent.ready) return finishConsent(endpoints, consent);
                                    setStatusText("Zaakceptuj udostępnianie ekranu na telefonie...");
                                    pollConsent(endpoints, 1);
                                });
}

// Each reply schedules the next attempt, so requests of one chain do not overlap. Counting starts
// at 1 and ends at `maxStatusPolls`: with the defaults that is 30 requests, each sent a second
// after the previous reply.
void PhoneDesktopWindowController::pollConsent(const Endpoints& endpoints, int attempt) {
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(pollInterval_, window_.get(), [this, alive, endpoints, attempt] {
        // A closed window ends the chain here, without another request.
        if (alive.expired() || !windowVisible()) return;
        consent_.callScreenEndpoint("/mirel-api/screen-status", endpoints.requestHost, endpoints.requestPort,
                                    endpoints.token,
                                    [this, alive, endpoints, attempt](ScreenConsent consent) {
                                        if (alive.expired()) return;
                                        // The last attempt hands over its answer even when it is
                                        // not ready, and finishConsent() turns that into the
                                        // message.
                                        if (consent.ready || attempt >= maxStatusPolls)
                                            return finishConsent(endpoints, consent);
                                        pollConsent(endpoints, attempt + 1);
                                    });
    });
}

void PhoneDesktopWindowController::finishConsent(const Endpoints& endpoints, ScreenConsent consent) {
    // Checked again because the user may have closed the window while the request was under way;
    // the stream must not start behind a hidden window.
    if (!windowVisible()) return;
    if (!consent.ready) {
        setStatusText("Nie uzyskano zgody na ekran w telefonie");
        return;
    }
    // Missing input permission does not hold back the picture: the stream starts either way, and
    // the text only adds a hint.
    setStatusText(consent.inputReady
                      ? "Połączono (" + endpoints.linkWord + ")"
                      : "Połączono (" + endpoints.linkWord + ") • włącz Ułatwienia dostępu w telefonie");
    stream_.startTcpReceiver(endpoints.streamHost, endpoints.streamPort, endpoints.token);
}

bool PhoneDesktopWindowController::windowVisible() const {
    return window_ && window_->isVisible();
}

void PhoneDesktopWindowController::windowWillClose() {
    stream_.stopStream();
}

// The sink methods do nothing until a window has been built.
void PhoneDesktopWindowController::setVideoDimensions(int width, int height) {
    if (window_) window_->displayView()->setVideoDimensions(width, height);
}

void PhoneDesktopWindowController::resetDecoder() {
    if (window_) window_->displayView()->resetDecoder();
}

void PhoneDesktopWindowController::enqueueAnnexBFrame(const Bytes& packet, bool isConfig,
                                                      std::shared_ptr<const void> inFlight) {
    // The view takes over `inFlight`; without a window it is released when this call ends.
    if (window_) window_->displayView()->enqueueAnnexBFrame(packet, isConfig, std::move(inFlight));
}

void PhoneDesktopWindowController::setStatusText(const std::string& text) {
    if (window_) window_->statusLabel()->setText(QString::fromStdString(text));
}

}  // namespace daverost
