#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace daverost::text {

// Without leading and trailing blanks, tabs and line ends.
std::string_view trimmed(std::string_view text);
// The text split at "\n" (a "\r" before it stays with the line, trimming removes it).
std::vector<std::string_view> lines(std::string_view text);
// At most two pieces around the first `separator` that separates non-empty text; empty pieces dropped.
std::vector<std::string_view> splitOnceDroppingEmpty(std::string_view text, char separator);

}  // namespace daverost::text
