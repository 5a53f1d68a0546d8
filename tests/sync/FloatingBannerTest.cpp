// The banner's states, texts and time-outs, with a recording window and a manual clock.
#include <gtest/gtest.h>

#include "sync/MacFloatingBanner.h"
#include "sync/SenderFixture.h"

namespace daverost::testing {
namespace {

using sync::BannerCard;
using sync::BannerState;
using sync::MacFloatingBanner;

class RecordingView : public sync::BannerView {
  public:
    bool present(const BannerCard& card) override {
        if (!hasScreen) return false;
        shown.push_back(card);
        return true;
    }
    void remove() override { ++removals; }
    void beep() override { ++beeps; }
    void makeKey() override { ++keyRequests; }

    bool hasScreen = true;
    std::vector<BannerCard> shown;
    int removals = 0, beeps = 0, keyRequests = 0;
};

// Timers that fire only when the test says the time has come.
struct ManualClock {
    struct Pending {
        double seconds;
        std::function<void()> work;
        std::shared_ptr<bool> cancelled;
    };
    sync::BannerScheduler scheduler() {
        return [this](double seconds, std::function<void()> work) -> std::unique_ptr<sync::BannerTimer> {
            auto cancelled = std::make_shared<bool>(false);
            pending.push_back({seconds, std::move(work), cancelled});
            struct Timer : sync::BannerTimer {
                std::shared_ptr<bool> flag;
                void cancel() override { *flag = true; }
            };
            auto timer = std::make_unique<Timer>();
            timer->flag = cancelled;
            return timer;
        };
    }
    // The delays still waiting.
    std::vector<double> live() const {
        std::vector<double> out;
        for (const auto& p : pending)
            if (!*p.cancelled) out.push_back(p.seconds);
        return out;
    }
    void fireAll() {
        auto due = std::move(pending);
        pending.clear();
        for (auto& p : due)
            if (!*p.cancelled) p.work();
    }
    std::vector<Pending> pending;
};

class FloatingBanner : public ::testing::Test {
  protected:
    void SetUp() override { banner.setView(view); }

