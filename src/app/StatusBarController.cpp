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

#include "app/AppState.h"
#include "app/PanelWindow.h"
#include "app/TrayPalette.h"
#include "platform/Log.h"
#include "sync/MacSyncManager.h"

namespace daverost {

namespace {

constexpr double iconScale = 2.0;  // drawn at twice the size, shown sharp on any tray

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
        setFixedSize(static_cast<int>(size.width()) + 12, static_cast<int>(size.height()) + 8);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.right() + 1 - width() - 8, area.top() + 4);
        }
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
        if (event->button() == Qt::LeftButton && onClick_) onClick_(QSystemTrayIcon::DoubleClick);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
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
        auto files = droppedFiles(event->mimeData());
        if (files.empty()) return event->ignore();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (onFiles_) onFiles_(std::move(files));
    }

  private:
    std::function<void(QSystemTrayIcon::ActivationReason)> onClick_;
    std::function<void(std::vector<std::filesystem::path>)> onFiles_;
    QImage image_;
    bool highlighted_ = false;
};

StatusBarController::StatusBarController(AppState& appState, const PanelFactory& makePanel)
    : appState_(appState) {
    const PanelContent content = makePanel ? makePanel(appState) : PanelContent{};
    panel_ = new PanelWindow(content.widget != nullptr ? content.widget : new QWidget, content.preferredSize);
    panel_->onOpened = [this] {
        if (onPanelOpened) onPanelOpened();
    };
    // The panel's height follows the content while it is open.
    connect(&appState_, &AppState::changed, panel_, [this] {
        if (panel_->isOpen()) QTimer::singleShot(0, panel_, [this] { panel_->fitContent(); });
    });

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        connect(tray_, &QSystemTrayIcon::activated, this, &StatusBarController::itemActivated);
    } else {
        platform::log("Daverost", "Brak zasobnika systemowego — ikona stanu jako przycisk w rogu ekranu");
        button_ =
            new StatusButton([this](QSystemTrayIcon::ActivationReason reason) { itemActivated(reason); },
                             [this](std::vector<std::filesystem::path> files) { filesDropped(files); });
    }

    const auto later = [this](const auto&) { scheduleIconUpdate(); };
    appState_.activeDevice.subscribe(later);
    appState_.isUSBConnected.subscribe(later);
    appState_.isUSBTunnelActive.subscribe(later);
    appState_.totalNotificationCount.subscribe(later);
    updateStatusIcon();
    trayCheck_ = new QTimer(this);
    trayCheck_->setInterval(2000);
    connect(trayCheck_, &QTimer::timeout, this, [this] { checkTray(); });
    trayCheck_->start();
    if (tray_ != nullptr) tray_->show();
    if (button_ != nullptr) button_->show();
}

StatusBarController::~StatusBarController() {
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

void StatusBarController::checkTray() {
    if (tray_ != nullptr && trayForeground(itemGeometry()) != trayForeground_) updateStatusIcon();
}

std::optional<QRect> StatusBarController::itemGeometry() const {
    if (tray_ != nullptr) {
        const QRect geometry = tray_->geometry();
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
        openBeforeClick_ = panel_->isOpen();
        lastClick_.start();
        togglePopover();
        return;
    }
    // The first click has toggled already; the second may have closed the panel by taking the
    // focus from it. Leave the panel one toggle from where it started.
    lastClick_.invalidate();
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
