#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sync/BannerPresenter.h"

namespace daverost {
class AppStateServices;
}

namespace daverost::sync {

enum class BannerState { hidden, notification, incomingCall, answeredCall };

// Everything the window needs to draw one card; worked out from the arguments of `show`.
struct BannerCard {
    BannerState state = BannerState::hidden;
    std::string icon;          // symbol name, mapped to an icon by the view
    bool greenAccent = false;  // icon and header: green, else blue
    bool greenBorder = false;  // card border: green, else white at alpha 0.18
    std::string header;        // shown upper-cased
    std::string title;
    std::string body;
    int height = 94;             // card height H in points
    bool replyField = false;     // reply field and "Wyślij"
    double autoHideSeconds = 0;  // 0: stays until the user acts
    bool beep = false;

    bool operator==(const BannerCard&) const = default;
};

// The window of the banner. Main thread only.
class BannerView {
  public:
    virtual ~BannerView() = default;
    // Replaces whatever is on screen by the card, without activating the application. False
    // when there is no screen to show it on.
    virtual bool present(const BannerCard& card) = 0;
    virtual void remove() = 0;
    virtual void beep() = 0;
    // The reply field took the keyboard: the window becomes the key window.
    virtual void makeKey() = 0;
};

// A pending delayed action; cancel() keeps it from running.
class BannerTimer {
  public:
    virtual ~BannerTimer() = default;
    virtual void cancel() = 0;
};
// Runs `work` on the main thread after `seconds`.
using BannerScheduler =
    std::function<std::unique_ptr<BannerTimer>(double seconds, std::function<void()> work)>;
BannerScheduler mainQueueScheduler();

// The floating card for phone notifications, calls and received files. Main thread only; the
// buttons reach the phone through the application state.
class MacFloatingBanner : public BannerPresenter {
  public:
    // The buttons reach the phone through `appState` (none: they only close the card).
    explicit MacFloatingBanner(AppStateServices* appState, BannerScheduler scheduler = mainQueueScheduler());
    ~MacFloatingBanner() override;

    // The window; the application sets it once the GUI exists. Without one the banner keeps its
    // state and shows nothing, as on a computer without a screen.
    void setView(std::shared_ptr<BannerView> view);

    static BannerCard cardFor(const std::string& title, const std::string& body, bool isCall,
                              bool isAnsweredCall, const std::optional<std::string>& replyKey,
                              const std::optional<std::string>& appName);

    void show(const std::string& title, const std::string& body, bool isCall, bool isAnsweredCall,
              const std::optional<std::string>& replyKey, const std::optional<std::string>& notifKey,
              const std::optional<std::string>& appName, const std::optional<std::string>& packageName);
    void show(const BannerRequest& request) override;
    void dismiss();
    // "offhook" closes an incoming-call card, "idle" any call card; letter case does not count.
    void handleRemoteCallState(const std::string& state) override;
    bool isShowingIncomingCall() const { return isShowingIncomingCall_; }
    bool isShowingAnsweredCall() const override { return isShowingAnsweredCall_; }

    // The card's controls.
    void handleCloseBanner();
    void handleBannerTap();
    void handleAcceptCall();
    void handleRejectCall();
    void handleSendReply(const std::string& fieldText);
    void replyEditingBegan();

    BannerState state() const;
    bool isShown() const { return shown_; }
    const BannerCard& card() const { return card_; }

    std::optional<std::string> currentReplyKey;
    std::optional<std::string> currentNotifKey;
    std::optional<std::string> currentAppName;
    std::optional<std::string> currentPackageName;
    std::string currentTitle;
    std::string currentBody;

  private:
    bool isShowingIncomingCall_ = false;
    bool isShowingAnsweredCall_ = false;
    void scheduleAutoHide(double seconds);
    void cancelAutoHide();

    AppStateServices* appState_;
    BannerScheduler scheduler_;
    std::shared_ptr<BannerView> view_;
    std::unique_ptr<BannerTimer> hideWorkItem_;
    std::shared_ptr<MacFloatingBanner*> self_;  // the auto-hide holds it weakly
    BannerCard card_;
    bool shown_ = false;
    bool hasReplyField_ = false;
};

}  // namespace daverost::sync
