#pragma once

#include <string_view>

namespace daverost::platform {

// One diagnostic line, "[Component] message", to standard error and syslog.
// Never pass keys, tokens or clipboard contents.
void log(std::string_view component, std::string_view message);
void logf(std::string_view component, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace daverost::platform
