#pragma once

#include <string>
#include <string_view>

namespace daverost::platform {

// Text rules for protocol words (HTTP header names, tool output): only ASCII letters have a case,
// whatever the locale; every other byte stays as it is.

std::string asciiLowercased(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// Without leading and trailing spaces and tabs.
std::string_view trimmedSpacesAndTabs(std::string_view text);
// Without leading and trailing spaces, tabs, line ends, vertical tabs and form feeds.
std::string_view trimmedAsciiWhitespace(std::string_view text);

}  // namespace daverost::platform
