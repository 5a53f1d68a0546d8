#pragma once

#include <functional>
#include <memory>
#include <string>

namespace daverost {

class AppState;
class UsbBridgeManager;

// The one-shot actions that make the active phone do something: ring it, answer a message or a
// call, open a link, number or address from this computer's clipboard on it, and send it the
// clipboard text. Main thread only; the requests run on the work pool and report back through
// lastTransferStatus.
class PhoneActionsController : public std::enable_shared_from_this<PhoneActionsController> {
  public:
    struct Dependencies {
        std::shared_ptr<UsbBridgeManager> bridge;  // the shared one when null
        // The sync service when empty; the second argument learns whether the phone took it.
        std::function<void(const std::string&, std::function<void(bool)>)> sendClipboardText;
    };

    static std::shared_ptr<PhoneActionsController> create(AppState& state, Dependencies dependencies);

    void sendClipboardNow();
    void ringPhone();
    void sendQuickReply(const std::string& replyKey, const std::string& text);
    void sendCallAction(const std::string& action);
    void openClipboardUrlOnPhone();

  private:
    PhoneActionsController(AppState& state, Dependencies dependencies);
    std::shared_ptr<UsbBridgeManager> phoneBridge() const;
    // Runs the request in the background, then hands its status (0 for any failure) to `done`
    // on the main thread while this controller lives.
    void post(const std::string& path, const std::string& contentType, const std::string& body,
              int timeoutSeconds, std::function<void(PhoneActionsController&, int)> done);

    AppState& state_;
    Dependencies dependencies_;
};

}  // namespace daverost
