#include "panel/WindowActivation.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "panel/PanelStyle.h"

namespace daverost::panel {

namespace {

// Sees the keys the window's widgets leave to it.
class EscapeCloser : public QObject {
  public:
    explicit EscapeCloser(QWidget* window) : QObject(window), window_(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            window_->close();
            return true;
        }
        return false;
    }

  private:
    QWidget* window_;
};

}  // namespace

QWidget* makeFixedWindow(const QString& title, int width, int height, QWidget* view) {
    auto* window = new QWidget(
        nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(title);
    window->setFixedSize(width, height);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, panelBackground());
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    view->setParent(window);
    layout->addWidget(view);
    centerOnScreen(window);
    closeOnEscape(window);
    return window;
}

void closeOnEscape(QWidget* window) {
    window->installEventFilter(new EscapeCloser(window));
}

void centerOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void bringToFront(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace daverost::panel
