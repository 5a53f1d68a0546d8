/*
 * Creates fixed-size top-level windows around a given view, centres them and brings them to the
 * front.
 */
#include "panel/WindowActivation.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "panel/PanelStyle.h"
#include "platform/qt/EscapeKeystroke.h"

namespace daverost::panel {

QWidget* makeFixedWindow(const QString& title, int width, int height, QWidget* view) {
    // The window has no parent, so the caller has to keep and delete it; the view becomes its
    // child and is deleted with it.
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
    // Needs the final size, so it comes after setFixedSize().
    centerOnScreen(window);
    platform::closeOnEscape(window);
    return window;
}

void centerOnScreen(QWidget* window) {
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // An 800 × 600 window on a free area of 1920 × 1080 at the origin has its centre at (959, 539)
    // and moves to (559, 239).
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void bringToFront(QWidget* window) {
    // Shown first, as a hidden window can't be activated.
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace daverost::panel
