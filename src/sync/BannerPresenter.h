#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daverost::sync {

// One card of the floating banner.
struct BannerRequest {
    std::string title;
    std::string body;
    bool isCall = false;
    bool isAnsweredCall = false;
    std::optional<std::string> replyKey;
    std::optional<std::string> notifKey;
    std::optional<std::string> appName;
    std::optional<std::string> packageName;
};

// The floating notification and call banner as the receiver's routes use it. Main thread only.
// The application gives the sync service the real banner; tests a RecordingBannerPresenter.
class BannerPresenter {
  public:
    virtual ~BannerPresenter() = default;

    // Replaces whatever card is shown.
    virtual void show(const BannerRequest& request) = 0;
    // The phone's call state ("offhook", "idle", any letter case; others are ignored).
    virtual void handleRemoteCallState(const std::string& state) = 0;
    // An answered-call card is up.
    virtual bool isShowingAnsweredCall() const = 0;
};

// Shows nothing; remembers what it was asked.
class RecordingBannerPresenter : public BannerPresenter {
  public:
    void show(const BannerRequest& request) override { shown.push_back(request); }
    void handleRemoteCallState(const std::string& state) override { callStates.push_back(state); }
    bool isShowingAnsweredCall() const override { return showingAnsweredCall; }

    std::vector<BannerRequest> shown;
    std::vector<std::string> callStates;
    bool showingAnsweredCall = false;
};

}  // namespace daverost::sync
