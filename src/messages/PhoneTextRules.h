#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace daverost {

// The Unicode rules the messages window compares and shows texts by (ICU underneath). Texts are
// UTF-8; invalid sequences are read as U+FFFD.

// The key numbers are compared by: the last nine numeric characters (Numeric_Type other than
// None, taken per user-perceived character) when there are more than eight, otherwise the whole
// text trimmed of white space and line breaks and lower-cased.
std::string normalizePhoneKey(std::string_view text);

// Full Unicode case mappings (root locale).
std::string lowercasedText(std::string_view text);
std::string uppercasedText(std::string_view text);

// The first `count` user-perceived characters (fewer when the text is shorter).
std::string leadingCharacters(std::string_view text, std::size_t count);
// The text without its last user-perceived character (an emoji or a combined letter whole).
std::string withoutLastCharacter(std::string_view text);

// A 64-bit hash of the text, the same for the same text (FNV-1a, read as signed), and its
// magnitude as an unsigned value, which the most negative hash also has.
std::int64_t textHash(std::string_view text);
std::uint64_t hashMagnitude(std::int64_t hash);

}  // namespace daverost
