#pragma once

#include <QWidget>

#include <functional>

#include "panel/MenuBarView.h"

namespace daverost {
class AppState;
}

namespace daverost::panel {

// What the panel opens that belongs to other windows; later parts fill these in.
struct PanelHooks {
    std::function<void()> showGuide;
    std::function<void()> showWizard;
    std::function<void()> quit;
};

// The panel's view of the application state.
PanelState panelState(const AppState& state);
// The panel bound to the state: every change of the state refreshes it, every control calls
// one operation of the state (or a hook).
MenuBarView* makeMenuBarView(AppState& state, PanelHooks hooks, QWidget* parent = nullptr);

}  // namespace daverost::panel
