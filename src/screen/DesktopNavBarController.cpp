#include "screen/DesktopNavBarController.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <unistd.h>

#include "platform/SharedInstance.h"
#include "platform/qt/EscapeKeystroke.h"
#include "screen/ClockModel.h"
#include "screen/DockBridge.h"
#include "screen/DockPopoverViews.h"
#include "screen/PhoneWindowsHost.h"

namespace daverost {

namespace {

constexpr std::uint32_t f11Keysym = 0xffc8;

// A frameless tool window that stays above and never takes the focus (the dock), or that may
// take it (a popover), so typing stays in the followed window.
QWidget* makePanel(bool takesFocus) {
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           (takesFocus ? Qt::WindowFlags() : Qt::WindowDoesNotAcceptFocus));
    panel->setAttribute(Qt::WA_ShowWithoutActivating, !takesFocus);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    return panel;
}

void raise(QWidget* panel) {
    const bool wasVisible = panel->isVisible();
    panel->show();
    panel->raise();
    if (!wasVisible) platform::keepAboveOnAllDesktops(static_cast<std::uint32_t>(panel->winId()));
}

}  // namespace

DesktopNavBarController& DesktopNavBarController::shared() {
    return *platform::SharedInstance<DesktopNavBarController>::process().get(
        [] { return PhoneWindowsDependencies().build<DesktopNavBarController>(); });
}

bool DesktopNavBarController::configureShared(PhoneWindowsDependencies dependencies) {
    return platform::SharedInstance<DesktopNavBarController>::process().build(
        "DesktopNavBarController", [&] { return dependencies.build<DesktopNavBarController>(); });
}

DesktopNavBarController::DesktopNavBarController(PhoneWindowsHost& host, DockBridge& bridge)
    : host_(host), bridge_(bridge), taskbar_(bridge) {
    followTimer_.setInterval(50);
    connect(&followTimer_, &QTimer::timeout, this, &DesktopNavBarController::updatePosition);
    densityTimer_.setSingleShot(true);
    densityTimer_.setInterval(250);
    connect(&densityTimer_, &QTimer::timeout, this,
            [this] { bridge_.adaptVirtualDisplayDensity(pendingDensityWidth_); });
    // The followed window's moves and resizes are followed as they come; the timer stays for
    // the rest (activation, the pointer) and as a fallback.
    if (const int descriptor = tracker_.eventDescriptor(); descriptor >= 0) {
        trackerEvents_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(trackerEvents_.get(), &QSocketNotifier::activated, this, [this] {
            if (tracker_.takeEvents() && followTimer_.isActive()) updatePosition();
        });
    }
}

DesktopNavBarController::~DesktopNavBarController() {
    hide();
    // Now: their views refer to this controller's taskbar.
    for (const auto& window : retired_) delete window.data();
}

void DesktopNavBarController::retire(QWidget* window) {
    window->hide();
    window->deleteLater();
    std::erase_if(retired_, [](const QPointer<QWidget>& gone) { return gone.isNull(); });
    retired_.emplace_back(window);
}

void DesktopNavBarController::show(std::optional<pid_t> scrcpyPid) {
    targetPid_ = scrcpyPid;
    if (panel_) {
        updatePosition();
        raise(panel_);
        startFollowTimer();
        return;
    }
    std::optional<QRectF> screen;
    if (QScreen* primary = QGuiApplication::primaryScreen()) screen = QRectF(primary->availableGeometry());
    const QRectF frame = dock_placement::firstShowFrame(screen);
    panel_ = makePanel(false);
    auto* clock = new ClockModel();
    clock->setParent(panel_);
    DockActions actions;
    actions.hidePopover = [this] { hidePopover(); };
    actions.togglePopover = [this](PopoverMode mode) { togglePopover(mode); };
    actions.toggleFullscreen = [this] { toggleFullscreen(); };
    actions.hide = [this] { hide(); };
    panel_->layout()->addWidget(new DesktopDockBarView(host_, bridge_, taskbar_, *clock, actions, panel_));
    panel_->setGeometry(frame.toRect());
    updatePosition();
    raise(panel_);
    startFollowTimer();
    taskbar_.start();
}

void DesktopNavBarController::hide() {
    hidePopover();
    taskbar_.stop();
    followTimer_.stop();
    densityTimer_.stop();
    densityGate_.reset();
    targetPid_.reset();
    tracker_.watchWindow(0);
    // Later, with its view and clock: the power button inside it may be what asked.
    if (panel_) retire(panel_);
    panel_ = nullptr;
}

void DesktopNavBarController::setDesktopHomeFocused(bool focused) {
    taskbar_.setDesktopHomeFocused(focused);
}

void DesktopNavBarController::markAppOpened(const VirtualAppTask& app) {
    taskbar_.markOpened(app);
    updatePosition();
}

void DesktopNavBarController::startFollowTimer() {
    followTimer_.start();
}

void DesktopNavBarController::hidePanel() {
    if (panel_ && panel_->isVisible()) {
        hidePopover();
        panel_->hide();
    }
}

