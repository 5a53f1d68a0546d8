// The operations of the messages model that talk to the phone.

#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "link/VeskHttpClient.h"
#include "messages/ContactAvatarView.h"
#include "messages/PhoneSmsModel.h"
#include "messages/PhoneSmsReplies.h"
#include "messages/PhoneTextRules.h"
#include "platform/Uuid.h"
#include "platform/WorkQueue.h"
#include "sync/TextRules.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {

constexpr int requestTimeoutSeconds = 8;
constexpr const char* jsonContentType = "application/json; charset=utf-8";
constexpr const char* noConnectionText = "Brak aktywnego połączenia z telefonem";

PhoneReply postToPhone(const PhoneSmsEndpoint& endpoint, const std::string& path, const Bytes& body) {
    return VeskHttpClient::postForData(endpoint.host, endpoint.port, path, endpoint.token, jsonContentType,
                                       body, requestTimeoutSeconds);
}

// `apply` runs on the main thread while the model lives; `done` runs in any case.
template <typename Result>
void requestInBackground(PhoneSmsModel* model, std::function<Result()> work,
                         std::function<void(Result)> apply) {
    // The QPointer becomes null when the model is destroyed, so the raw `this` inside the callers'
    // apply functions is used only after this check. The work function has no such guard: it must
    // capture plain values and leave the model alone.
    platform::runInBackground<Result>(
        std::move(work), [model = QPointer<PhoneSmsModel>(model), apply = std::move(apply)](Result r) {
            if (model) apply(std::move(r));
        });
}

// Calling an empty std::function throws, and callers may pass no `done`, so completion goes
// through this check.
void finish(const std::function<void()>& done) {
    if (done) done();
}

// The photos' side in pixels: the largest avatar on the sharpest screen. Main thread.
int contactPhotoSide() {
    // Without an application object the ratio counts as 1, and it is never taken below 1. The
    // product is rounded up so that a photo is not a pixel short: an avatar of 45 at ratio 1.5
    // needs 67.5 pixels and gets 68.
    const double ratio = qGuiApp ? std::max(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    return static_cast<int>(std::ceil(largestAvatarSize * ratio));
}

}  // namespace

// Nothing when the application link is gone or no device is active. With the USB tunnel up,
// requests go to the tunnel's port on this computer but still carry the phone's own token and id.
// The fetch and send callbacks call this again to see whether their reply still belongs to the
// active phone.
std::optional<PhoneSmsEndpoint> PhoneSmsModel::resolvedEndpoint() const {
    const auto link = appState.lock();
    if (!link) return std::nullopt;
    const auto device = link->activeDevice();
    if (!device) return std::nullopt;
    if (link->isUSBTunnelActive())
        return PhoneSmsEndpoint{"127.0.0.1", static_cast<int>(UsbBridgeManager::tunnelLocalPort),
                                device->authToken, device->id};
    return PhoneSmsEndpoint{device->ipAddress, static_cast<int>(device->port), device->authToken, device->id};
}

void PhoneSmsModel::fetchContacts(const PhoneSmsEndpoint& endpoint, std::function<void()> done) {
    // The side is worked out in the capture list, so it is read here on the calling thread; the
    // worker receives just the number.
    requestInBackground<std::optional<ContactsReply>>(
        this,
        [endpoint, side = contactPhotoSide()] {
            return parseContactsReply(postToPhone(endpoint, "/mirel-api/contacts", {}), side);
        },
        [this, endpoint, done](std::optional<ContactsReply> reply) {
            // A reply for a phone that is no longer the active one is dropped.
            if (reply && resolvedEndpoint() == endpoint) {
                // The permission flag is taken over even when the reply has no list, so the banner
                // can appear while the contacts fetched earlier stay.
                contactsPermissionMissing = reply->permissionMissing;
                if (reply->contacts) contacts = std::move(*reply->contacts);
            }
            // Reached for a failed or dropped reply too: refreshAll counts these calls, and a
            // missing one would leave isLoading set.
            finish(done);
        });
}

void PhoneSmsModel::fetchRecentSms(const PhoneSmsEndpoint& endpoint, std::function<void()> done) {
    requestInBackground<std::optional<RecentSmsReply>>(
        this, [endpoint] { return parseRecentSmsReply(postToPhone(endpoint, "/mirel-api/sms-recent", {})); },
        [this, endpoint, done](std::optional<RecentSmsReply> reply) {
            if (reply && resolvedEndpoint() == endpoint) {
                smsPermissionMissing = reply->permissionMissing;
                if (reply->messages) messages = std::move(*reply->messages);
            }
            finish(done);
        });
}

