#pragma once

#include <QApplication>

#include <cstdlib>

namespace daverost::testing {

// One QApplication for the test program, named on its first use, on the offscreen platform
// unless one is set. It is never destroyed: Qt's exit routines must not run after the static
// destructors.
inline QApplication& testApplication(const char* programName) {
    static QApplication* instance = [programName] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(programName), nullptr};
        return new QApplication(argc, argv);
    }();
    return *instance;
}

}  // namespace daverost::testing
