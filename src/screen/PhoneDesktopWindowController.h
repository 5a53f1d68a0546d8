#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "screen/PhoneScreenStream.h"
#include "screen/ScreenConsentClient.h"

namespace daverost {

class PhoneScreenContext;
class PhoneScreenWindow;

// The ports the phone screen window connects to; the fixed ones unless a test sets its own.
struct PhoneScreenPorts {
    std::int64_t apiForward;     // the computer's end of the USB forward to the phone's API
    std::int64_t screenForward;  // the computer's end of the USB forward to the phone's 49155
    std::int64_t phoneScreen;    // the phone's screen stream port on the network
    static PhoneScreenPorts standard();
};

// Owns the phone screen window: asks the active phone to share its screen, waits for the user's
// consent on the phone, shows the stream and sends the user's input back. Main thread only.
class PhoneDesktopWindowController : private PhoneScreenStreamSink {
  public:
    static PhoneDesktopWindowController& shared();

    explicit PhoneDesktopWindowController(PhoneScreenPorts ports = PhoneScreenPorts::standard(),
                                          std::chrono::milliseconds pollInterval = std::chrono::seconds(1));
    ~PhoneDesktopWindowController() override;

    // Raises the window (built on first use) and connects when no stream runs.
    void show(const PhoneScreenContext& appState);

    PhoneScreenWindow* window() const { return window_.get(); }
    bool isStreaming() const { return stream_.isStreaming(); }
    std::string statusText() const;

    void onBack();
    void onHome();
    void onRecents();
    void onToggleFullscreen();

    static constexpr int maxStatusPolls = 30;

  private:
    struct Endpoints {
        std::string requestHost;
        std::int64_t requestPort = 0;
        std::string streamHost;
        std::int64_t streamPort = 0;
        std::string linkWord;
        std::string token;
    };
    void buildWindow();
    void connectStream(const PhoneScreenContext& appState);
    void pollConsent(const Endpoints& endpoints, int attempt);
    void finishConsent(const Endpoints& endpoints, ScreenConsent consent);
    bool windowVisible() const;
    void windowWillClose();

    void setVideoDimensions(int width, int height) override;
    void resetDecoder() override;
    void enqueueAnnexBFrame(const Bytes& packet, bool isConfig,
                            std::shared_ptr<const void> inFlight) override;
    void setStatusText(const std::string& text) override;

    PhoneScreenPorts ports_;
    std::chrono::milliseconds pollInterval_;
    std::unique_ptr<PhoneScreenWindow> window_;
    ScreenConsentClient consent_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    PhoneScreenStream stream_{*this};
};

}  // namespace daverost
