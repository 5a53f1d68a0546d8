#pragma once

#include <QPointer>
#include <QWidget>

#include "panel/DropZoneView.h"

namespace daverost {
class AppState;
}

namespace daverost::panel {

// The drop-to-phone panel: a small tool window that floats above the others on every desktop,
// shown the first time without taking the focus. Closing it with its title-bar button only
// hides it; close() drops it and the next show builds a new one.
class DropZoneWindowController {
  public:
    static DropZoneWindowController& shared();

    // Sends through the shared sync service and chooses through the application state's file
    // chooser (above the panel) unless given.
    explicit DropZoneWindowController(DropZoneView::Actions actions = {});
    ~DropZoneWindowController();
    DropZoneWindowController(const DropZoneWindowController&) = delete;
    DropZoneWindowController& operator=(const DropZoneWindowController&) = delete;

    void show(AppState& appState);
    void close();

    QWidget* panel() const { return panel_; }
    DropZoneView* view() const;

  private:
    DropZoneView::Actions actions_;
    QPointer<QWidget> panel_;
};

}  // namespace daverost::panel
