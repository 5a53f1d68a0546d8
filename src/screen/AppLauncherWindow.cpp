/*
 * Shows the phone's apps as a searchable grid of tiles and opens the chosen one in its own window.
 * User input goes to AppLauncherModel; its changed() signal leads to modelChanged, which stores
 * the filtered list, refreshes the labels and page, and rebuilds the tiles if the list differs.
 * Host notifications refresh the window as well and may start a reload. The controller owns at
 * most one current window, creates it on demand and drops it on close, so a later opening starts
 * with a new model.
 */
#include "screen/AppLauncherWindow.h"

#include <QApplication>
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
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtMath>

#include "platform/SharedInstance.h"
#include "platform/qt/EscapeKeystroke.h"
#include "platform/qt/LiteralText.h"
#include "platform/qt/SystemSymbols.h"
#include "screen/AppFilter.h"
#include "screen/AppLauncherModel.h"
#include "screen/DockBridge.h"
#include "screen/LauncherGridLayout.h"
#include "screen/PhoneWindowsHost.h"
#include "screen/SymbolButton.h"
#include "screen/TextContrast.h"
#include "screen/TileGrid.h"

namespace daverost {

namespace {

const QColor accent(10, 132, 255);

// One app: its icon (or a monogram on the accent colour) and its name under it.
class AppTile : public QPushButton {
  public:
    AppTile(const VirtualAppTask& app, AppIconCache& icons, QWidget* parent)
        : QPushButton(parent),
          name_(QString::fromStdString(app.displayName)),
          picture_(app.iconImage),
          icons_(icons) {
        // Clicking a tile leaves the keyboard focus where it was, so typing can go on in the
        // search field.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Only a starting width: placeTiles sets the width of the current columns, while the
        // height stays at 100.
        setFixedSize(LauncherGridLayout::minimumColumnWidth, 100);
        setToolTip(platform::literalToolTip(QStringLiteral("Otwórz ") + name_ +
                                            QStringLiteral(" w oknie na tym komputerze")));
        setAccessibleName(name_);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath card;
        // The half-pixel inset centres the 1-pixel outline on whole pixels; on the bare edge, half
        // of it would be cut off.
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(card, QColor(255, 255, 255, underMouse() ? 40 : 20));
        painter.strokePath(card, QPen(QColor(255, 255, 255, 18), 1));
        constexpr double iconSize = 50;
        const QRectF iconBox(width() / 2.0 - iconSize / 2, 10, iconSize, iconSize);
        QPainterPath clip;
        clip.addRoundedRect(iconBox, 12, 12);
        // The side is asked for in device pixels, rounded up: 50 at ratio 1.25 is 62.5, so 63. The
        // cache returns a null image while it decodes, so the monogram below is drawn first and
        // the icon appears with the repaint that decoded() causes.
        const QImage icon = icons_.image(picture_, qCeil(iconSize * devicePixelRatioF()));
        if (!icon.isNull()) {
            painter.save();
            painter.setClipPath(clip);
            // The whole picture is fitted and centred, not cropped: a 100×50 icon is drawn 50×25.
            // Smaller pictures, which the cache leaves at their own size, are enlarged here.
            const QSizeF fitted = QSizeF(icon.size()).scaled(iconBox.size(), Qt::KeepAspectRatio);
            painter.drawImage(
                QRectF(iconBox.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), icon);
            painter.restore();
        } else {
            QLinearGradient gradient(iconBox.topLeft(), iconBox.bottomRight());
            QColor light = accent;
            light.setAlphaF(0.75f);
            gradient.setColorAt(0, light);
            gradient.setColorAt(1, accent);
            painter.fillPath(clip, gradient);
            QFont font = this->font();
            font.setPixelSize(20);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(iconBox, Qt::AlignCenter, name_.left(1).toUpper());
        }
        QFont font = this->font();
        font.setPixelSize(11);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(6, 64, width() - 12, 32), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         name_);
    }

