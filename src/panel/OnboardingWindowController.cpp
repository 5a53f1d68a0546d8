/*
 * Keeps one setup wizard for the process: show builds its window or returns an existing one to the
 * first step, and close records that setup is done.
 */
#include "panel/OnboardingWindowController.h"

#include "panel/WindowActivation.h"
#include "platform/Defaults.h"

namespace daverost::panel {

OnboardingWindowController& OnboardingWindowController::shared() {
    static auto* controller = new OnboardingWindowController();  // lives until the process ends
    return *controller;
}

OnboardingWindowController::~OnboardingWindowController() {
    delete window_.data();
}

void OnboardingWindowController::show(AppState& appState) {
    if (window_) {
        model_.setStep(0);
    } else {
        view_ = new OnboardingView(appState, model_, [this] { close(); });
        window_ = makeFixedWindow(QStringLiteral("Daverost • Kreator konfiguracji"), 600, 540, view_);
    }
    bringToFront(window_);
}

// The view calls this as its finish callback, so skipping the wizard counts as done just like
// completing it.
void OnboardingWindowController::close() {
    platform::Defaults::standard().setBoolean(doneKey, true);
    if (window_) window_->close();
}

}  // namespace daverost::panel
