/*
 * Builds the dock's bar once and then keeps it in step with its sources. The constructor lays out
 * navigation, app strip and status buttons and subscribes refresh() to the taskbar, the clock and
 * the host, so a notice from any of them updates the same widgets from current state. The app
 * buttons alone are replaced, in rebuildApps(). Clicks go to the taskbar model, the bridge or the
 * DockActions callbacks, and the new look follows through refresh(). Expanded, the view shows bar_
 * over painted glass; collapsed, it hides bar_ and paints a handle that a left press opens.
 */
#include "screen/DesktopDockBarView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screen/ClockModel.h"
#include "screen/DockAppButton.h"
#include "screen/DockBridge.h"
#include "screen/DockPalette.h"
#include "screen/LiveTaskbarModel.h"
#include "screen/NavBarGlassBackground.h"
#include "screen/PhoneWindowsHost.h"
#include "screen/SymbolButton.h"

namespace daverost {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedSize(1, 24);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,41);"));
    return line;
}

}  // namespace

// The click handlers and refresh() go on using the taskbar model and the clock passed in here, so
// both must outlive the view.
DesktopDockBarView::DesktopDockBarView(PhoneWindowsHost& host, DockBridge& bridge, LiveTaskbarModel& taskbar,
                                       ClockModel& clock, DockActions actions, QWidget* parent)
    : QWidget(parent),
      host_(host),
      bridge_(bridge),
      taskbar_(taskbar),
      clock_(clock),
      actions_(std::move(actions)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    bar_ = new QWidget(this);
    bar_->setAttribute(Qt::WA_TranslucentBackground);
    outer->addWidget(bar_);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);

    home_ = new SymbolButton(bar_);
    home_->setSymbol("square.grid.2x2.fill", 13.5, Qt::white);
    home_->setLabel(QStringLiteral("Pulpit"), 11.5, 600, Qt::white);
    home_->setPadding(11);
    home_->setFixedHeight(32);
    home_->setToolTip(QStringLiteral("Pulpit i wszystkie aplikacje"));
    connect(home_, &QAbstractButton::clicked, this, [this] {
        actions_.hidePopover();
        taskbar_.setDesktopHomeFocused(true);
        bridge_.openDesktopHome();
    });
    auto* back = new SymbolButton(bar_);
    back->setSymbol("chevron.left", 13, whiteAt(0.9));
    back->setBackground(SymbolButton::Shape::rounded, whiteAt(0.08), 10);
    back->setFixedBox(30, 32);
    back->setToolTip(QStringLiteral("Wstecz"));
    back->setAccessibleName(QStringLiteral("Wstecz"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        actions_.hidePopover();
        bridge_.sendVirtualDisplayKey(4);
    });
    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(4);
    navigation->addWidget(home_);
    navigation->addWidget(back);
    row->addLayout(navigation);
    row->addWidget(divider(bar_));

    auto* scroll = new QScrollArea(bar_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the strip grow to the width of the scroll area; the stretch inside it then has room to
    // take and the buttons stay on the left.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    appStrip_ = new QWidget;
    appStrip_->setAttribute(Qt::WA_TranslucentBackground);
    auto* strip = new QHBoxLayout(appStrip_);
    strip->setContentsMargins(2, 0, 2, 0);
    strip->setSpacing(4);
    // This stretch stays the last item of the strip for good: rebuildApps() inserts the buttons in
    // front of it and stops clearing when it alone is left.
    strip->addStretch(1);
    // The scroll area takes ownership and reparents the strip to its viewport. rebuildApps()
    // relies on that nesting when it climbs two parents from appStrip_ to reach the scroll area.
    scroll->setWidget(appStrip_);
    row->addWidget(scroll, 1);

    placeholder_ = new QWidget(bar_);
    auto* placeholderRow = new QHBoxLayout(placeholder_);
    placeholderRow->setContentsMargins(4, 0, 0, 0);
    placeholderRow->setSpacing(6);
    // Serves as a picture only: nothing is connected to it, and the arrow cursor keeps it from
    // looking clickable.
    auto* sparkles = new SymbolButton(placeholder_);
    sparkles->setSymbol("sparkles", 11, whiteAt(0.45));
    sparkles->setFixedBox(16, 16);
    sparkles->setCursor(Qt::ArrowCursor);
    auto* hint = new QLabel(QStringLiteral("Wybierz aplikację z pulpitu"), placeholder_);
    hint->setStyleSheet(QStringLiteral("color: rgba(255,255,255,133); font-size: 11.5px; font-weight: 500;"));
    placeholderRow->addWidget(sparkles);
    placeholderRow->addWidget(hint);
    placeholderRow->addStretch(1);
    // The hint sits just before the scroll area with the same stretch of 1. rebuildApps() shows
    // one of the two at a time, so whichever is visible takes all the free width and the status
    // buttons stay at the right edge.
    row->insertWidget(row->indexOf(scroll), placeholder_, 1);
    row->addWidget(divider(bar_));

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    notifications_ = new SymbolButton(bar_);
    notifications_->setSymbol("bell.fill", 12, whiteAt(0.92));
    notifications_->setBackground(SymbolButton::Shape::capsule, whiteAt(0.09));
    notifications_->setPadding(8);
    notifications_->setFixedHeight(30);
    notifications_->setToolTip(QStringLiteral("Powiadomienia z telefonu"));
    connect(notifications_, &QAbstractButton::clicked, this,
            [this] { actions_.togglePopover(PopoverMode::notifications); });
    network_ = new SymbolButton(bar_);
    network_->setFixedBox(26, 28);
    network_->setToolTip(QStringLiteral("Ustawienia sieci w telefonie"));
    connect(network_, &QAbstractButton::clicked, this, [this] {
        actions_.hidePopover();
        bridge_.openWifiSettingsOnVirtualDisplay();
    });
    battery_ = new SymbolButton(bar_);
    battery_->setCursor(Qt::ArrowCursor);
    // The battery is display only, so mouse events pass through it to the widget underneath.
    battery_->setAttribute(Qt::WA_TransparentForMouseEvents);
    clockButton_ = new SymbolButton(bar_);
    clockButton_->setPadding(4);
    clockButton_->setToolTip(QStringLiteral("Kalendarz"));
    connect(clockButton_, &QAbstractButton::clicked, this,
            [this] { actions_.togglePopover(PopoverMode::calendar); });
    pin_ = new SymbolButton(bar_);
    pin_->setFixedBox(26, 28);
    // Only flips the model's flag; the symbol, colour and tooltip of the pin are set in refresh().
    connect(pin_, &QAbstractButton::clicked, this,
            [this] { taskbar_.setDockPinned(!taskbar_.isDockPinned()); });
    auto* fullscreen = new SymbolButton(bar_);
    fullscreen->setSymbol("arrow.up.left.and.arrow.down.right", 11, whiteAt(0.9));
    fullscreen->setBackground(SymbolButton::Shape::rounded, whiteAt(0.1), 8);
    fullscreen->setFixedBox(28, 28);
    fullscreen->setToolTip(QString::fromUtf8(fullscreenTooltip));
    fullscreen->setAccessibleName(QStringLiteral("Pełny ekran"));
    connect(fullscreen, &QAbstractButton::clicked, this, [this] { actions_.toggleFullscreen(); });
    auto* power = new SymbolButton(bar_);
    power->setSymbol("power", 11.5, whiteAt(0.9));
    power->setBackground(SymbolButton::Shape::rounded, dockColor(DockColor::red, 0.28), 8);
    power->setFixedBox(28, 28);
    power->setToolTip(QStringLiteral("Wyłącz Pulpit telefonu"));
    power->setAccessibleName(QStringLiteral("Wyłącz"));
    connect(power, &QAbstractButton::clicked, this, [this] {
        bridge_.terminateDesktopProcess();
        actions_.hide();
    });
    for (QWidget* item :
         {static_cast<QWidget*>(notifications_), static_cast<QWidget*>(network_),
          static_cast<QWidget*>(battery_), static_cast<QWidget*>(clockButton_), static_cast<QWidget*>(pin_),
          static_cast<QWidget*>(fullscreen), static_cast<QWidget*>(power)}) {
        status->addWidget(item);
    }
    row->addLayout(status);

    connect(&taskbar_, &LiveTaskbarModel::changed, this, &DesktopDockBarView::refresh);
    connect(&clock_, &ClockModel::changed, this, &DesktopDockBarView::refresh);
    host_.observe(this, [this] { refresh(); });
    // Must come last: it touches widgets made throughout the constructor, and it fills in the
    // symbols and labels that were left unset above, such as those of the network, battery, clock
    // and pin.
    refresh();
}