  private:
    QString name_;
    ImageData picture_;
    AppIconCache& icons_;
};

// Sets up what stays fixed, such as padding and height; refresh() restyles the label, symbol and
// background through stylePill.
SymbolButton* pill(const QString& title, const char* symbol, QWidget* parent) {
    auto* button = new SymbolButton(parent);
    button->setLabel(title, 11.5, 500, Qt::white);
    button->setSymbol(symbol, 11, Qt::white);
    button->setPadding(11);
    button->setFixedHeight(24);
    return button;
}

// Sets every property that differs between the two states, so a button can be switched either way
// whatever it looked like before.
void stylePill(SymbolButton* button, const QString& title, const char* symbol, bool active,
               const QColor& text) {
    const QColor ink = active ? QColor(Qt::white) : text;
    button->setLabel(title, 11.5, active ? 600 : 500, ink);
    button->setSymbol(symbol, 11, ink);
    button->setBackground(SymbolButton::Shape::capsule, active ? accent : QColor(Qt::transparent));
}

}  // namespace

AppLauncherWindow::AppLauncherWindow(PhoneWindowsHost& host, DockBridge& bridge,
                                     std::function<void()> onClose)
    : QWidget(nullptr, Qt::Window),
      host_(host),
      bridge_(bridge),
      onClose_(std::move(onClose)),
      model_(std::make_unique<AppLauncherModel>(host, bridge)) {
    setWindowTitle(QString::fromUtf8(title));
    setMinimumSize(480, 460);
    resize(560, 580);
    // Escape takes the same route as opening an app: the owner's callback, which hides the window
    // and releases it.
    platform::onEscape(this, [this] { onClose_(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    header->setSpacing(10);
    const QColor window = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    // At the picture's own 16-pixel grid, so its dots stay sharp, in an accent deep enough for
    // dots that small.
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("appsGlyph"));
    const double scale = devicePixelRatioF();
    // The glyph is drawn twice: in black as a sample for glyphColourOn, then in the colour that
    // function picks against the window's background.
    const QColor glyph =
        glyphColourOn(platform::symbolImage("apps.iphone", 16, Qt::black, scale), accent, text, window);
    symbol->setPixmap(QPixmap::fromImage(platform::symbolImage("apps.iphone", 16, glyph, scale)));
    symbol->setFixedSize(18, 18);
    symbol->setAlignment(Qt::AlignCenter);
    header->addWidget(symbol);
    auto* titleLabel = new QLabel(QString::fromUtf8(title), this);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 13.5px; font-weight: 600;"));
    header->addWidget(titleLabel);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));
    const QColor badge = blended(window, QColor(128, 128, 128), 0.12);
    count_->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 600; color: %1; background: %2;"
                                         " border-radius: 8px; padding: 1px 7px;")
                              .arg(secondaryTextOn(text, badge).name(), badge.name()));
    header->addWidget(count_);
    header->addStretch(1);
    phonePill_ = pill(QStringLiteral("Telefon"), "iphone", this);
    tabletPill_ = pill(QStringLiteral("Tablet"), "ipad.landscape", this);
    // The clicks change only the model. Its changed() signal comes back through modelChanged to
    // refresh(), which moves the highlight, so the pills can't disagree with the stored mode.
    connect(phonePill_, &QAbstractButton::clicked, this, [this] { model_->setWideWindowMode(false); });
    connect(tabletPill_, &QAbstractButton::clicked, this, [this] { model_->setWideWindowMode(true); });
    header->addWidget(phonePill_);
    header->addWidget(tabletPill_);
    column->addLayout(header);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 12, 16, 10);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Szukaj aplikacji… (naciśnij Enter, aby otworzyć)"));
    search_->setClearButtonEnabled(false);
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { font-size: 13.5px; padding: 8px 12px; border-radius: 12px;"
                       " border: 1px solid rgba(128,128,128,50); }"));
    // The signals run directly, one inside the other, so filtered_ already matches the typed text
    // when Enter reaches openFirstMatch.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_->setQuery(text.toStdString()); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { openFirstMatch(); });
    searchRow->addWidget(search_);
    clear_ = new SymbolButton(this);
    clear_->setSymbol("xmark.circle.fill", 13, QColor(128, 128, 128));
    clear_->setFixedBox(20, 20);
    clear_->setAccessibleName(QStringLiteral("Wyczyść"));
    connect(clear_, &QAbstractButton::clicked, this, [this] { search_->clear(); });
    searchRow->addWidget(clear_);
    column->addLayout(searchRow);

    // The pages are chosen by number in refresh(): 0 loading, 1 empty, 2 grid. The order of the
    // addWidget calls below has to match.
    content_ = new QStackedWidget(this);
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    auto* spinner = new QProgressBar(loading);
    // An empty range turns the progress bar into a busy indicator, as the length of the load is
    // unknown.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(120);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = new QLabel(QStringLiteral("Wczytywanie aplikacji z telefonu…"), loading);
    loadingText->setStyleSheet(QStringLiteral("font-size: 12.5px; font-weight: 500;"));
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    content_->addWidget(loading);
    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    emptySymbol_ = new QLabel(empty);
    emptySymbol_->setObjectName(QStringLiteral("emptySymbol"));
    emptyColumn->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
    emptyText_ = new QLabel(empty);
    emptyText_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500;"));
    emptyColumn->addWidget(emptyText_, 0, Qt::AlignHCenter);
    emptyDetail_ = new QLabel(QStringLiteral("Aplikacje z telefonu otwierają się w oknach przez ADB: "
                                             "podłącz telefon kablem USB albo włącz ADB przez Wi-Fi."),
                              empty);
    emptyDetail_->setObjectName(QStringLiteral("emptyDetail"));
    emptyDetail_->setWordWrap(true);
    emptyDetail_->setAlignment(Qt::AlignHCenter);
    // The column's width, so the wrapped lines get the height they need.
    emptyDetail_->setContentsMargins(48, 0, 48, 0);
    emptyDetail_->setStyleSheet(
        QStringLiteral("font-size: 12px; color: %1;").arg(secondaryTextOn(text, window).name()));
    emptyColumn->addWidget(emptyDetail_);
    emptyColumn->addStretch(1);
    content_->addWidget(empty);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // placeTiles fits the columns to the width, so only vertical scrolling is needed.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport is watched rather than the window, because its width is the one the tiles have
    // to fit; it also changes when the vertical scroll bar comes or goes.
    scroll->viewport()->installEventFilter(this);
    viewport_ = scroll->viewport();
    grid_ = new QWidget;
    auto* gridLayout = new QGridLayout(grid_);
    gridLayout->setContentsMargins(16, 6, 16, 6);
    gridLayout->setHorizontalSpacing(12);
    gridLayout->setVerticalSpacing(12);
    gridLayout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(grid_);
    content_->addWidget(scroll);
    column->addWidget(content_, 1);

    auto* footer =
        new QLabel(QStringLiteral("Otwarte okno możesz dowolnie rozciągać za krawędzie lub powiększyć na "
                                  "cały ekran — układ sam dopasuje się do okna."),
                   this);
    footer->setObjectName(QStringLiteral("footer"));
    // Whole words on as many lines as the width needs, never cut mid-word.
    footer->setWordWrap(true);
    footer->setStyleSheet(QStringLiteral("font-size: 11px; color: %1; padding: 8px 16px;")
                              .arg(secondaryTextOn(text, window).name()));
    column->addWidget(footer);

    // One repaint of the visible grid per decoded icon, not one per tile.
    connect(&icons_, &AppIconCache::decoded, grid_, qOverload<>(&QWidget::update));
    // Taken before observing starts, so the first notification is compared with the state the
    // window was built in and doesn't count as a change by itself.
    lastDevice_ = host_.activeDevice();
    lastTunnel_ = host_.isUSBTunnelActive();
    connect(model_.get(), &AppLauncherModel::changed, this, &AppLauncherWindow::modelChanged);
    host_.observe(this, [this] {
        // A new phone, another sighting of it or the cable coming or going: a list without
        // icons is loaded again.
        const bool changed = host_.activeDevice() != lastDevice_ || host_.isUSBTunnelActive() != lastTunnel_;
        lastDevice_ = host_.activeDevice();
        lastTunnel_ = host_.isUSBTunnelActive();
        if (changed) model_->reloadIfWithoutIcons();
        // Needed even when neither value changed, because the text of the empty page also depends
        // on isUSBConnected() and launcherListReachedAdb().
        refresh();
    });
    // Puts the labels, pills and page into a valid state before the first changed() arrives.
    refresh();
}

