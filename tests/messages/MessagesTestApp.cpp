/*
 * Gives tests one shared QApplication and runs its events until a condition holds or time runs
 * out.
 */
#include "MessagesTestApp.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <memory>

#include "platform/qt/QtMainQueue.h"

namespace daverost::testing {

QApplication& messagesTestApp() {
    static QApplication* app = [] {
        // Must precede construction, which picks the platform; a value already set wins.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps referring to argc and argv, so they must outlive it.
        static int argc = 1;
        static char name[] = "messages_tests";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        platform::MainQueue::install(std::make_shared<platform::QtMainQueue>());
        return made;
    }();
    return *app;
}

bool processEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    messagesTestApp();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Tested before the deadline, so a condition already true succeeds even with a zero timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

}  // namespace daverost::testing
