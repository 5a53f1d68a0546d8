/*
 * Gives the shell tests one place to get their shared QApplication, under a fixed name.
 */
#pragma once

#include "support/TestApplication.h"

namespace daverost::testing {

inline QApplication& shellTestApp() {
    return testApplication("app_shell_tests");
}

}  // namespace daverost::testing