void DesktopNavBarController::updatePosition() {
    if (!panel_ || !targetPid_) return;
    const auto active = tracker_.activeWindowProcess();
    const bool popoverVisible = popover_ && popover_->isVisible();
    if (!dock_placement::followsActiveWindow(active, *targetPid_, ::getpid(), popoverVisible,
                                             panel_->isActiveWindow())) {
        hidePanel();
        return;
    }
    // A click into another window (the followed one too) closes the popover, as on a click outside.
    // The window active at the opening is read before the popover's own activation lands, so a
    // return to it counts once the popover has been active: as a tick saw it, or as the toolkit
    // told (a loaded machine may run no tick between the activation and the click).
    if (popoverMode_) {
        if (active == ::getpid()) {
            popoverWasActive_ = true;
        } else if (popoverWasActive_ || active != activeAtPopoverOpen_) {
            hidePopover();
        }
    }
    const auto windows = tracker_.stackingWindows();
    const auto window = dock_placement::followedWindow(windows, *targetPid_);
    if (!window) {
        hidePanel();
        return;
    }
    std::uint32_t followed = 0;
    for (const auto& candidate : windows) {
        if (candidate.pid == *targetPid_ &&
            QRectF(candidate.x, candidate.y, candidate.width, candidate.height) == *window) {
            followed = candidate.window;
            tracker_.watchWindow(followed);
            break;
        }
    }
    if (!panel_->isVisible()) raise(panel_);
    // Kept above the window as its transient, not by raises: openbox stacks a focused full-screen
    // window in a layer over every window kept above, and a raise moves a window only within
    // its own layer; a transient takes its window's layer and stays over it.
    tracker_.keepTransientFor(static_cast<std::uint32_t>(panel_->winId()), followed);
    if (densityGate_.shouldReport(window->width())) {
        pendingDensityWidth_ = window->width();
        densityTimer_.start();
    }
    QPointF pointer = QCursor::pos();
    if (const auto xPointer = tracker_.pointer()) pointer = QPointF(xPointer->first, xPointer->second);
    const bool hovering = dock_placement::pointerInHoverBand(*window, pointer, taskbar_.isDockExpanded());
    const bool expanded = dock_placement::shouldExpand(
        taskbar_.isDesktopHomeFocused(), taskbar_.isDockPinned(), popoverMode_.has_value(), hovering);
    const bool expandedChanged = expanded != taskbar_.isDockExpanded();
    if (expandedChanged) taskbar_.setDockExpanded(expanded);
    const QRectF target = dock_placement::dockFrame(*window, expanded);
    if (dock_placement::needsMove(QRectF(panel_->geometry()), target)) {
        panel_->setGeometry(target.toRect());
        raise(panel_);
        if (popover_) {
            const QRectF placed = dock_placement::popoverFrame(QRectF(panel_->geometry()), popover_->width(),
                                                               popover_->height(), 8);
            popover_->move(placed.topLeft().toPoint());
            raise(popover_);
        }
    } else if (expandedChanged) {
        raise(panel_);
    }
}

void DesktopNavBarController::togglePopover(PopoverMode mode) {
    if (popoverMode_ == mode && popover_) {
        hidePopover();
        return;
    }
    hidePopover();
    if (!panel_) return;
    const bool notifications = mode == PopoverMode::notifications;
    const QRectF frame = notifications
                             ? dock_placement::popoverFrame(QRectF(panel_->geometry()), 310, 250, 8)
                             : dock_placement::popoverFrame(QRectF(panel_->geometry()), 290, 315, 10);
    QWidget* popover = makePanel(true);
    QPointer<DesktopNavBarController> self(this);
    auto onClose = [self] {
        if (self) self->hidePopover();
    };
    if (notifications) {
        popover->layout()->addWidget(new NotificationsPopoverView(host_, onClose, popover));
    } else {
        popover->layout()->setContentsMargins(5, 0, 5, 15);
        popover->layout()->addWidget(new CalendarPopoverView(host_, onClose));
    }
    // Wherever the focus is in it: activated with no focusable child, the window itself takes
    // the keys, and its views never see them.
    platform::onEscape(popover, onClose);
    popover->setGeometry(frame.toRect());
    raise(popover);
    popover->activateWindow();
    popover_ = popover;
    popoverMode_ = mode;
    activeAtPopoverOpen_ = tracker_.activeWindowProcess();
    qApp->installEventFilter(this);
}

void DesktopNavBarController::hidePopover() {
    qApp->removeEventFilter(this);
    // Later: the popover's own button may be what asked for this.
    if (popover_) retire(popover_);
    popover_ = nullptr;
    popoverMode_.reset();
    activeAtPopoverOpen_.reset();
    popoverWasActive_ = false;
}

bool DesktopNavBarController::eventFilter(QObject* watched, QEvent* event) {
    if (!popover_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* window = widget ? widget->window() : nullptr;
    if (event->type() == QEvent::WindowActivate && watched == popover_.data()) {
        popoverWasActive_ = true;
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (window && window->isWindow() && window != popover_.data() && window != panel_.data())
            hidePopover();
    }
    return false;
}

void DesktopNavBarController::toggleFullscreen() {
    if (!targetPid_) return;
    hidePopover();
    const pid_t pid = *targetPid_;
    platform::activateProcessWindow(pid);
    if (platform::toggleProcessFullscreen(pid)) return;
    QTimer::singleShot(60, this, [] { platform::sendKeyThroughXTest(f11Keysym); });
}

}  // namespace daverost
