/*
 * Builds each log line once and sends it to both syslog and standard error.
 */
#include "platform/Log.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace daverost::platform {

void log(std::string_view component, std::string_view message) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("daverost", LOG_PID, LOG_USER); });
    std::string line;
    // The 4 covers "[", "] " and the newline added later.
    line.reserve(component.size() + message.size() + 4);
    line.append("[").append(component).append("] ").append(message);
    // Passed as an argument, so a percent sign in the message isn't read as a format.
    syslog(LOG_INFO, "%s", line.c_str());
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void logf(std::string_view component, const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 2047 characters.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    log(component, buffer);
}

}  // namespace daverost::platform
