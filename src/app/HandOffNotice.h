#pragma once

#include <string>

namespace daverost {

// Tells the user, as a desktop notification, that files chosen in a file manager were not handed
// to the running program. Shown without starting the program's own windows; nothing when the
// session has no notification service. Waits for the service's answer only briefly.
void showHandOffNotice(int& argc, char* argv[], const std::string& text);

}  // namespace daverost
