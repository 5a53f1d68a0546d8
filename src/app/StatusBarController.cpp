/*
 * Shows one status item, a tray icon or a corner button, and opens the panel from it. Changes in
 * AppState are gathered into one deferred redraw, which turns the state into a model, the model
 * into a black picture, and that into one coloured for its background. A two-second timer swaps
 * the item when a tray comes or goes, and redraws it when the tray's colour changes. Clicks on
 * either kind of item meet in itemActivated, which needs the panel, so the panel is built first.
 */
#include "app/StatusBarController.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "app/AppState.h"
#include "app/PanelWindow.h"
#include "app/TrayPalette.h"
#include "platform/Log.h"
#include "sync/MacSyncManager.h"

namespace daverost {

namespace {

constexpr double iconScale = 2.0;  // drawn at twice the size, shown sharp on any tray

// Null data and URLs that are not local files add nothing, so an empty result means the drag holds
// no file to take. A drag of one web link and two local files gives two paths, in the drag's
// order.
std::vector<std::filesystem::path> droppedFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (data == nullptr) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

}  // namespace

// The stand-in for the tray icon: a small frameless button at the screen's top-right corner.
class StatusButton : public QWidget {
  public:
    // The window refuses focus and is shown without activation, so that using the button does not
    // take the keyboard from another window.
    StatusButton(std::function<void(QSystemTrayIcon::ActivationReason)> onClick,
                 std::function<void(std::vector<std::filesystem::path>)> onFiles)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus),
          onClick_(std::move(onClick)),
          onFiles_(std::move(onFiles)) {
        setObjectName(QStringLiteral("DaverostStatusButton"));
        setWindowTitle(QStringLiteral("Daverost"));
        setAcceptDrops(true);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    void setImage(const QImage& image) {
        image_ = image;
        const QSizeF size = image.deviceIndependentSize();
        // Sizes are in points, cut to whole numbers before the margin is added: a picture 37
        // pixels high at scale 2 is 18.5 points, cut to 18, which makes the button 26 high.
        setFixedSize(static_cast<int>(size.width()) + 12, static_cast<int>(size.height()) + 8);
        // The corner is taken once: the space reserved below shrinks the available area.
        if (!corner_) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                // QRect::right() is the last column inside the area, hence the + 1. On an area
                // 1920 wide starting at 0 it is 1919, so the corner's x is 1912.
                const QRect area = screen->availableGeometry();
                corner_ = QPoint(area.right() + 1 - 8, area.top() + 4);
            }
        }
        // The corner is the button's top right, so a wider picture grows to the left: 40 wide puts
        // the left edge at 1872. The move comes before reserveSpace, which reads the new geometry.
        if (corner_) move(corner_->x() - width(), corner_->y());
        reserveSpace();
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlighted_ ? QColor(0, 122, 255, 60) : QColor(245, 245, 247, 235));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QSizeF size = image_.deviceIndependentSize();
        painter.drawImage(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), image_);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClick_) onClick_(QSystemTrayIcon::Trigger);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // Qt sends a press and then a double-click event, so the handler gets Trigger followed by
        // DoubleClick, the pair that itemActivated counts as one gesture.
        if (event->button() == Qt::LeftButton && onClick_) onClick_(QSystemTrayIcon::DoubleClick);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Refused unless there is a local file. The copy action tells the source that its files
        // stay where they are.
        if (droppedFiles(event->mimeData()).empty()) return event->ignore();
        highlighted_ = true;
        update();
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override {
        highlighted_ = false;
        update();
    }
    void dropEvent(QDropEvent* event) override {
        highlighted_ = false;
        update();
        // Read afresh from the drop, as nothing is kept from dragEnterEvent.
        auto files = droppedFiles(event->mimeData());
        if (files.empty()) return event->ignore();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (onFiles_) onFiles_(std::move(files));
    }

  private:
    // A dock with a strut, as panels are: window managers keep maximised windows (and their
    // title-bar buttons) out from under it.
    void reserveSpace() {
        // Null when Qt is not running on X11. The button then keeps its place but reserves no
        // space.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 == nullptr || x11->connection() == nullptr) return;
        xcb_connection_t* connection = x11->connection();
        // winId() creates the native window if there is none yet, so the properties can be set
        // before the button is first shown.
        const auto window = static_cast<xcb_window_t>(winId());
        const auto atom = [connection](const char* name) {
            const auto cookie =
                xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
            // Waits for the server's answer. The reply belongs to the caller and is released with
            // free, which accepts the null of a failed request.
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
            const xcb_atom_t result = reply != nullptr ? reply->atom : XCB_ATOM_NONE;
            std::free(reply);
            return result;
        };
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &dock);
        const QRect frame = geometry();
        // Depth reserved from the top of the screen, with 4 to spare below the button. With its
        // top at 4 and a height of 26, bottom() is 29 and the depth is 34.
        const auto bottom = static_cast<uint32_t>(std::max(0, frame.bottom() + 1 + 4));
        // The third value is the depth at the top edge, and the ninth and tenth limit it to the
        // button's own columns. The other edges reserve nothing.
        const uint32_t partial[12] = {0,
                                      0,
                                      bottom,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      static_cast<uint32_t>(std::max(0, frame.left())),
                                      static_cast<uint32_t>(std::max(0, frame.right())),
                                      0,
                                      0};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, partial);
        // The simpler property takes the first four values of the same array, for window managers
        // that do not read the partial one.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT"),
                            XCB_ATOM_CARDINAL, 32, 4, partial);
        // xcb queues its requests, so without the flush the properties could wait unsent.
        xcb_flush(connection);
    }

    std::optional<QPoint> corner_;
    std::function<void(QSystemTrayIcon::ActivationReason)> onClick_;
    std::function<void(std::vector<std::filesystem::path>)> onFiles_;
    QImage image_;
    bool highlighted_ = false;
};

