/*
 * Shows one card at a time for phone notifications and calls. show() takes down the previous card,
 * stores the new request in the current fields, has cardFor work out the look and starts the
 * auto-hide if the card asks for one; dismiss() takes the card down again. The handlers for the
 * buttons close or replace the card and pass the action to the application state. No locks are
 * used: the delay elapses on a separate queue, and its work comes back to the main thread before
 * touching the banner.
 */
#include "sync/MacFloatingBanner.h"

#include <atomic>
#include <chrono>

#include "link/AppStateServices.h"
#include "platform/MainQueue.h"
#include "platform/WorkQueue.h"
#include "sync/TextRules.h"

namespace daverost::sync {

namespace {

platform::WorkQueue& timerQueue() {
    static platform::WorkQueue queue("daverost.banner.timer");
    return queue;
}

}  // namespace

BannerScheduler mainQueueScheduler() {
    return [](double seconds, std::function<void()> work) -> std::unique_ptr<BannerTimer> {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        const auto delay = std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
        // The flag is checked again on the main thread: a cancel may come after the timer fired.
        auto delayed = timerQueue().asyncAfter(delay, [cancelled, work = std::move(work)] {
            platform::postToMain([cancelled, work] {
                if (!cancelled->load()) work();
            });
        });
        struct Timer : BannerTimer {
            Timer(platform::DelayedWork d, std::shared_ptr<std::atomic<bool>> c)
                : delayed(d), cancelled(std::move(c)) {}
            void cancel() override {
                // The flag stops work already posted to the main thread; delayed.cancel() is for
                // work still waiting in the queue.
                cancelled->store(true);
                delayed.cancel();
            }
            platform::DelayedWork delayed;
            std::shared_ptr<std::atomic<bool>> cancelled;
        };
        return std::make_unique<Timer>(delayed, cancelled);
    };
}

MacFloatingBanner::MacFloatingBanner(AppStateServices* appState, BannerScheduler scheduler)
    : appState_(appState),
      scheduler_(std::move(scheduler)),
      self_(std::make_shared<MacFloatingBanner*>(this)) {}

MacFloatingBanner::~MacFloatingBanner() {
    cancelAutoHide();
}

void MacFloatingBanner::setView(std::shared_ptr<BannerView> view) {
    view_ = std::move(view);
}

BannerCard MacFloatingBanner::cardFor(const std::string& title, const std::string& body, bool isCall,
                                      bool isAnsweredCall, const std::optional<std::string>& replyKey,
                                      const std::optional<std::string>& appName) {
    BannerCard card;
    const bool hasReplyKey = replyKey && !replyKey->empty();
    const std::string headerSource = appName && !appName->empty() ? *appName : title;
    // Tested before isCall, so an answered call does not get the incoming-call card when both
    // flags are set.
    if (isAnsweredCall) {
        card.state = BannerState::answeredCall;
        card.icon = "phone.connection.fill";
        card.header = "Odebrane • Głośnomówiący";
        card.height = 130;
        card.autoHideSeconds = 0;
    } else if (isCall) {
        card.state = BannerState::incomingCall;
        card.icon = "phone.fill.arrow.down.left";
        card.header = headerSource;
        card.height = 130;
        card.autoHideSeconds = 15;
    } else {
        card.state = BannerState::notification;
        card.icon = "bell.badge.fill";
        card.header = headerSource;
        // A card with a reply field is taller and stays longer: a non-empty key gives height 130
        // and 9 seconds, otherwise 94 and 5.
        card.height = hasReplyKey ? 130 : 94;
        card.replyField = hasReplyKey;
        card.autoHideSeconds = hasReplyKey ? 9 : 5;
    }
    card.greenAccent = card.greenBorder = card.state != BannerState::notification;
    // Needs the header set above: with an empty title and the app name "Mail", both header and
    // title read "Mail".
    card.title = title.empty() ? card.header : title;
    card.body = body.empty() ? "Nowe powiadomienie z telefonu" : body;
    card.beep = isCall;
    return card;
}

void MacFloatingBanner::show(const std::string& title, const std::string& body, bool isCall,
                             bool isAnsweredCall, const std::optional<std::string>& replyKey,
                             const std::optional<std::string>& notifKey,
                             const std::optional<std::string>& appName,
                             const std::optional<std::string>& packageName) {
    cancelAutoHide();
    if (shown_ && view_) view_->remove();
    shown_ = false;

    // handleAcceptCall passes current fields in by reference, so they must not be cleared before
    // these assignments; calling dismiss() at the top of show() would empty the arguments as well.
    currentTitle = title;
    currentBody = body;
    isShowingIncomingCall_ = isCall && !isAnsweredCall;
    isShowingAnsweredCall_ = isAnsweredCall;
    currentReplyKey = replyKey;
    currentNotifKey = notifKey;
    currentAppName = appName;
    currentPackageName = packageName;
    hasReplyField_ = false;

    // card_ is set even when nothing shows; state() still reports hidden, as it looks at shown_
    // first.
    card_ = cardFor(title, body, isCall, isAnsweredCall, replyKey, appName);
    if (!view_ || !view_->present(card_)) return;  // no screen: the state is kept, nothing shows
    shown_ = true;
    hasReplyField_ = card_.replyField;

    if (isCall) view_->beep();
    if (card_.autoHideSeconds > 0) scheduleAutoHide(card_.autoHideSeconds);
}

void MacFloatingBanner::show(const BannerRequest& request) {
    show(request.title, request.body, request.isCall, request.isAnsweredCall, request.replyKey,
         request.notifKey, request.appName, request.packageName);
}

void MacFloatingBanner::scheduleAutoHide(double seconds) {
    // Replacing the old timer does not cancel it, since Timer has no destructor that would; left
    // running, it could close the new card early.
    cancelAutoHide();
    // self_ is the lasting owner, so the weak pointer expires with the banner, and late work does
    // nothing instead of using a dead object.
    std::weak_ptr<MacFloatingBanner*> weak = self_;
    hideWorkItem_ = scheduler_(seconds, [weak] {
        if (auto self = weak.lock()) (*self)->dismiss();
    });
}

void MacFloatingBanner::cancelAutoHide() {
    if (hideWorkItem_) hideWorkItem_->cancel();
}

void MacFloatingBanner::dismiss() {
    cancelAutoHide();
    if (shown_ && view_) view_->remove();
    shown_ = false;
    hasReplyField_ = false;
    currentReplyKey.reset();
    currentNotifKey.reset();
    currentAppName.reset();
    currentPackageName.reset();
    isShowingIncomingCall_ = false;
    isShowingAnsweredCall_ = false;
}

BannerState MacFloatingBanner::state() const {
    return shown_ ? card_.state : BannerState::hidden;
}

void MacFloatingBanner::handleRemoteCallState(const std::string& state) {
    const std::string lowered = unicodeLower(state);
    if (lowered == "offhook") {
        // A call accepted here already shows the answered card, which has to outlast "offhook" and
        // closes at "idle".
        if (isShowingIncomingCall_ && !isShowingAnsweredCall_) dismiss();
    } else if (lowered == "idle") {
        if (isShowingIncomingCall_ || isShowingAnsweredCall_) dismiss();
    }
}

void MacFloatingBanner::handleCloseBanner() {
    dismiss();
}

void MacFloatingBanner::handleBannerTap() {
    // Copied first, because dismiss() clears the fields.
    const auto notifKey = currentNotifKey;
    const auto appName = currentAppName;
    const auto packageName = currentPackageName;
    dismiss();
    if (appState_) appState_->openPhoneNotification(notifKey, appName, packageName, false);
}

void MacFloatingBanner::handleAcceptCall() {
    if (appState_) appState_->sendCallAction("accept");
    // isCall is false, so there is no second beep, and the answered card has an auto-hide of 0, so
    // no timer starts. The empty reply key clears any old one.
    show(currentTitle.empty() ? "Rozmowa w toku" : currentTitle, "Połączenie odebrane (tryb głośnomówiący)",
         false, true, std::nullopt, currentNotifKey, currentAppName, currentPackageName);
}

void MacFloatingBanner::handleRejectCall() {
    dismiss();
    if (appState_) appState_->sendCallAction("reject");
}

void MacFloatingBanner::handleSendReply(const std::string& fieldText) {
    if (!currentReplyKey || !hasReplyField_) return;
    const std::string text = trimWhitespaceAndNewlines(fieldText);
    // Blank text leaves the card open, so the user can go on typing.
    if (text.empty()) return;
    const std::string replyKey = *currentReplyKey;
    dismiss();
    if (appState_) appState_->sendQuickReply(replyKey, text);
}

void MacFloatingBanner::replyEditingBegan() {
    // Typing must not be cut short by the timer. Nothing here restarts it, so the card then stays
    // until it is closed or replaced.
    cancelAutoHide();
    if (shown_ && view_) view_->makeKey();
}

}  // namespace daverost::sync