void PhoneSmsModel::refreshAll(std::function<void()> done) {
    const auto endpoint = resolvedEndpoint();
    if (!endpoint) {
        statusMessage = std::string(noConnectionText);
        isStatusError = true;
        return finish(done);
    }
    isLoading = true;
    statusMessage = std::nullopt;
    // The counter is shared because bothEnded is copied into both requests. A plain int captured
    // by value would go from 2 to 1 in each copy and never reach 0. Both callbacks run on the main
    // thread, so it needs no lock.
    auto pending = std::make_shared<int>(2);
    auto bothEnded = [this, pending, done] {
        if (--*pending > 0) return;
        // The first thread is preselected only when no thread is selected and no recipient is
        // entered, so a refresh does not overwrite a number being typed. This waits for both
        // replies, whichever comes last.
        if (!selectedThreadId.get() && recipientNumber->empty()) {
            const auto snapshot = threadSnapshot();
            if (!snapshot->threads.empty()) {
                selectedThreadId = snapshot->threads.front().id;
                recipientNumber = snapshot->threads.front().address;
            }
        }
        isLoading = false;
        finish(done);
    };
    fetchContacts(*endpoint, bothEnded);
    fetchRecentSms(*endpoint, bothEnded);
}

void PhoneSmsModel::sendSms(std::function<void()> done) {
    // One press, one SMS: a send asked for while one runs is ignored.
    if (isSending) return finish(done);
    const auto number = sync::trimWhitespaceAndNewlines(recipientNumber.get());
    const auto text = sync::trimWhitespaceAndNewlines(smsText.get());
    if (number.empty()) {
        statusMessage = std::string("Podaj numer odbiorcy");
        isStatusError = true;
        return finish(done);
    }
    // An empty text ends quietly with the old status left in place, whereas a missing number,
    // checked first, is reported as an error.
    if (text.empty()) return finish(done);
    const auto endpoint = resolvedEndpoint();
    if (!endpoint) {
        statusMessage = std::string(noConnectionText);
        isStatusError = true;
        return finish(done);
    }
    // Set before the request starts, so that a second press meanwhile stops at the check on top.
    isSending = true;
    statusMessage = std::nullopt;
    requestInBackground<SendSmsOutcome>(
        this,
        [endpoint = *endpoint, number, text] {
            return sendSmsOutcome(
                postToPhone(endpoint, "/mirel-api/send-sms", sendSmsRequestBody(number, text)));
        },
        [this, endpoint = *endpoint, number, text, done](SendSmsOutcome outcome) {
            // Cleared ahead of the early returns below; otherwise a rejected or dropped send would
            // block later ones.
            isSending = false;
            // The outcome for a phone that is no longer the active one is dropped: the message
            // belongs to the other phone's list.
            if (resolvedEndpoint() != endpoint) return finish(done);
            statusMessage = outcome.statusMessage;
            isStatusError = outcome.isStatusError;
            if (!outcome.accepted) return finish(done);
            // Shows the sent message at once under an id made here. The fetch below then replaces
            // the whole list with the phone's; if that fetch brings no list, this entry stays.
            messages.modify([&](auto& list) {
                list.push_back(
                    {Uuid().toString(), number, text,
                     std::chrono::time_point_cast<SmsDate::duration>(std::chrono::system_clock::now()),
                     true});
            });
            smsText = std::string();
            // Selects the thread by the normalized key, not by the number as typed: "+48 600 700
            // 800" gives "600700800".
            const auto key = normalizePhoneKey(number);
            selectedThreadId = key.empty() ? number : key;
            fetchRecentSms(endpoint, done);
        });
}

void PhoneSmsModel::dial(const std::string& number, std::function<void()> done) {
    // One press, one call: a dial asked for while one runs is ignored.
    if (dialing_) return finish(done);
    const auto trimmed = sync::trimWhitespaceAndNewlines(number);
    if (trimmed.empty()) {
        statusMessage = std::string("Podaj numer telefonu");
        isStatusError = true;
        return finish(done);
    }
    statusMessage = std::string("Otwieranie połączenia na telefonie...");
    isStatusError = false;
    const auto link = appState.lock();
    // This callback does not pass through requestInBackground, so it checks the model itself.
    // `done` is called even when the model is gone.
    auto dialled = [this, model = QPointer<PhoneSmsModel>(this), trimmed, done](bool ok) {
        if (model) {
            dialing_ = false;
            if (ok) {
                statusMessage = "Wybrano numer " + trimmed + " na telefonie";
                isStatusError = false;
            } else {
                statusMessage =
                    std::string("Nie udało się wybrać numeru (sprawdź połączenie lub uprawnienia telefonu)");
                isStatusError = true;
            }
        }
        finish(done);
    };
    // Set before the callback is handed over, so that its reset of the flag comes afterwards even
    // if it is called at once.
    dialing_ = true;
    if (link) {
        link->dialPhoneNumber(trimmed, std::move(dialled));
    } else {
        // Dialling needs no application state: the shared bridge picks the phone itself.
        platform::runInBackground<bool>(
            [trimmed] { return UsbBridgeManager::shared().dialPhoneNumber(trimmed); }, std::move(dialled));
    }
}

}  // namespace daverost
