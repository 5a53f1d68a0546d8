/*
 * Draws a desktop-like home for the phone's apps: a top bar, a searchable icon grid and a dock, in
 * a window that the controller creates and brings back. User input goes to the model, the bridge
 * or the controller, and the model answers with changed(), which runs the view's refresh(). That
 * method compares the new state with the copies it built from and rebuilds the grid or the dock
 * only on a difference. Closing the window merely hides it and stops the model, so window, view
 * and model are reused by the next show().
 */
#include "screen/MacPhoneDesktopView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "platform/SharedInstance.h"
#include "platform/qt/ItemContextMenu.h"
#include "platform/qt/LiteralText.h"
#include "screen/AppFilter.h"
#include "screen/DockBridge.h"
#include "screen/DockPalette.h"
#include "screen/MacPhoneDesktopModel.h"
#include "screen/NavBarGlassBackground.h"
#include "screen/PhoneWindowsHost.h"
#include "screen/SymbolButton.h"
#include "screen/TileGrid.h"

namespace daverost {

namespace {

// A grid or dock icon: the picture (or a blue square with the first letter), the name under
// it in the grid, the running dot, and a menu to bring up or close the app's window.
class DesktopIcon : public QPushButton {
  public:
    // The dock draws no name, so the name becomes the tooltip there. The closing badge exists only
    // on a dock icon whose app runs; since `running` is fixed at construction, a change of state
    // needs a new icon.
    DesktopIcon(const VirtualAppTask& app, bool running, bool dock, AppIconCache& icons,
                std::function<void()> onOpen, std::function<void()> onClose, QWidget* parent)
        : QPushButton(parent),
          name_(QString::fromStdString(app.displayName)),
          running_(running),
          dock_(dock),
          onClose_(std::move(onClose)),
          picture_(app.iconImage),
          icons_(icons) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name_);
        if (dock) setToolTip(platform::literalToolTip(name_));
        setFixedSize(dock ? QSize(52, 56) : QSize(MacPhoneDesktopView::gridIconWidth, 96));
        connect(this, &QPushButton::clicked, this, std::move(onOpen));
        if (dock && running) {
            badge_ = new SymbolButton(this);
            badge_->setSymbol("xmark.circle.fill", 13, Qt::white);
            badge_->setBackground(SymbolButton::Shape::circle, QColor(0, 0, 0, 178));
            badge_->setFixedBox(16, 16);
            badge_->move(width() - 16, 0);
            badge_->setToolTip(platform::literalToolTip(QStringLiteral("Zamknij okno ") + name_));
            badge_->hide();
            connect(badge_, &QAbstractButton::clicked, this, [this] { onClose_(); });
        }
    }