AppLauncherWindow::~AppLauncherWindow() = default;

// The first showing starts the load; showing the same window again only returns the focus to the
// search field and keeps the list.
void AppLauncherWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    search_->setFocus();
    if (!loadedOnce_) {
        loadedOnce_ = true;
        model_->load();
    }
}

void AppLauncherWindow::modelChanged() {
    auto filtered = model_->filteredApps();
    // Compared before filtered_ is overwritten. changed() also comes for a switch of the window
    // mode, where the list is the same and the existing tiles can stay.
    const bool same = sameApps(filtered, filtered_);
    filtered_ = std::move(filtered);
    // Has to follow the assignment, since refresh() reads filtered_ for the count and the choice
    // of page.
    refresh();
    if (!same) rebuildGrid();
}

// Brings everything except the tiles in line with the model, the host and filtered_, and can be
// called at any time. Loading goes before the empty page, so an unfinished list isn't reported as
// a missing phone.
void AppLauncherWindow::refresh() {
    const auto& filtered = filtered_;
    // Visibility depends on the full list but the number on the filtered one: with 80 apps and a
    // search matching none, the badge stays and shows 0.
    count_->setVisible(!model_->apps().empty());
    count_->setText(QString::number(filtered.size()));
    const QColor text = palette().color(QPalette::WindowText);
    stylePill(phonePill_, QStringLiteral("Telefon"), "iphone", !model_->wideWindowMode(), text);
    stylePill(tabletPill_, QStringLiteral("Tablet"), "ipad.landscape", model_->wideWindowMode(), text);
    clear_->setVisible(!model_->query().empty());
    if (model_->isLoading()) {
        content_->setCurrentIndex(0);
    } else if (filtered.empty()) {
        // Tells the two empty cases apart: no apps at all points to the connection, while apps
        // without a match point to the search text. The adb hint appears only in the first case.
        const bool noApps = model_->apps().empty();
        const char* symbol = noApps ? "iphone.slash" : "magnifyingglass";
        const QColor window = palette().color(QPalette::Window);
        const QColor ink = glyphColourOn(platform::symbolImage(symbol, 32, Qt::black),
                                         secondaryTextOn(text, window), text, window);
        emptySymbol_->setPixmap(QPixmap::fromImage(platform::symbolImage(symbol, 32, ink)));
        // A phone linked over Wi-Fi alone is connected, yet its apps need adb: over the cable or
        // wireless adb, which the list's fetch tried.
        const bool linkedWithoutAdb = host_.activeDevice() && !host_.isUSBConnected() &&
                                      !host_.isUSBTunnelActive() && !bridge_.launcherListReachedAdb();
        emptyText_->setText(!noApps ? QStringLiteral("Nie znaleziono pasującej aplikacji")
                            : linkedWithoutAdb
                                ? QStringLiteral("Telefon jest połączony przez Wi-Fi, ale nie przez ADB")
                                : QStringLiteral("Brak połączenia z telefonem"));
        emptyDetail_->setVisible(noApps);
        content_->setCurrentIndex(1);
    } else {
        content_->setCurrentIndex(2);
    }
}

