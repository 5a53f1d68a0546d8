#pragma once

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QNetworkAccessManager;

namespace daverost {

// The phone's answer to a screen-sharing consent request.
struct ScreenConsent {
    bool ready = false;       // the user agreed: the stream may be opened
    bool inputReady = false;  // the phone will also carry out input
    bool operator==(const ScreenConsent&) const = default;
};

// Consent counts only from a 200 reply whose JSON object holds the Boolean "ready" true; any
// other status, body or key type is no consent.
ScreenConsent parseScreenConsent(int httpStatus, const QByteArray& body);

// Plain HTTP POSTs to the phone's consent endpoints ("/mirel-api/start-screen",
// "/mirel-api/screen-status") with the bearer token and no body. Main thread; the answer comes
// back on it without blocking it.
class ScreenConsentClient {
  public:
    explicit ScreenConsentClient(std::chrono::milliseconds timeout = std::chrono::seconds(4));
    ~ScreenConsentClient();

    void callScreenEndpoint(const std::string& path, const std::string& host, std::int64_t port,
                            const std::string& token, std::function<void(ScreenConsent)> done);

  private:
    std::unique_ptr<QNetworkAccessManager> network_;
    std::chrono::milliseconds timeout_;
};

}  // namespace daverost