  protected:
    void enterEvent(QEnterEvent* event) override {
        QPushButton::enterEvent(event);
        // The badge is there only under the pointer. The repaint is needed as well, because
        // paintEvent() picks the icon's size from underMouse().
        if (badge_) badge_->show();
        update();
    }
    void leaveEvent(QEvent* event) override {
        QPushButton::leaveEvent(event);
        if (badge_) badge_->hide();
        update();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        std::vector<platform::ItemMenuEntry> entries;
        if (running_) {
            // click() takes the same path as a press on the icon, so the menu and the mouse both
            // end in the open callback.
            entries.push_back({QStringLiteral("Przywołaj okno"), [this] { click(); }});
            entries.push_back({QStringLiteral("Zamknij okno"), [this] { onClose_(); }});
        } else {
            entries.push_back({QStringLiteral("Otwórz w osobnym oknie"), [this] { click(); }});
        }
        platform::popUpItemMenu(this, event->globalPos(), std::move(entries));
    }
    // Paints from top to bottom at fixed offsets that must fit the fixed sizes set in the
    // constructor. In the grid the picture spans 6 to 64, the name starts at 67 and the dot covers
    // 85 to 90 of 96; in the dock the dot covers 51 to 55 of 56.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const bool hovered = underMouse();
        if (!dock_ && hovered) {
            QPainterPath card;
            card.addRoundedRect(QRectF(rect()), 14, 14);
            painter.fillPath(card, whiteAt(0.1));
        }
        const double base = dock_ ? 44 : 58;
        const double grown = dock_ ? 1.15 : 1.07;
        const double size = base * (hovered ? grown : 1.0);
        // The box grows around a fixed centre, so hovering shifts nothing else. In the dock 44 *
        // 1.15 = 50.6, which leaves 0.7 on either side of the 52 wide icon; a larger factor would
        // soon be cut off at the edge.
        const QRectF box(width() / 2.0 - size / 2, (dock_ ? 4 : 6) + base / 2 - size / 2, size, size);
        QPainterPath clip;
        const double radius = dock_ ? 11 : 14;
        clip.addRoundedRect(box, radius, radius);
        // Asks for the hovered size in device pixels even when not hovered, so hovering needs no
        // second size and the picture is not scaled up. In the dock at a pixel ratio of 2 that is
        // 101.2, rounded up to 102.
        const QImage icon = icons_.image(picture_, qCeil(base * grown * devicePixelRatioF()));
        if (!icon.isNull()) {
            // The clip has to end with the picture: the name and the dot lie outside the rounded
            // box and would not show otherwise.
            painter.save();
            painter.setClipPath(clip);
            painter.drawImage(box, icon);
            painter.restore();
        } else {
            painter.fillPath(clip, dockColor(DockColor::blue, 0.75));
            QFont font = this->font();
            font.setPixelSize(dock_ ? 16 : 22);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(box, Qt::AlignCenter, name_.left(1).toUpper());
        }
        double y = (dock_ ? 4 : 6) + base + 3;
        if (!dock_) {
            QFont font = this->font();
            font.setPixelSize(11);
            font.setWeight(QFont::Medium);
            painter.setFont(font);
            painter.setPen(whiteAt(0.95));
            // Measured after setFont(), since the painter's metrics follow its current font. The 8
            // are the margins of 4 on each side that the text box below uses.
            const QString elided = painter.fontMetrics().elidedText(name_, Qt::ElideRight, width() - 8);
            painter.drawText(QRectF(4, y, width() - 8, 16), Qt::AlignHCenter | Qt::AlignTop, elided);
            y += 18;
        }
        if (running_) {
            const double dot = dock_ ? 4 : 5;
            painter.setPen(Qt::NoPen);
            painter.setBrush(dock_ ? whiteAt(0.92) : dockColor(DockColor::green));
            painter.drawEllipse(QRectF(width() / 2.0 - dot / 2, y, dot, dot));
        }
    }

  private:
    QString name_;
    bool running_;
    bool dock_;
    std::function<void()> onClose_;
    ImageData picture_;
    AppIconCache& icons_;
    // Null except on a dock icon with a running app, hence the checks in the enter and leave
    // handlers.
    SymbolButton* badge_ = nullptr;
};

// The window itself: closing it stops the model's refreshes.
class DesktopWindow : public QWidget {
  public:
    // Has no parent, so it is a window of its own, and it doesn't set WA_DeleteOnClose: a close
    // hides it and the controller's pointer stays valid.
    explicit DesktopWindow(MacPhoneDesktopModel& model) : model_(model) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        // A close from the title bar doesn't pass through the controller, so the model is stopped
        // here. After the controller's own close() this is a second stop(), which finds nothing
        // left to do.
        model_.stop();
        QWidget::closeEvent(event);
    }

  private:
    MacPhoneDesktopModel& model_;
};

// takeAt() hands over the layout item but not its widget, which belongs to the parent and has to
// be deleted apart; spacings have no widget. deleteLater() matters because a dock button's own
// click can lead here, and the button must outlive its handler.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
}

// Which of `apps` have a window running.
std::vector<bool> runningMarks(const std::vector<VirtualAppTask>& apps,
                               const std::set<std::string>& running) {
    // marks[i] belongs to apps[i]: the rebuild methods walk both lists with one index, so the two
    // must be stored together.
    std::vector<bool> marks;
    marks.reserve(apps.size());
    for (const auto& app : apps) marks.push_back(running.contains(app.packageName));
    return marks;
}

}  // namespace