// Sets everything that depends on state, whichever source reported a change. The contents are
// updated while the bar is collapsed too, so they are current as soon as it expands.
void DesktopDockBarView::refresh() {
    const bool expanded = taskbar_.isDockExpanded();
    bar_->setVisible(expanded);
    const bool focused = taskbar_.isDesktopHomeFocused();
    home_->setBackground(SymbolButton::Shape::rounded,
                         focused ? dockColor(DockColor::blue, 0.55) : whiteAt(0.12), 10,
                         focused ? dockColor(DockColor::blue, 0.85) : whiteAt(0.14), 0.7);
    rebuildApps();

    const auto count = host_.recentNotifications().size();
    // With no notifications the label is empty and only the bell remains, instead of a "0".
    notifications_->setLabel(count ? QString::number(count) : QString(), 10, 700, Qt::white);
    const bool cable = host_.isUSBTunnelActive() || host_.isUSBConnected();
    network_->setSymbol(cable ? "cable.connector" : "wifi", 12, whiteAt(0.88));
    if (const auto& device = host_.activeDevice()) {
        // 20% is still green, 19% is red. Charging changes the symbol but not the tint, so a phone
        // charging at 10% shows a red bolt.
        const QColor tint = device->batteryPct > 19 ? dockColor(DockColor::green) : dockColor(DockColor::red);
        battery_->setSymbol(device->isCharging ? "battery.100.bolt" : "battery.75", 12, tint);
        battery_->setLabel(QString::number(device->batteryPct) + QLatin1Char('%'), 11, 500, whiteAt(0.9));
        battery_->show();
    } else {
        battery_->hide();
    }
    clockButton_->setLabel(clock_.timeString() + QStringLiteral("  ") + clock_.dateString(), 11.5, 600,
                           whiteAt(0.95));
    const bool pinned = taskbar_.isDockPinned();
    pin_->setSymbol(pinned ? "pin.fill" : "pin", 10.5, pinned ? dockColor(DockColor::blue) : whiteAt(0.78));
    pin_->setBackground(SymbolButton::Shape::rounded,
                        pinned ? dockColor(DockColor::blue, 0.22) : whiteAt(0.08), 8);
    pin_->setToolTip(pinned ? QStringLiteral("Odepnij pasek (auto-ukrywanie w aplikacjach)")
                            : QStringLiteral("Przypnij pasek na stałe"));
    // paintEvent() draws either the glass or the handle depending on the expanded flag, so the
    // view itself needs a repaint besides its children.
    update();
}