bool AppLauncherWindow::eventFilter(QObject* watched, QEvent* event) {
    // The columns follow the window's width as the user resizes it.
    if (watched == viewport_ && event->type() == QEvent::Resize) placeTiles();
    // The resize is only observed; passing the event on lets the viewport handle it as usual.
    return QWidget::eventFilter(watched, event);
}

// Replaces all tiles with new ones for filtered_, in its order, and lays them out. The work is
// handed to buildTileGridHidden as one step, from clearing the old tiles to placing the new ones.
void AppLauncherWindow::rebuildGrid() {
    buildTileGridHidden(*grid_, [this] {
        clearTileGrid(*static_cast<QGridLayout*>(grid_->layout()), tiles_);
        tiles_.reserve(filtered_.size());
        for (std::size_t i = 0; i < filtered_.size(); ++i) {
            auto* tile = new AppTile(filtered_[i], icons_, grid_);
            // The tile remembers its position, not the app. That holds because modelChanged
            // rebuilds the tiles whenever the filtered list differs in any compared field.
            connect(tile, &QPushButton::clicked, this, [this, i] { openApp(i); });
            tiles_.push_back(tile);
        }
        // Forgets the last layout; otherwise placeTiles would find the same width, return early
        // and leave the new tiles unplaced.
        gridLayout_.reset();
        placeTiles();
    });
}

