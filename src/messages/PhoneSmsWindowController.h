#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "messages/PhoneSmsModel.h"
#include "messages/PhoneSmsTab.h"
#include "messages/PhoneSmsView.h"

namespace daverost {

class AppState;

// The one controller of the messages window. It keeps its model for the life of the program
// and builds the window on the first show, then shows the same window again. Main thread only.
//
//     PhoneSmsWindowController::shared().show(AppState::shared(), PhoneSmsTab::sms);
class PhoneSmsWindowController {
  public:
    static PhoneSmsWindowController& shared();

    explicit PhoneSmsWindowController(PhoneSmsView::Clock clock = &QDateTime::currentDateTime);
    ~PhoneSmsWindowController();

    // Points the model at the application, selects the tab and shows the window: built and
    // centred the first time; afterwards the same window, brought to the front, refreshed.
    void show(AppState& appState, PhoneSmsTab initialTab);
    void show(std::shared_ptr<PhoneSmsAppLink> appLink, PhoneSmsTab initialTab);

    PhoneSmsModel& model() { return model_; }
    QWidget* window() const { return window_; }

  private:
    PhoneSmsView::Clock clock_;
    PhoneSmsModel model_;
    std::shared_ptr<PhoneSmsAppLink> appLink_;
    QPointer<QWidget> window_;
};

}  // namespace daverost