// Compares the wanted buttons, as pairs of id and active flag, with those on show and replaces the
// whole strip if they differ. The clock alone calls this through refresh() every 15 seconds, which
// is why the early return matters.
void DesktopDockBarView::rebuildApps() {
    const auto& apps = taskbar_.apps();
    const bool focused = taskbar_.isDesktopHomeFocused();
    std::vector<std::pair<std::string, bool>> wanted;
    // Only the first app can be active, and only while the desktop home is not focused. With apps
    // A and B that gives (A, true), (B, false); focusing the home turns the first into (A, false),
    // which is enough for a rebuild.
    for (std::size_t i = 0; i < apps.size(); ++i) wanted.emplace_back(apps[i].id, i == 0 && !focused);
    placeholder_->setVisible(apps.empty());
    appStrip_->parentWidget()->parentWidget()->setVisible(!apps.empty());
    // Rebuilt only when the list or the active app changed, so a hovered button keeps its state.
    if (stripBuilt_ && wanted == shownApps_) return;
    stripBuilt_ = true;
    shownApps_ = wanted;
    auto* strip = static_cast<QHBoxLayout*>(appStrip_->layout());
    while (strip->count() > 1) {
        QLayoutItem* item = strip->takeAt(0);
        // Deleting a layout item does not delete its widget, so the button is released separately.
        // deleteLater() waits for the event loop, because a click on that very button can lead
        // here while its handler is still running.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const bool active = wanted[i].second;
        // A copy, since the close callback runs long after this loop, when the model's list may
        // have changed.
        const VirtualAppTask app = apps[i];
        auto* button = new DockAppButton(
            app, active, icons_, [this, i, active] { switchTo(i, active); },
            [this, app] { taskbar_.closeApp(app); }, appStrip_);
        strip->insertWidget(static_cast<int>(i), button);
    }
}

// Handles a click on an app button: an inactive app is brought up, while a click on the active one
// goes back to the desktop home, so the same button works as a toggle.
void DesktopDockBarView::switchTo(std::size_t index, bool isActive) {
    // The index was captured when the button was built, so it is checked against the current list,
    // which may have become shorter.
    if (index >= taskbar_.apps().size()) return;
    // Copied before the calls below, which may change the list that a reference would point into.
    const VirtualAppTask app = taskbar_.apps()[index];
    actions_.hidePopover();
    taskbar_.forgetClosedPackage(app.packageName);
    if (isActive) {
        taskbar_.setDesktopHomeFocused(true);
        bridge_.openDesktopHome();
    } else {
        taskbar_.setDesktopHomeFocused(false);
        bridge_.switchToVirtualApp(app.id, false, false);
    }
}

void DesktopDockBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!taskbar_.isDockExpanded()) {
        // A 112 by 4.5 capsule centred in the view, hence the halves 56 and 2.25; the radius of
        // 2.25 makes its ends fully round. In a view 400 wide it runs from x = 144 to 256.
        const QRectF handle(width() / 2.0 - 56, height() / 2.0 - 2.25, 112, 4.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 115));
        // The dark copy, one pixel lower, goes first so that the light handle covers all but its
        // lower edge.
        painter.drawRoundedRect(handle.translated(0, 1), 2.25, 2.25);
        painter.setBrush(whiteAt(0.42));
        painter.drawRoundedRect(handle, 2.25, 2.25);
        return;
    }
    NavBarGlassBackground::paint(painter, QRectF(rect()), 18, QColor::fromRgbF(0.05f, 0.07f, 0.12f, 0.72f),
                                 whiteAt(0.22), 0.8);
}

void DesktopDockBarView::mousePressEvent(QMouseEvent* event) {
    // The whole collapsed panel is the handle, also beside the capsule.
    if (!taskbar_.isDockExpanded() && event->button() == Qt::LeftButton) taskbar_.setDockExpanded(true);
}

}  // namespace daverost