void AppLauncherWindow::placeTiles() {
    const auto* margins = grid_->layout();
    // The width left for columns: a 560-pixel viewport minus the margins of 16 on each side gives
    // 528.
    const int inner =
        viewport_->width() - margins->contentsMargins().left() - margins->contentsMargins().right();
    const LauncherGridLayout wanted = LauncherGridLayout::forWidth(inner);
    // Many resize steps end in the same columns and width, and then nothing needs to move.
    if (gridLayout_ == wanted) return;
    gridLayout_ = wanted;
    for (QWidget* tile : tiles_) tile->setFixedWidth(wanted.columnWidth);
    placeTilesInColumns(*static_cast<QGridLayout*>(grid_->layout()), tiles_, wanted.columns);
}

// Closes the launcher first and opens the app afterwards. The app is copied and the host bound to
// a local, because after onClose_() neither may be reached through this window's members.
void AppLauncherWindow::openApp(std::size_t filteredIndex) {
    if (filteredIndex >= filtered_.size()) return;
    const VirtualAppTask app = filtered_[filteredIndex];
    PhoneWindowsHost& host = host_;
    onClose_();  // releases this window
    host.openSingleAppWindow(app);
}

// Enter with no match does nothing and leaves the launcher open.
void AppLauncherWindow::openFirstMatch() {
    if (!filtered_.empty()) openApp(0);
}

// Uses default-constructed PhoneWindowsDependencies, whereas configureShared builds the same
// process-wide instance from the dependencies it is given.
AppLauncherWindowController& AppLauncherWindowController::shared() {
    return *platform::SharedInstance<AppLauncherWindowController>::process().get(
        [] { return PhoneWindowsDependencies().build<AppLauncherWindowController>(); });
}

bool AppLauncherWindowController::configureShared(PhoneWindowsDependencies dependencies) {
    return platform::SharedInstance<AppLauncherWindowController>::process().build(
        "AppLauncherWindowController", [&] { return dependencies.build<AppLauncherWindowController>(); });
}

AppLauncherWindowController::AppLauncherWindowController(PhoneWindowsHost& host, DockBridge& bridge)
    : host_(host), bridge_(bridge) {}

// The window is created without a parent, so no parent widget would delete it; the controller has
// to release it here.
AppLauncherWindowController::~AppLauncherWindowController() {
    close();
}

void AppLauncherWindowController::show() {
    // A window that still exists is reused with its search text and list, and stays where the user
    // moved it; only a new one is centred.
    if (!window_) {
        window_ = new AppLauncherWindow(host_, bridge_, [this] { close(); });
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // The constructor has already set 560×580, so the centre is known before showing. On a
            // free area of 1920×1040 at the origin, (959, 519) minus (279, 289) places the window
            // at (680, 230).
            window_->move(screen->availableGeometry().center() - window_->rect().center());
        }
    }
    window_->show();
    // For a window already visible behind others, show() alone changes nothing; these two calls
    // ask for it to come to the front with the focus.
    window_->raise();
    window_->activateWindow();
}

void AppLauncherWindowController::toggle() {
    // Closes only a window the user is working in. One that is visible but inactive is brought
    // forward by show() instead.
    if (window_ && window_->isVisible() && window_->isActiveWindow()) {
        close();
        return;
    }
    show();
}

// May be called repeatedly: the first call clears window_, and later ones return at once.
void AppLauncherWindowController::close() {
    if (!window_) return;
    window_->hide();
    // Later: a tile or the search field's Enter may be running inside it.
    window_->deleteLater();
    // Cleared right away although the deletion waits for the event loop, so a show() in between
    // builds a new window instead of reviving the one about to go.
    window_ = nullptr;
}

}  // namespace daverost
