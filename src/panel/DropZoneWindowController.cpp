/*
 * Creates, shows again and drops the single floating window around a DropZoneView. show() builds
 * the window when there is none and otherwise raises the existing one; a QPointer tracks it, so it
 * reads as null once the window is gone. The send action gets its default at construction, while
 * the chooser's default has to wait for show(), where the state and the window are known.
 */
#include "panel/DropZoneWindowController.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "panel/PanelStyle.h"
#include "panel/WindowActivation.h"
#include "platform/ProcessWindows.h"
#include "platform/qt/EscapeKeystroke.h"
#include "sync/MacSyncManager.h"

namespace daverost::panel {

namespace {

void keepAbove(QWidget* window) {
    // The call takes an X11 window id, so it is limited to the xcb platform. winId() creates the
    // native window if need be, which lets this run before the first show().
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        platform::keepAboveOnAllDesktops(static_cast<std::uint32_t>(window->winId()));
}

}  // namespace

DropZoneWindowController& DropZoneWindowController::shared() {
    static auto* controller = new DropZoneWindowController();  // lives until the process ends
    return *controller;
}

DropZoneWindowController::DropZoneWindowController(DropZoneView::Actions actions)
    : actions_(std::move(actions)) {
    if (!actions_.sendFile)
        actions_.sendFile = [](const std::filesystem::path& file) {
            MacSyncManager::shared().sendFileToPhone(file);
        };
}

DropZoneWindowController::~DropZoneWindowController() {
    // The window has no parent that would delete it. With no window this deletes null, which does
    // nothing.
    delete panel_.data();
}

DropZoneView* DropZoneWindowController::view() const {
    return panel_ ? panel_->findChild<DropZoneView*>() : nullptr;
}

void DropZoneWindowController::show(AppState& appState) {
    // An existing window keeps the state it was built with; the appState passed in counts only
    // when a new one is made.
    if (panel_) {
        // Also brings back a panel closed with its title-bar button.
        keepAbove(panel_);
        bringToFront(panel_);
        return;
    }
    panel_ = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                                      Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    panel_->setWindowTitle(QStringLiteral("Daverost • Wyślij na telefon"));
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setAutoFillBackground(true);
    QPalette palette = panel_->palette();
    palette.setColor(QPalette::Window, panelBackground());
    panel_->setPalette(palette);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    // A copy, because the chooser added below is tied to this window and must not stay in actions_
    // for the next one. It holds the state by pointer, so the state must outlive the window.
    DropZoneView::Actions actions = actions_;
    // The state's chooser, as the panel's send-file tile opens it, kept above this panel.
    if (!actions.pickAndSend)
        actions.pickAndSend = [state = &appState, panel = QPointer<QWidget>(panel_)] {
            state->pickAndSendFileToPhone(panel);
        };
    layout->addWidget(new DropZoneView(appState, std::move(actions), panel_));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    platform::closeOnEscape(panel_);
    // The final size has to be known before centring, and both come before the window is shown.
    panel_->adjustSize();
    centerOnScreen(panel_);
    // The user stays in the file manager: shown without activating the application.
    keepAbove(panel_);
    panel_->show();
    // Later shows activate it.
    panel_->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void DropZoneWindowController::close() {
    if (panel_) {
        panel_->close();
        // Deleted later, so close() can be called from one of the window's own handlers. The
        // pointer is cleared at once, and a show() right after builds a fresh window.
        panel_->deleteLater();
    }
    panel_ = nullptr;
}

}  // namespace daverost::panel
