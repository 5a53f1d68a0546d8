#pragma once

#include <QPointer>
#include <QWidget>

#include "panel/OnboardingView.h"

namespace daverost {
class AppState;
}

namespace daverost::panel {

// The onboarding wizard's window: made by the first show and kept, shown again at step 0.
class OnboardingWindowController {
  public:
    static OnboardingWindowController& shared();
    static constexpr const char* doneKey = "daverost_onboarding_done";

    OnboardingWindowController() = default;
    ~OnboardingWindowController();
    OnboardingWindowController(const OnboardingWindowController&) = delete;
    OnboardingWindowController& operator=(const OnboardingWindowController&) = delete;

    // Raises the wizard at step 0, building it for `appState` the first time.
    void show(AppState& appState);
    // Finishing: onboarding is marked as done and the window closes (it is kept).
    void close();

    QWidget* window() const { return window_; }
    OnboardingView* view() const { return view_; }
    const OnboardingModel& model() const { return model_; }

  private:
    QPointer<QWidget> window_;
    OnboardingView* view_ = nullptr;
    OnboardingModel model_;
};

}  // namespace daverost::panel