    RecordingAppState appState;
    ManualClock clock;
    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
    MacFloatingBanner banner{&appState, clock.scheduler()};
};

TEST_F(FloatingBanner, EachKindOfEventGetsItsCard) {
    struct Case {
        const char* name;
        std::string title, body;
        bool isCall, isAnsweredCall;
        std::optional<std::string> replyKey, appName;
        BannerState state;
        const char* icon;
        bool green;
        const char* header;
        const char* titleLine;
        const char* bodyLine;
        int height;
        bool replyField;
        double autoHide;
        bool beep;
    };
    const std::vector<Case> cases = {
        {"notification", "Ala", "Cześć", false, false, std::nullopt, "Signal", BannerState::notification,
         "bell.badge.fill", false, "Signal", "Ala", "Cześć", 94, false, 5, false},
        {"notification with a reply key", "Ala", "Cześć", false, false, "k1", "Signal",
         BannerState::notification, "bell.badge.fill", false, "Signal", "Ala", "Cześć", 130, true, 9, false},
        {"empty reply key", "Ala", "", false, false, "", "Signal", BannerState::notification,
         "bell.badge.fill", false, "Signal", "Ala", "Nowe powiadomienie z telefonu", 94, false, 5, false},
        {"no app name: the title heads", "Ala", "x", false, false, std::nullopt, std::nullopt,
         BannerState::notification, "bell.badge.fill", false, "Ala", "Ala", "x", 94, false, 5, false},
        {"empty title: the app name is the title", "", "x", false, false, std::nullopt, "Signal",
         BannerState::notification, "bell.badge.fill", false, "Signal", "Signal", "x", 94, false, 5, false},
        {"incoming call", "Mama", "Połączenie", true, false, "k", "Telefon", BannerState::incomingCall,
         "phone.fill.arrow.down.left", true, "Telefon", "Mama", "Połączenie", 130, false, 15, true},
        {"answered call wins over the call flag", "Mama", "b", true, true, std::nullopt, "Telefon",
         BannerState::answeredCall, "phone.connection.fill", true, "Odebrane • Głośnomówiący", "Mama", "b",
         130, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int beepsBefore = view->beeps;
        banner.show(c.title, c.body, c.isCall, c.isAnsweredCall, c.replyKey, "n1", c.appName, "pkg");
        ASSERT_FALSE(view->shown.empty());
        const BannerCard& card = view->shown.back();
        EXPECT_EQ(banner.state(), c.state);
        EXPECT_EQ(card.icon, c.icon);
        EXPECT_EQ(card.greenAccent, c.green);
        EXPECT_EQ(card.greenBorder, c.green);
        EXPECT_EQ(card.header, c.header);
        EXPECT_EQ(card.title, c.titleLine);
        EXPECT_EQ(card.body, c.bodyLine);
        EXPECT_EQ(card.height, c.height);
        EXPECT_EQ(card.replyField, c.replyField);
        EXPECT_EQ(view->beeps - beepsBefore, c.beep ? 1 : 0);
        // Only the newest card's auto-hide is still waiting.
        EXPECT_EQ(clock.live(), c.autoHide > 0 ? std::vector<double>{c.autoHide} : std::vector<double>{});
    }
}

TEST_F(FloatingBanner, AutoHideClosesTheCardUnlessTheUserStartedTyping) {
    banner.show("Ala", "Cześć", false, false, "k1", "n1", "Signal", "pkg");
    clock.fireAll();
    EXPECT_EQ(banner.state(), BannerState::hidden);
    EXPECT_FALSE(banner.currentReplyKey);
    EXPECT_EQ(banner.currentTitle, "Ala");  // title and body stay

    banner.show("Ala", "Cześć", false, false, "k1", "n1", "Signal", "pkg");
    banner.replyEditingBegan();
    EXPECT_EQ(view->keyRequests, 1);
    EXPECT_TRUE(clock.live().empty());
    clock.fireAll();
    EXPECT_EQ(banner.state(), BannerState::notification);

    banner.handleSendReply("  \n ");  // only white space: nothing sent, the card stays
    EXPECT_EQ(banner.state(), BannerState::notification);
    EXPECT_TRUE(appState.replies.empty());
    banner.handleSendReply("  Zaraz będę \n");
    EXPECT_EQ(banner.state(), BannerState::hidden);
    EXPECT_EQ(appState.replies, (std::vector<std::pair<std::string, std::string>>{{"k1", "Zaraz będę"}}));
}

TEST_F(FloatingBanner, ControlsReachTheApplicationState) {
    banner.show("Ala", "x", false, false, std::nullopt, "n1", "Signal", "org.signal");
    banner.handleSendReply("bez pola");  // no reply field on this card
    EXPECT_TRUE(appState.replies.empty());
    banner.handleBannerTap();
    EXPECT_EQ(banner.state(), BannerState::hidden);
    ASSERT_EQ(appState.opened.size(), 1u);
    EXPECT_EQ(appState.opened[0], (RecordingAppState::Opened{"n1", "Signal", "org.signal", false}));

    banner.show("", "Dzwoni", true, false, std::nullopt, "n2", "Telefon", std::nullopt);
    banner.handleAcceptCall();
    EXPECT_EQ(appState.callActions, std::vector<std::string>{"accept"});
    EXPECT_EQ(banner.state(), BannerState::answeredCall);
    EXPECT_EQ(view->shown.back().title, "Rozmowa w toku");
    EXPECT_EQ(view->shown.back().body, "Połączenie odebrane (tryb głośnomówiący)");
    EXPECT_EQ(banner.currentNotifKey, "n2");
    EXPECT_TRUE(clock.live().empty());  // an answered call stays up

    banner.handleRejectCall();  // "Rozłącz"
    EXPECT_EQ(banner.state(), BannerState::hidden);
    EXPECT_EQ(appState.callActions, (std::vector<std::string>{"accept", "reject"}));

    banner.show("Ala", "x", false, false, std::nullopt, "n1", "Signal", std::nullopt);
    banner.handleCloseBanner();
    EXPECT_EQ(banner.state(), BannerState::hidden);
    EXPECT_EQ(appState.opened.size(), 1u);
}

TEST_F(FloatingBanner, ThePhonesCallStateClosesCallCards) {
    struct Case {
        const char* shown;  // "call", "answered", "notification", "none"
        const char* state;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"call", "offhook", true},  {"call", "OFFHOOK", true},  {"answered", "offhook", false},
        {"call", "idle", true},     {"answered", "Idle", true}, {"notification", "idle", false},
        {"call", "ringing", false}, {"none", "idle", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + " / " + c.state);
        banner.dismiss();
        const std::string shown = c.shown;
        if (shown != "none")
            banner.show("Mama", "b", shown != "notification", shown == "answered", std::nullopt, "n",
                        "Telefon", std::nullopt);
        const BannerState before = banner.state();
        banner.handleRemoteCallState(c.state);
        EXPECT_EQ(banner.state(), c.closes ? BannerState::hidden : before);
    }
}

TEST_F(FloatingBanner, WithoutAScreenTheStateIsKeptAndNothingShows) {
    view->hasScreen = false;
    banner.show("Mama", "b", true, false, std::nullopt, "n", "Telefon", std::nullopt);
    EXPECT_TRUE(view->shown.empty());
    EXPECT_EQ(view->beeps, 0);
    EXPECT_TRUE(clock.live().empty());
    EXPECT_TRUE(banner.isShowingIncomingCall());
    banner.handleRemoteCallState("idle");
    EXPECT_FALSE(banner.isShowingIncomingCall());
}

TEST_F(FloatingBanner, TheReceiversRequestsReachTheBanner) {
    sync::BannerPresenter& presenter = banner;
    presenter.show(sync::BannerRequest{"Mama", "b", false, true, std::nullopt, "n", "Telefon", std::nullopt});
    EXPECT_TRUE(presenter.isShowingAnsweredCall());
    presenter.handleRemoteCallState("idle");
    EXPECT_FALSE(presenter.isShowingAnsweredCall());
}

}  // namespace
}  // namespace daverost::testing
