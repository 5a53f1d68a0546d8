/*
 * Keeps one messages window and its model, and puts both on screen for a given application link
 * and tab. Either show ends in the overload taking a link, which updates the model first and then
 * reuses the window or builds it. The model is a member, so its state survives the closing of the
 * window.
 */
#include "messages/PhoneSmsWindowController.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "messages/AppStatePhoneLink.h"

namespace daverost {

PhoneSmsWindowController& PhoneSmsWindowController::shared() {
    // Never destroyed: the model outlives every window closing, and Qt must not be torn down twice.
    static auto* controller = new PhoneSmsWindowController();
    return *controller;
}

PhoneSmsWindowController::PhoneSmsWindowController(PhoneSmsView::Clock clock) : clock_(std::move(clock)) {}

PhoneSmsWindowController::~PhoneSmsWindowController() {
    // Deleted here, before the members go, because the view inside holds a reference to model_.
    delete window_.data();
}

void PhoneSmsWindowController::show(AppState& appState, PhoneSmsTab initialTab) {
    auto* current = dynamic_cast<AppStatePhoneLink*>(appLink_.get());
    // A link already tied to this application is kept, so repeated shows do not replace it.
    if (!current || !current->isLinkedTo(appState)) appLink_ = std::make_shared<AppStatePhoneLink>(appState);
    show(appLink_, initialTab);
}

void PhoneSmsWindowController::show(std::shared_ptr<PhoneSmsAppLink> appLink, PhoneSmsTab initialTab) {
    appLink_ = std::move(appLink);
    model_.appState = appLink_;
    // Set before the view is built, so its first refresh already opens the requested pane.
    model_.selectedTab = initialTab;
    if (window_) {
        // Must be read before show(), after which it would be true in either case.
        const bool wasVisible = window_->isVisible();
        window_->show();
        window_->raise();
        window_->activateWindow();
        // Coming back on screen refreshes by itself; an open window is refreshed here.
        if (wasVisible) model_.refreshAll();
        return;
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("phoneSmsWindow"));
    window->setWindowTitle(QStringLiteral("Daverost — Telefon, Kontakty i SMS"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PhoneSmsView(model_, clock_, window));
    window->resize(740, 620);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace daverost
