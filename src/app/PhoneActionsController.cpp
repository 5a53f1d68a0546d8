/*
 * Sends the user's one-shot commands to the active phone and writes their outcome to
 * lastTransferStatus. Ring, reply and call actions go through post, which picks the endpoint on
 * the calling thread, sends on a worker and brings the status back. Opening a clipboard text runs
 * its own background job, because it tries the bridge before the API. Callbacks hold the
 * controller weakly, so a late answer is dropped once it is gone.
 */
#include "app/PhoneActionsController.h"

#include "app/ActivePhoneEndpoint.h"
#include "app/AppState.h"
#include "app/PhoneActionRules.h"
#include "app/PhoneApiRequest.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/WorkQueue.h"
#include "sync/MacSyncManager.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {

constexpr const char* plainJson = "application/json";

}  // namespace

std::shared_ptr<PhoneActionsController> PhoneActionsController::create(AppState& state,
                                                                       Dependencies dependencies) {
    // The constructor is private, so make_shared cannot reach it. The controller has to be owned
    // by a shared_ptr, or weak_from_this would give the callbacks an empty pointer.
    return std::shared_ptr<PhoneActionsController>(
        new PhoneActionsController(state, std::move(dependencies)));
}

PhoneActionsController::PhoneActionsController(AppState& state, Dependencies dependencies)
    : state_(state), dependencies_(std::move(dependencies)) {}

std::shared_ptr<UsbBridgeManager> PhoneActionsController::phoneBridge() const {
    return dependencies_.bridge ? dependencies_.bridge : UsbBridgeManager::shared().shared_from_this();
}

void PhoneActionsController::post(const std::string& path, const std::string& contentType,
                                  const std::string& body, int timeoutSeconds,
                                  std::function<void(PhoneActionsController&, int)> done) {
    // Without an endpoint nothing is sent and done does not run.
    const auto endpoint = activePhoneEndpoint(state_);
    if (!endpoint) return;
    platform::runInBackground<int>(
        [endpoint = *endpoint, path, contentType, body = toBytes(body), timeoutSeconds] {
            return sendPhoneApiRequest(endpoint, path, contentType, body, timeoutSeconds);
        },
        [weak = weak_from_this(), done = std::move(done)](int status) {
            if (const auto self = weak.lock()) done(*self, status);
        });
}

void PhoneActionsController::sendClipboardNow() {
    const auto text = state_.pasteboard().readText();
    // An unreadable clipboard and an empty one get the same message.
    if (!text || text->empty()) {
        state_.lastTransferStatus = "Schowek komputera jest pusty";
        return;
    }
    // Said once the phone has answered: a phone that is down never got it.
    auto delivered = [weak = weak_from_this()](bool taken) {
        if (const auto self = weak.lock())
            self->state_.lastTransferStatus =
                taken ? "Wysłano schowek na telefon" : "Nie udało się wysłać schowka na telefon";
    };
    if (dependencies_.sendClipboardText) {
        dependencies_.sendClipboardText(*text, std::move(delivered));
    } else {
        MacSyncManager::shared().sendClipboardToPhone(*text, std::move(delivered));
    }
}

void PhoneActionsController::ringPhone() {
    // Checked before the status is set, so no ringing is announced without an active phone.
    if (!state_.activeDevice.get()) return;
    state_.lastTransferStatus = "Dzwonię na telefon...";
    post("/mirel-api/ring", plainJson, "{}", 4, [](PhoneActionsController& self, int status) {
        self.state_.lastTransferStatus = status == 200 ? "Telefon dzwoni (9s)" : "Nie udało się zadzwonić";
    });
}

void PhoneActionsController::sendQuickReply(const std::string& replyKey, const std::string& text) {
    // An empty key or text stops the reply before a request is built.
    if (!state_.activeDevice.get() || replyKey.empty() || text.empty()) return;
    const auto body = sync::serializeStringDictionary({{"replyKey", replyKey}, {"text", text}});
    if (!body) return;
    post("/mirel-api/reply", sync::jsonContentType, *body, 5, [](PhoneActionsController& self, int status) {
        self.state_.lastTransferStatus =
            status == 200 ? "Wysłano odpowiedź z komputera" : "Nie udało się wysłać odpowiedzi";
    });
}

void PhoneActionsController::sendCallAction(const std::string& action) {
    if (!state_.activeDevice.get()) return;
    const auto body = sync::serializeStringDictionary({{"action", action}});
    if (!body) return;
    // The status is dropped: a call action reports neither success nor failure to the user.
    post("/mirel-api/call-action", sync::jsonContentType, *body, 4, [](PhoneActionsController&, int) {});
}

void PhoneActionsController::openClipboardUrlOnPhone() {
    // Trimming comes before the empty test, so a clipboard of blanks also gets the hint about what
    // to copy.
    const std::string text = trimmedText(state_.pasteboard().readText().value_or(""));
    if (text.empty()) {
        state_.lastTransferStatus = "Skopiuj link, numer tel. lub adres na komputerze";
        return;
    }
    // Resolved here because state_ belongs to the main thread; the worker gets a copy, and the
    // progress text appears only when there is an endpoint to try.
    const auto endpoint = activePhoneEndpoint(state_);
    if (!endpoint) return;
    const ClipboardTarget target = clipboardTarget(text);
    state_.lastTransferStatus = "Przekazywanie na telefon...";
    // adb opens web links itself; everything else, and a link adb could not open, goes to the API.
    platform::runInBackground<bool>(
        [bridge = phoneBridge(), endpoint = *endpoint, url = target.url] {
            // Success here ends the job, so the phone is not asked to open the same address twice.
            if (bridge->openUrlOnPhone(url)) return true;
            const auto body = sync::serializeStringDictionary({{"url", url}});
            if (!body) return false;
            return sendPhoneApiRequest(endpoint, "/mirel-api/open-url", sync::jsonContentType, toBytes(*body),
                                       4) == 200;
        },
        [weak = weak_from_this(), successText = target.successText](bool opened) {
            const auto self = weak.lock();
            if (!self) return;
            self->state_.lastTransferStatus = opened ? successText : "Nie udało się przekazać na telefon";
        });
}

}  // namespace daverost