// Builds the widgets once; later changes go through refresh(). The first refresh() comes last
// because it writes to the labels, the buttons, the grid and the dock, which must all exist by
// then.
MacPhoneDesktopView::MacPhoneDesktopView(MacPhoneDesktopController& controller, PhoneWindowsHost& host,
                                         DockBridge& bridge, MacPhoneDesktopModel& model, QWidget* parent)
    : QWidget(parent), controller_(controller), host_(host), bridge_(bridge), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);
    auto* topBar = new QWidget(this);
    topBar->setFixedHeight(38);
    topBar->setStyleSheet(QStringLiteral("background: rgba(0,0,0,71); color: white;"));
    auto* top = new QHBoxLayout(topBar);
    top->setContentsMargins(14, 0, 14, 0);
    top->setSpacing(12);
    auto* phoneSymbol = new SymbolButton(topBar);
    phoneSymbol->setSymbol("iphone.gen3", 12, dockColor(DockColor::blue));
    phoneSymbol->setFixedBox(16, 16);
    top->addWidget(phoneSymbol);
    phoneName_ = new QLabel(topBar);
    // The name comes from the device. A label's automatic format would render one that looks like
    // markup instead of showing it as written.
    phoneName_->setTextFormat(Qt::PlainText);
    phoneName_->setStyleSheet(
        QStringLiteral("background: transparent; font-size: 12.5px; font-weight: 600;"));
    top->addWidget(phoneName_);
    top->addStretch(1);
    search_ = new QLineEdit(topBar);
    search_->setFixedWidth(280);
    search_->setPlaceholderText(QStringLiteral("Szukaj aplikacji na telefonie..."));
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(255,255,255,25); color: white; border: 1px "
                       "solid rgba(255,255,255,41); border-radius: 12px; padding: 4px 12px; }"));
    search_->setClearButtonEnabled(true);
    // Typing comes back at once: setQuery() emits changed(), which runs refresh() while the field
    // is still handling the edit.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setQuery(text.toStdString()); });
    top->addWidget(search_);
    top->addStretch(1);
    sizeSwitch_ = new SymbolButton(topBar);
    sizeSwitch_->setPadding(10);
    sizeSwitch_->setBackground(SymbolButton::Shape::capsule, whiteAt(0.1));
    sizeSwitch_->setToolTip(QStringLiteral("Wybierz domyślny rozmiar nowych okien aplikacji"));
    connect(sizeSwitch_, &QAbstractButton::clicked, this, [this] { model_.toggleWindowSizeMode(); });
    top->addWidget(sizeSwitch_);
    battery_ = new SymbolButton(topBar);
    // Only a display: mouse events pass through it to the bar.
    battery_->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(battery_);
    clock_ = new QLabel(topBar);
    clock_->setStyleSheet(QStringLiteral("background: transparent; font-size: 12px; font-weight: 600;"));
    top->addWidget(clock_);
    auto* fullscreen = new SymbolButton(topBar);
    fullscreen->setSymbol("arrow.up.left.and.arrow.down.right", 11, Qt::white);
    fullscreen->setBackground(SymbolButton::Shape::rounded, whiteAt(0.1), 6);
    fullscreen->setFixedBox(24, 22);
    fullscreen->setToolTip(QStringLiteral("Pełny ekran"));
    connect(fullscreen, &QAbstractButton::clicked, this, [this] { controller_.toggleFullscreen(); });
    top->addWidget(fullscreen);
    column->addWidget(topBar);

    // The spinner and the scroll area both have stretch 1 and share one place in the column;
    // refresh() shows exactly one of them.
    spinner_ = new QWidget(this);
    auto* spinnerColumn = new QVBoxLayout(spinner_);
    auto* bar = new QProgressBar(spinner_);
    // An empty range makes the bar a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setFixedWidth(140);
    spinnerColumn->addStretch(1);
    spinnerColumn->addWidget(bar, 0, Qt::AlignHCenter);
    auto* loading = new QLabel(QStringLiteral("Wczytywanie aplikacji z telefonu..."), spinner_);
    loading->setStyleSheet(QStringLiteral("color: white;"));
    spinnerColumn->addWidget(loading, 0, Qt::AlignHCenter);
    spinnerColumn->addStretch(1);
    column->addWidget(spinner_, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    // Made without a parent because setWidget() below takes ownership of it.
    grid_ = new QWidget;
    auto* gridLayout = new QGridLayout(grid_);
    gridLayout->setContentsMargins(34, 26, 34, 26);
    gridLayout->setHorizontalSpacing(gridSpacing);
    gridLayout->setVerticalSpacing(18);
    gridLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(grid_);
    gridScroll_ = scroll;
    gridViewport_ = scroll->viewport();
    // Watches the viewport and not the view, as a scroll bar that comes or goes can change the
    // width left for columns without any resize of the window.
    gridViewport_->installEventFilter(this);
    column->addWidget(scroll, 1);
    // The dock paints no background of its own: the view's paintEvent() draws the glass at the
    // dock's geometry, and it shows through here.
    dock_ = new QWidget(this);
    dock_->setAttribute(Qt::WA_TranslucentBackground);
    auto* dockRow = new QHBoxLayout(dock_);
    dockRow->setContentsMargins(14, 8, 14, 8);
    dockRow->setSpacing(8);
    column->addWidget(dock_, 0, Qt::AlignHCenter);

    // One repaint of each area per decoded icon, not one per icon.
    connect(&icons_, &AppIconCache::decoded, grid_, qOverload<>(&QWidget::update));
    connect(&icons_, &AppIconCache::decoded, dock_, qOverload<>(&QWidget::update));
    connect(&model_, &MacPhoneDesktopModel::changed, this, &MacPhoneDesktopView::refresh);
    host_.observe(this, [this] { refresh(); });
    refresh();
}

