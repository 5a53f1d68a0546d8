#pragma once

#include <QPointer>
#include <QWidget>

namespace daverost {
class AppState;
}

namespace daverost::panel {

class HelpGuideView;

// The quick help guide's window: made by the first show and kept after it is closed.
class HelpGuideWindowController {
  public:
    static HelpGuideWindowController& shared();

    HelpGuideWindowController() = default;
    ~HelpGuideWindowController();
    HelpGuideWindowController(const HelpGuideWindowController&) = delete;
    HelpGuideWindowController& operator=(const HelpGuideWindowController&) = delete;

    // Raises the guide, building it for `appState` the first time; a later call with another
    // state only raises it.
    void show(AppState& appState);

    QWidget* window() const { return window_; }
    HelpGuideView* view() const { return view_; }

  private:
    QPointer<QWidget> window_;
    HelpGuideView* view_ = nullptr;
};

}  // namespace daverost::panel
