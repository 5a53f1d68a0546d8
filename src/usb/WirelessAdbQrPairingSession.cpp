/*
 * Pairs wireless adb by QR code: a session makes up a service name and a password, then watches
 * mDNS for a phone announcing that name. A match is resolved to an address and port, and the
 * pairing then runs in the background with the password as its code. start and stop post their
 * work to the main queue, and the browser's callbacks hold the session weakly. isFinished_ makes
 * later browser events harmless once pairing has begun or browsing has failed to start.
 */
#include "usb/WirelessAdbQrPairingSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <random>

#include "platform/Crypto.h"
#include "platform/MainQueue.h"
#include "platform/WorkQueue.h"

namespace daverost {

namespace {

const char* const serviceType = "_adb-tls-pairing._tcp";
const char* const serviceDomain = "local";
constexpr auto resolveTimeout = std::chrono::milliseconds(8000);

// Six digits from 100000 to 999999, drawn from the system's random source.
std::string sixDigits() {
    std::uint8_t bytes[8] = {};
    // If the system source fails, the standard library's random device fills the bytes instead,
    // one draw for each.
    if (!platform::crypto::randomBytes(bytes, sizeof bytes)) {
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
    }
    std::uint64_t value = 0;
    for (auto byte : bytes) value = (value << 8) | byte;
    // The remainder is below 900000, so adding 100000 always gives six digits: a value of 1234567
    // leaves 334567 and becomes 434567.
    return std::to_string(100000 + value % 900000);
}

}  // namespace

std::shared_ptr<WirelessAdbQrPairingSession> WirelessAdbQrPairingSession::create(
    StatusCallback onStatus, CompletionCallback onComplete, std::unique_ptr<platform::ServiceBrowser> browser,
    PairFunction pair) {
    // A null browser or an empty pair function selects the real one; passing them in lets a caller
    // replace mDNS and adb.
    if (!browser) browser = platform::ServiceBrowser::avahi();
    if (!pair) {
        pair = [](const std::string& hostPort, const std::string& code) {
            return UsbBridgeManager::shared().pairWirelessAdb(hostPort, code);
        };
    }
    // The session must be owned by a shared_ptr: start, stop and the callbacks reach it through
    // weak_from_this, which would otherwise be empty and make them do nothing.
    return std::shared_ptr<WirelessAdbQrPairingSession>(new WirelessAdbQrPairingSession(
        std::move(onStatus), std::move(onComplete), std::move(browser), std::move(pair)));
}

// Name and password are drawn once, so stopping and starting the same session keeps both and a QR
// code made from them stays valid for it.
WirelessAdbQrPairingSession::WirelessAdbQrPairingSession(StatusCallback onStatus,
                                                         CompletionCallback onComplete,
                                                         std::unique_ptr<platform::ServiceBrowser> browser,
                                                         PairFunction pair)
    : serviceName_("studio-" + sixDigits()),
      password_(sixDigits()),
      browser_(std::move(browser)),
      onStatus_(std::move(onStatus)),
      onComplete_(std::move(onComplete)),
      pair_(std::move(pair)) {}

WirelessAdbQrPairingSession::~WirelessAdbQrPairingSession() {
    if (browser_) browser_->stop();
}

// A session released before the main queue gets to this is simply not started.
void WirelessAdbQrPairingSession::start() {
    std::weak_ptr<WirelessAdbQrPairingSession> weak = weak_from_this();
    platform::postToMain([weak] {
        if (auto self = weak.lock()) self->startOnMain();
    });
}

void WirelessAdbQrPairingSession::stop() {
    std::weak_ptr<WirelessAdbQrPairingSession> weak = weak_from_this();
    platform::postToMain([weak] {
        if (auto self = weak.lock()) self->stopOnMain();
    });
}

void WirelessAdbQrPairingSession::startOnMain() {
    // Ends a browse that is still running, so start may be called again; clearing isFinished_ lets
    // the session react to phones once more.
    stopOnMain();
    isFinished_ = false;
    std::weak_ptr<WirelessAdbQrPairingSession> weak = weak_from_this();
    platform::ServiceBrowser::Callbacks callbacks;
    callbacks.found = [weak](const std::string& name) {
        if (auto self = weak.lock()) self->didFind(name);
    };
    callbacks.resolved = [weak](const std::string& name,
                                const platform::ServiceBrowser::Resolution& resolution) {
        if (auto self = weak.lock()) self->didResolve(name, resolution);
    };
    callbacks.resolveFailed = [weak](const std::string& name) {
        if (auto self = weak.lock()) self->didNotResolve(name);
    };
    std::string error;
    // browsing_ is still false on failure, so a later stop doesn't touch a browser that never
    // started.
    if (!browser_->start(serviceType, serviceDomain, std::move(callbacks), &error)) {
        // Without an mDNS daemon the phone's announcement can't be seen; pairing by code still works.
        isFinished_ = true;
        if (onComplete_)
            onComplete_(false,
                        "Parowanie kodem QR jest niedostępne (brak usługi Avahi). Użyj parowania kodem.");
        return;
    }
    browsing_ = true;
    if (onStatus_) onStatus_("Oczekiwanie na zeskanowanie kodu QR...");
}

// Stops the browsing only: isFinished_ stays as it was and onComplete_ isn't called.
void WirelessAdbQrPairingSession::stopOnMain() {
    if (browsing_) browser_->stop();
    browsing_ = false;
}

// The announced name need only contain serviceName_, so extra text around it does no harm.
void WirelessAdbQrPairingSession::didFind(const std::string& name) {
    if (isFinished_) return;
    if (name.find(serviceName_) == std::string::npos) return;  // another phone or another attempt
    if (onStatus_) onStatus_("Wykryto telefon, łączenie...");
    browser_->resolve(name, resolveTimeout);
}

void WirelessAdbQrPairingSession::didResolve(const std::string&,
                                             const platform::ServiceBrowser::Resolution& resolution) {
    // These early returns leave the session open, so a later and better resolution can still lead
    // to pairing.
    if (isFinished_ || resolution.port < 1) return;
    std::string host;
    // An IPv4 address is preferred. Otherwise the host name is used without its outer dots, so
    // "phone.local." becomes "phone.local".
    if (const auto address = firstIPv4Address(resolution.addresses)) {
        host = *address;
    } else {
        host = resolution.hostName;
        while (!host.empty() && host.front() == '.') host.erase(host.begin());
        while (!host.empty() && host.back() == '.') host.pop_back();
    }
    if (host.empty()) return;
    // Set before pairing starts, so a second resolution of the same phone can't start a second
    // pairing.
    isFinished_ = true;
    stopOnMain();

    const std::string hostPort = host + ":" + std::to_string(resolution.port);
    if (onStatus_) onStatus_("Parowanie z " + hostPort + "...");
    // The pairing runs to its end even when the session is stopped or released meanwhile.
    auto pair = pair_;
    // Both functions and the password are copied, so the background work needs nothing from the
    // session.
    auto onComplete = onComplete_;
    const std::string code = password_;
    platform::runInBackground<UsbBridgeManager::PairingResult>(
        [pair, hostPort, code] { return pair(hostPort, code); },
        [onComplete](UsbBridgeManager::PairingResult result) {
            if (onComplete) onComplete(result.ok, result.message);
        });
}

// The session isn't finished by this: browsing goes on, and another announcement can be tried.
void WirelessAdbQrPairingSession::didNotResolve(const std::string&) {
    if (isFinished_) return;
    if (onStatus_) onStatus_("Nie udało się odczytać adresu telefonu, spróbuj ponownie.");
}

std::optional<std::string> WirelessAdbQrPairingSession::firstIPv4Address(
    const std::vector<Bytes>& addresses) {
    for (const auto& address : addresses) {
        // The upper limit keeps the copy below inside storage; anything shorter than sockaddr_in
        // can't hold an IPv4 address.
        if (address.size() > sizeof(sockaddr_storage) || address.size() < sizeof(sockaddr_in)) continue;
        sockaddr_storage storage{};
        // Copying the bytes gives them the alignment a socket address needs, which the byte buffer
        // doesn't promise.
        std::memcpy(&storage, address.data(), address.size());
        if (storage.ss_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return std::string(text);
    }
    return std::nullopt;
}

}  // namespace daverost