// Runs often, at least twice per 2 s tick, since the clock and the running packages each emit
// changed(). Texts are simply set again, but the icons are compared first: rebuilding them each
// time would drop hover states and open menus.
void MacPhoneDesktopView::refresh() {
    const auto& device = host_.activeDevice();
    phoneName_->setText(device ? QString::fromStdString(device->name) : QStringLiteral("Telefon"));
    const bool wide = model_.wideWindows();
    sizeSwitch_->setSymbol(wide ? "macwindow" : "iphone", 11, Qt::white);
    sizeSwitch_->setLabel(wide ? QStringLiteral("Okna szerokie") : QStringLiteral("Okna kompaktowe"), 11.5,
                          500, Qt::white);
    if (device) {
        // 20 percent is still green, 19 is red.
        const QColor tint = device->batteryPct > 19 ? dockColor(DockColor::green) : dockColor(DockColor::red);
        battery_->setSymbol(device->isCharging ? "battery.100.bolt" : "battery.75", 12, tint);
        battery_->setLabel(QString::number(device->batteryPct) + QLatin1Char('%'), 11.5, 500, Qt::white);
        battery_->show();
    } else {
        battery_->hide();
    }
    clock_->setText(model_.dateString() + QStringLiteral("  ") + model_.timeString());
    // Written only on a difference. Setting the text at each refresh would move the cursor to the
    // end while the user edits in the middle, and would run without need.
    if (search_->text().toStdString() != model_.query())
        search_->setText(QString::fromStdString(model_.query()));
    // Apps already held stay on show during a load, so the spinner appears only when there is
    // nothing to show.
    const bool spinning = model_.isLoading() && model_.apps().empty();
    spinner_->setVisible(spinning);
    gridScroll_->setVisible(!spinning);

    // Each area is built again only when its apps, in any field, or their running marks differ.
    const auto& running = model_.runningPackages();
    auto filtered = filterApps(model_.apps(), model_.query());
    auto gridRunning = runningMarks(filtered, running);
    if (!sameApps(filtered, gridApps_) || gridRunning != gridRunning_) {
        gridApps_ = std::move(filtered);
        gridRunning_ = std::move(gridRunning);
        rebuildGrid();
    }
    // Takes all apps, not the filtered ones, so a search leaves the dock alone.
    auto dockApps = MacPhoneDesktopModel::dockApps(model_.apps(), running);
    auto dockRunning = runningMarks(dockApps, running);
    // Its close-all button says how many windows run.
    if (!sameApps(dockApps, dockApps_) || dockRunning != dockRunning_ ||
        running.size() != dockRunningCount_) {
        // Stored before the rebuild because rebuildDock() reads these members and dereferences the
        // count. The count is compared apart from the marks, as a running package that is missing
        // from the app list changes only the count.
        dockApps_ = std::move(dockApps);
        dockRunning_ = std::move(dockRunning);
        dockRunningCount_ = running.size();
        rebuildDock();
    }
}

// Reading the running packages again at once emits changed(), so the dot and the badge can go
// without waiting for the next tick. In the dock this may replace the very icon whose callback is
// running.
void MacPhoneDesktopView::closeApp(const std::string& packageName) {
    bridge_.closeSingleAppWindow(packageName);
    model_.refreshRunningPackages();
}

