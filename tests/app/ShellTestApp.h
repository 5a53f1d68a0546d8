#pragma once

#include <QApplication>

#include <cstdlib>

namespace daverost::testing {

// One QApplication for the test program, on the offscreen platform unless one is set. It is
// never destroyed: Qt's exit routines must not run after the static destructors.
inline QApplication& shellTestApp() {
    static QApplication* instance = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "app_shell_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *instance;
}

}  // namespace daverost::testing
