#pragma once

#include <QString>

class QWidget;

namespace daverost::panel {

// A titled window with only a close button, of a fixed size, on the panel's background, whose
// content is `view`; closing it (also by Escape) only hides it.
QWidget* makeFixedWindow(const QString& title, int width, int height, QWidget* view);
// Places a top-level window in the middle of the screen it is on (the primary one at first).
void centerOnScreen(QWidget* window);
// Shows the window, raises it and makes it the active window of the desktop.
void bringToFront(QWidget* window);

}  // namespace daverost::panel
