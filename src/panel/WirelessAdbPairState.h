#pragma once

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "usb/UsbBridgeManager.h"
#include "usb/WirelessAdbQrPairingSession.h"

namespace daverost::panel {

enum class WirelessAdbPairMode { qr, code };
// The segment title of a mode.
QString title(WirelessAdbPairMode mode);

// What the wireless adb sheet uses of the USB bridge and of the clock.
struct WirelessAdbServices {
    using Session = WirelessAdbQrPairingSession;
    std::function<std::shared_ptr<Session>(Session::StatusCallback, Session::CompletionCallback)>
        makeQrSession;
    // Pairing by code; blocking, run away from the main thread.
    std::function<UsbBridgeManager::PairingResult(const std::string& hostPort, const std::string& code)> pair;
    // Runs `work` on the main thread after `delay`.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> runLater;

    // The shared bridge, Avahi and the Qt event loop.
    static WirelessAdbServices standard();
};

// One presentation of the wireless adb sheet: the chosen tab, the typed fields, the status line
// and the running QR pairing. Main thread only; `onChange` runs after every change.
class WirelessAdbPairState : public std::enable_shared_from_this<WirelessAdbPairState> {
  public:
    static constexpr std::chrono::milliseconds closeDelay{1200};

    static std::shared_ptr<WirelessAdbPairState> make(WirelessAdbServices services);
    ~WirelessAdbPairState();

    WirelessAdbPairMode mode = WirelessAdbPairMode::qr;
    std::string hostPort;
    std::string pairingCode;
    std::string status;
    // The status is a failure; `statusDetail` holds what adb said, shown under it.
    bool statusIsError = false;
    std::string statusDetail;
    bool isPairing = false;
    QImage qrImage;
    std::shared_ptr<WirelessAdbQrPairingSession> qrSession;
    std::function<void()> onChange;

    // Replaces any running QR pairing by a new one and shows its code once it listens for the
    // phone (never when it can't); `onPaired` runs 1.2 s after a successful pairing.
    void startQrSession(std::function<void()> onPaired);
    void stopQrSession();
    // A tab picked by the user: the status line clears; the QR tab brings a fresh code.
    void changeMode(WirelessAdbPairMode newMode, std::function<void()> close);
    // "Sparuj": the trimmed address and code go to the bridge; a success closes 1.2 s later.
    void pair(std::function<void()> close);

    // The QR code of a text at level M, 8 pixels per module; null when it can't be made.
    static QImage makeQrImage(const QString& text);

  private:
    explicit WirelessAdbPairState(WirelessAdbServices services);
    void changed();
    void showStatus(const std::string& text, bool error = false, const std::string& detail = {});
    // A pairing that failed: our headline with adb's own words under it.
    void showFailure(const std::string& message);

    WirelessAdbServices services_;
};

}  // namespace daverost::panel