bool MacPhoneDesktopView::eventFilter(QObject* watched, QEvent* event) {
    // The columns follow the window's width as the user resizes it or goes full screen.
    if (watched == gridViewport_ && event->type() == QEvent::Resize) placeGridIcons();
    return QWidget::eventFilter(watched, event);
}

// n columns need n widths and n - 1 gaps, so one gap is added to the inner width before dividing
// by width plus gap. A viewport of 1180 leaves 1180 - 34 - 34 = 1112 inside. A view too narrow for
// one icon still gets one column.
void MacPhoneDesktopView::placeGridIcons() {
    const QMargins margins = grid_->layout()->contentsMargins();
    const int inner = gridViewport_->width() - margins.left() - margins.right();
    const int columns = std::max(1, (inner + gridSpacing) / (gridIconWidth + gridSpacing));
    // Most steps of a resize keep the count, and the icons then stay where they are.
    if (columns == gridColumns_) return;
    gridColumns_ = columns;
    placeTilesInColumns(*static_cast<QGridLayout*>(grid_->layout()), gridIcons_, columns);
}

// The callbacks hold copies of the app and the package name, because `app` refers into gridApps_
// or dockApps_, which a later refresh() replaces.
QWidget* MacPhoneDesktopView::makeIcon(const VirtualAppTask& app, bool running, bool dock, QWidget* area) {
    return new DesktopIcon(
        app, running, dock, icons_, [this, app] { model_.openOrFocusApp(app); },
        [this, package = app.packageName] { closeApp(package); }, area);
}

void MacPhoneDesktopView::rebuildGrid() {
    buildTileGridHidden(*grid_, [this] {
        clearTileGrid(*static_cast<QGridLayout*>(grid_->layout()), gridIcons_);
        gridIcons_.reserve(gridApps_.size());
        for (std::size_t i = 0; i < gridApps_.size(); ++i)
            gridIcons_.push_back(makeIcon(gridApps_[i], gridRunning_[i], false, grid_));
        // 0 never equals a computed count, which is at least 1, so the new icons are placed even
        // when the number of columns is the same as before.
        gridColumns_ = 0;
        placeGridIcons();
    });
}

// Lays out the icons, then the close-all button if a window runs, then the power button, with a
// line ahead of each button. With nothing running, one line and the power button remain.
void MacPhoneDesktopView::rebuildDock() {
    auto* row = static_cast<QHBoxLayout*>(dock_->layout());
    clearLayout(row);
    for (std::size_t i = 0; i < dockApps_.size(); ++i)
        row->addWidget(makeIcon(dockApps_[i], dockRunning_[i], true, dock_));
    auto separator = [this, row] {
        auto* line = new QFrame(dock_);
        line->setFixedSize(1, 36);
        line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,56);"));
        row->addSpacing(2);
        row->addWidget(line);
        row->addSpacing(2);
    };
    if (*dockRunningCount_ > 0) {
        separator();
        auto* closeAll = new SymbolButton(dock_);
        closeAll->setSymbol("xmark.square.fill", 20, Qt::white);
        closeAll->setBackground(SymbolButton::Shape::rounded, dockColor(DockColor::red, 0.28), 11);
        closeAll->setFixedBox(44, 44);
        closeAll->setToolTip(
            QStringLiteral("Zamknij wszystkie otwarte okna aplikacji (%1)").arg(*dockRunningCount_));
        // The refresh can rebuild the dock and remove this button during its own click;
        // clearLayout() defers the deletion until the handler is done.
        connect(closeAll, &QAbstractButton::clicked, this, [this] {
            bridge_.closeAllSingleAppWindows();
            model_.refreshRunningPackages();
        });
        row->addWidget(closeAll);
    }
    separator();
    auto* power = new SymbolButton(dock_);
    power->setSymbol("power", 16, Qt::white);
    power->setBackground(SymbolButton::Shape::rounded, whiteAt(0.1), 11);
    power->setFixedBox(44, 44);
    power->setToolTip(QStringLiteral("Zamknij Biurko i wszystkie okna"));
    // The app windows are closed first, then the desktop; controller_.close() also stops the
    // model, so no refresh is asked for here.
    connect(power, &QAbstractButton::clicked, this, [this] {
        bridge_.closeAllSingleAppWindows();
        controller_.close();
    });
    row->addWidget(power);
}

