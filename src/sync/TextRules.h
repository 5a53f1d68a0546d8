#pragma once

#include <string>
#include <string_view>

namespace daverost::sync {

// Small text rules shared by the receiver's parsers. Strings are UTF-8 (see platform/Utf8.h).

// Trims spaces, tabs and the other Unicode space separators (not line breaks) at both ends.
std::string trimHorizontalSpace(std::string_view text);
// Trims every Unicode white space and line break at both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

// Lower-cases ASCII letters and the Latin-1, Latin Extended-A and basic Greek/Cyrillic letters,
// enough for the Polish and English words the notification rules look for.
std::string unicodeLower(std::string_view text);

}  // namespace daverost::sync
