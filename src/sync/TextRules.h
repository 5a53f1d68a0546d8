#pragma once

#include <string>
#include <string_view>

namespace daverost::sync {

// Small text rules shared by the receiver's parsers. Strings are UTF-8.

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);
// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Trims spaces, tabs and the other Unicode space separators (not line breaks) at both ends.
std::string trimHorizontalSpace(std::string_view text);
// Trims every Unicode white space and line break at both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

// ASCII letters lower-cased, everything else unchanged.
std::string asciiLower(std::string_view text);
// Lower-cases ASCII letters and the Latin-1, Latin Extended-A and basic Greek/Cyrillic letters,
// enough for the Polish and English words the notification rules look for.
std::string unicodeLower(std::string_view text);

// Decodes one code point at `i` (advancing it); U+FFFD for an invalid sequence.
char32_t nextCodePoint(std::string_view text, std::size_t& i);
void appendCodePoint(std::string& out, char32_t c);

}  // namespace daverost::sync