StatusBarController::StatusBarController(AppState& appState, const PanelFactory& makePanel)
    : appState_(appState) {
    const PanelContent content = makePanel ? makePanel(appState) : PanelContent{};
    // A missing factory or a null widget leaves an empty panel, so the other methods can use
    // panel_ without checking it.
    panel_ = new PanelWindow(content.widget != nullptr ? content.widget : new QWidget, content.preferredSize);
    panel_->onOpened = [this] {
        // Looked up at each opening, so the callback can be set after construction.
        if (onPanelOpened) onPanelOpened();
    };
    // The panel's height follows the content while it is open.
    connect(&appState_, &AppState::changed, panel_, [this] {
        // The fit waits for a later turn of the event loop, when the content has had its chance to
        // take in the same change. With panel_ as context, a pending call is dropped if the panel
        // is deleted.
        if (panel_->isOpen()) QTimer::singleShot(0, panel_, [this] { panel_->fitContent(); });
    });

    showItem(QSystemTrayIcon::isSystemTrayAvailable());

    // The new value is ignored, because updateStatusIcon reads the whole state again.
    const auto later = [this](const auto&) { scheduleIconUpdate(); };
    appState_.activeDevice.subscribe(later);
    appState_.isUSBConnected.subscribe(later);
    appState_.isUSBTunnelActive.subscribe(later);
    appState_.totalNotificationCount.subscribe(later);
    updateStatusIcon();
    trayCheck_ = new QTimer(this);
    // Polled, since Qt has no signal for a tray appearing or going away.
    trayCheck_->setInterval(2000);
    connect(trayCheck_, &QTimer::timeout, this, [this] { checkTray(); });
    trayCheck_->start();
}

StatusBarController::~StatusBarController() {
    // The panel and button are deleted by hand, while the tray icon and the timer are children of
    // this object and go with it.
    delete panel_;
    delete button_;
}

QWidget* StatusBarController::statusButton() const {
    return button_;
}

void StatusBarController::scheduleIconUpdate() {
    // Delivered on the event loop after the change has been stored, once per turn.
    if (updatePending_) return;
    updatePending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the redraw, so a change made during it schedules another. Three changes
        // in one turn still give a single redraw.
        updatePending_ = false;
        updateStatusIcon();
    });
}

