#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceBrowser.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

// One pairing of adb with a phone by Android's wireless-debugging QR code: the QR text names a
// fresh service name and password; the phone that scanned it announces "_adb-tls-pairing._tcp"
// under that name, and once its address is resolved adb pairs with it. Lives on the main thread;
// both callbacks run there.
class WirelessAdbQrPairingSession : public std::enable_shared_from_this<WirelessAdbQrPairingSession> {
  public:
    using StatusCallback = std::function<void(const std::string& text)>;
    using CompletionCallback = std::function<void(bool ok, const std::string& message)>;
    using PairFunction =
        std::function<UsbBridgeManager::PairingResult(const std::string& hostPort, const std::string& code)>;

    // The browser defaults to Avahi and the pairing to the shared bridge's pairWirelessAdb.
    static std::shared_ptr<WirelessAdbQrPairingSession> create(
        StatusCallback onStatus, CompletionCallback onComplete,
        std::unique_ptr<platform::ServiceBrowser> browser = {}, PairFunction pair = {});
    ~WirelessAdbQrPairingSession();

    const std::string& serviceName() const { return serviceName_; }
    const std::string& password() const { return password_; }
    std::string qrPayload() const { return "WIFI:T:ADB;S:" + serviceName_ + ";P:" + password_ + ";;"; }
    bool isFinished() const { return isFinished_; }

    // Both hop to the main queue, so they are safe from any thread.
    void start();
    void stop();

    // The first IPv4 address among socket addresses, as dotted text.
    static std::optional<std::string> firstIPv4Address(const std::vector<Bytes>& addresses);

  private:
    WirelessAdbQrPairingSession(StatusCallback onStatus, CompletionCallback onComplete,
                                std::unique_ptr<platform::ServiceBrowser> browser, PairFunction pair);
    void startOnMain();
    void stopOnMain();
    void didFind(const std::string& name);
    void didResolve(const std::string& name, const platform::ServiceBrowser::Resolution& resolution);
    void didNotResolve(const std::string& name);

    const std::string serviceName_;
    const std::string password_;
    std::unique_ptr<platform::ServiceBrowser> browser_;
    bool browsing_ = false;
    bool isFinished_ = false;
    const StatusCallback onStatus_;
    const CompletionCallback onComplete_;
    const PairFunction pair_;
};

}  // namespace daverost
