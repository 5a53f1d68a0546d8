#pragma once

#include <QApplication>

#include <chrono>
#include <functional>

namespace daverost::testing {

// One QApplication for the test program, on the offscreen platform unless a display is set,
// with the Qt-backed main queue installed. Never destroyed: Qt's exit routines must not run
// after the static destructors.
QApplication& messagesTestApp();

// Runs the event loop until `done` holds or the time runs out; true when it held.
bool processEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace daverost::testing
