/*
 * Creates the guide window on the first show and raises the same one afterwards. The window is
 * tracked by a QPointer, so if it has been destroyed elsewhere, the next show builds a new window
 * and view.
 */
#include "panel/HelpGuideWindowController.h"

#include <memory>

#include "panel/HelpGuideView.h"
#include "panel/OnboardingWindowController.h"
#include "panel/WindowActivation.h"

namespace daverost::panel {

HelpGuideWindowController& HelpGuideWindowController::shared() {
    static auto* controller = new HelpGuideWindowController();  // lives until the process ends
    return *controller;
}

HelpGuideWindowController::~HelpGuideWindowController() {
    delete window_.data();
}

void HelpGuideWindowController::show(AppState& appState) {
    if (!window_) {
        // The buttons close this window; it is made after its view.
        auto window = std::make_shared<QPointer<QWidget>>();
        const auto onClose = [window] {
            if (*window) (*window)->close();
        };
        AppState* state = &appState;
        // The callbacks share a holder that stays empty until the window exists, so closing before
        // then does nothing. The wizard button closes the guide first, then opens the wizard.
        view_ = new HelpGuideView(
            appState,
            [onClose, state] {
                onClose();
                OnboardingWindowController::shared().show(*state);
            },
            onClose);
        window_ = makeFixedWindow(QStringLiteral("Daverost • Krótki przewodnik"), 540, 530, view_);
        *window = window_;
    }
    bringToFront(window_);
}

}  // namespace daverost::panel
