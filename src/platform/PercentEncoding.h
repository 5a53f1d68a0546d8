#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace daverost::platform {

// Sets of RFC 3986 marks that stand unescaped next to ASCII letters and digits.
// The unreserved ones: a query value kept to these can't end early, add an item or read as a space.
inline constexpr std::string_view unreservedMarks = "-._~";
// What a URL path allows: unreserved, sub-delims, ":", "@" and "/".
inline constexpr std::string_view pathMarks = "-._~!$&'()*+,;=:@/";
// Every character a URI may hold as written (general delimiters included).
inline constexpr std::string_view uriMarks = "-._~!$&'()*+,;=:@/?#[]";

// Each byte other than an ASCII letter, digit or one of `marks` as "%XX" (upper-case hex).
std::string percentEncode(std::string_view text, std::string_view marks);

// Each "%XX" as its byte; nothing when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecoded(std::string_view text);

// The value of a hex digit of either case; -1 for any other character.
int hexDigitValue(char c);

// True when every character is an ASCII letter, digit or one of `marks`, and each "%" is followed
// by two hex digits.
bool isPercentEncodedText(std::string_view text, std::string_view marks);

}  // namespace daverost::platform
