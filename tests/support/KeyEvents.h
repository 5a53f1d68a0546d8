#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <string_view>

namespace daverost::testing {

// Where the keyboard sends keys: the window's focused widget, else the window.
inline QWidget* keyReceiver(QWidget* window) {
    return window->focusWidget() ? window->focusWidget() : window;
}

// Key events to the widget, from where they travel up to its window like real ones. The script
// spells them: 'P' a press, 'R' a release, and 'p' 'r' the same as repeats of a key held down.
inline void sendKeys(QWidget* receiver, Qt::Key key, std::string_view script) {
    for (const char step : script) {
        const bool press = step == 'P' || step == 'p';
        const bool repeat = step == 'p' || step == 'r';
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, QString(),
                        repeat);
        QApplication::sendEvent(receiver, &event);
    }
}

// A key pressed and let go where the keyboard sends it, wherever the press moved the focus.
inline void keystroke(QWidget* window, Qt::Key key) {
    sendKeys(keyReceiver(window), key, "P");
    sendKeys(keyReceiver(window), key, "R");
}

}  // namespace daverost::testing