void StatusBarController::updateStatusIcon() {
    StatusIconInputs inputs;
    inputs.usbTunnelActive = appState_.isUSBTunnelActive.get();
    inputs.usbConnected = appState_.isUSBConnected.get();
    inputs.hasActiveDevice = appState_.activeDevice->has_value();
    inputs.notificationsEnabled = appState_.notificationsEnabled.get();
    // The state's count is 64 bits wide. It is capped before the cast, so a huge count stays at
    // the largest int instead of wrapping to a negative one.
    inputs.totalNotificationCount =
        static_cast<int>(std::min<std::int64_t>(appState_.totalNotificationCount.get(), INT32_MAX));
    model_ = statusIconModel(inputs);
    const QImage picture =
        composeMenuBarSymbol(model_.primary, model_.secondary, model_.badgeCount, iconScale);
    if (tray_ != nullptr) {
        // The tray's background, not the app's palette, decides the colour.
        trayForeground_ = trayForeground(itemGeometry());
        image_ = trayIconPicture(picture, trayForeground_);
        tray_->setIcon(QIcon(QPixmap::fromImage(image_)));
        tray_->setToolTip(model_.toolTip);
    }
    if (button_ != nullptr) {
        // The stand-in paints its own light background.
        image_ = trayIconPicture(picture, QColor(0x1D, 0x1D, 0x1F));
        button_->setImage(image_);
        button_->setToolTip(model_.toolTip);
    }
}

void StatusBarController::showItem(bool inTray) {
    // Nothing to do if the wanted kind is already there. The second half matters on the first
    // call: with no tray, false equals false although no item exists yet.
    if (inTray == (tray_ != nullptr) && (tray_ != nullptr || button_ != nullptr)) return;
    if (inTray) {
        delete button_;
        // Must be null before updateStatusIcon runs below, which draws on whichever of the two
        // pointers is set.
        button_ = nullptr;
        tray_ = new QSystemTrayIcon(this);
        connect(tray_, &QSystemTrayIcon::activated, this, &StatusBarController::itemActivated);
    } else {
        platform::log("Daverost", "Brak zasobnika systemowego — ikona stanu jako przycisk w rogu ekranu");
        delete tray_;
        tray_ = nullptr;
        button_ =
            new StatusButton([this](QSystemTrayIcon::ActivationReason reason) { itemActivated(reason); },
                             [this](std::vector<std::filesystem::path> files) { filesDropped(files); });
    }
    // The picture is set before the item is shown. For the button this also fixes its size, place
    // and reserved space.
    updateStatusIcon();
    if (tray_ != nullptr) tray_->show();
    if (button_ != nullptr) button_->show();
}

void StatusBarController::checkTray() {
    // A tray can start after the app, or go away; the item follows it.
    const bool available = trayAvailable ? trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    if (available != (tray_ != nullptr)) {
        if (available) platform::log("Daverost", "Zasobnik systemowy dostępny — ikona stanu w zasobniku");
        showItem(available);
        // showItem has already redrawn with the current colour.
        return;
    }
    if (tray_ != nullptr && trayForeground(itemGeometry()) != trayForeground_) updateStatusIcon();
}

std::optional<QRect> StatusBarController::itemGeometry() const {
    if (tray_ != nullptr) {
        const QRect geometry = tray_->geometry();
        // A tray may not know its icon's place yet. The panel is then given no position rather
        // than an empty rectangle.
        if (geometry.isValid() && !geometry.isEmpty()) return geometry;
        return std::nullopt;
    }
    if (button_ != nullptr) return button_->frameGeometry();
    return std::nullopt;
}

void StatusBarController::togglePopover() {
    panel_->toggle(itemGeometry());
}

void StatusBarController::itemActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
    // A tray reports a double-click as a click and then a double-click, or as two quick clicks.
    const bool secondClick =
        lastClick_.isValid() && (reason == QSystemTrayIcon::DoubleClick ||
                                 lastClick_.elapsed() <= QApplication::doubleClickInterval());
    if (!secondClick) {
        // Has to be read before the toggle changes it.
        openBeforeClick_ = panel_->isOpen();
        lastClick_.start();
        togglePopover();
        return;
    }
    // The first click has toggled already; the second may have closed the panel by taking the
    // focus from it. Leave the panel one toggle from where it started.
    lastClick_.invalidate();
    // If the panel was closed, the first click opened it and wanted is true: still open, nothing
    // happens; closed by losing focus, it is opened again. If it was open at the start, it ends
    // closed.
    const bool wanted = !openBeforeClick_;
    if (panel_->isOpen() == wanted) return;
    if (wanted)
        panel_->open(itemGeometry());
    else
        panel_->close();
}

void StatusBarController::filesDropped(const std::vector<std::filesystem::path>& files) {
    // After the drop has been accepted, so the drag ends before any transfer starts.
    QTimer::singleShot(0, this, [files] {
        for (const auto& file : files) MacSyncManager::shared().sendFileToPhone(file);
    });
}

}  // namespace daverost