// Layers a diagonal gradient, two glows and the dock's glass, in this order. The glows keep a
// fixed size and distance from the centre: in a view of 1180 by 760 the centre is (589, 379) and
// the blue one sits at (329, 199). Beyond its radius a glow stays transparent, so filling the
// whole rectangle tints only the circle.
void MacPhoneDesktopView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(rect().topLeft(), rect().bottomRight());
    background.setColorAt(0, QColor::fromRgbF(0.03f, 0.07f, 0.16f));
    background.setColorAt(0.33, QColor::fromRgbF(0.06f, 0.13f, 0.27f));
    background.setColorAt(0.66, QColor::fromRgbF(0.08f, 0.18f, 0.34f));
    background.setColorAt(1, QColor::fromRgbF(0.04f, 0.09f, 0.19f));
    painter.fillRect(rect(), background);
    const QPointF centre = rect().center();
    QRadialGradient blue(centre + QPointF(-260, -180), 340);
    blue.setColorAt(0, dockColor(DockColor::blue, 0.26));
    blue.setColorAt(1, Qt::transparent);
    painter.fillRect(rect(), blue);
    QRadialGradient cyan(centre + QPointF(280, 120), 300);
    cyan.setColorAt(0, QColor(0, 255, 255, 51));
    cyan.setColorAt(1, Qt::transparent);
    painter.fillRect(rect(), cyan);
    const QRectF dockBox = QRectF(dock_->geometry()).adjusted(-1, -1, 1, 1);
    NavBarGlassBackground::paint(painter, dockBox, 20, QColor(0, 0, 0, 66), whiteAt(0.24), 0.8);
}

MacPhoneDesktopController& MacPhoneDesktopController::shared() {
    return *platform::SharedInstance<MacPhoneDesktopController>::process().get(
        [] { return PhoneWindowsDependencies().build<MacPhoneDesktopController>(); });
}

// Uses the same process-wide holder as shared(), but builds from the caller's dependencies where
// shared() offers default ones.
bool MacPhoneDesktopController::configureShared(PhoneWindowsDependencies dependencies) {
    return platform::SharedInstance<MacPhoneDesktopController>::process().build(
        "MacPhoneDesktopController", [&] { return dependencies.build<MacPhoneDesktopController>(); });
}

MacPhoneDesktopController::MacPhoneDesktopController(PhoneWindowsHost& host, DockBridge& bridge)
    : host_(host), bridge_(bridge), model_(std::make_unique<MacPhoneDesktopModel>(host, bridge)) {}

MacPhoneDesktopController::~MacPhoneDesktopController() {
    // The window goes first, while model_ still exists: the window and the view in it hold
    // references to the model, and the members are destroyed only after this body. Deleting null
    // is fine if show() never ran.
    delete window_;
}

// The first call builds the window, later ones bring the same one back with its search text and
// icons. On both paths start() comes after a view is connected, so the view hears of the load and
// the clock.
void MacPhoneDesktopController::show(bool fullscreen) {
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        model_->refreshRunningPackages();
        // Brought back after a close: the clock and the running marks resume.
        model_->start();
        if (fullscreen && !window_->isFullScreen()) window_->showFullScreen();
        return;
    }
    window_ = new DesktopWindow(*model_);
    window_->setWindowTitle(QStringLiteral("Daverost • Biurko telefonu"));
    window_->setMinimumSize(780, 540);
    window_->resize(1180, 760);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MacPhoneDesktopView(*this, host_, bridge_, *model_, window_));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // move() takes the top-left corner, so half the window is subtracted from the screen's
        // centre: on a free area of 1920 by 1040 at the origin, (959, 519) - (589, 379) = (370,
        // 140).
        window_->move(screen->availableGeometry().center() - window_->rect().center());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    model_->start();
    if (fullscreen) {
        QWidget* window = window_;
        // A new window is shown normally first and goes full screen 150 ms later. As the timer's
        // context, the window cancels the call if it is deleted before; the check covers a user
        // who switched meanwhile.
        QTimer::singleShot(150, window, [window] {
            if (!window->isFullScreen()) window->showFullScreen();
        });
    }
}

void MacPhoneDesktopController::toggleFullscreen() {
    if (!window_) return;
    if (window_->isFullScreen()) {
        window_->showNormal();
    } else {
        window_->showFullScreen();
    }
}

// Keeps the window for the next show(). Before the first show() there is only the model to stop.
void MacPhoneDesktopController::close() {
    model_->stop();
    if (window_) window_->close();
}

}  // namespace daverost
