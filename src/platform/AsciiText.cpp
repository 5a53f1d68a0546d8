/*
 * Lowercases, compares and trims text byte by byte with fixed ASCII rules. The trimming functions
 * return views into their argument, so the caller's text must outlive the result.
 */
#include "platform/AsciiText.h"

#include <algorithm>

namespace daverost::platform {

namespace {

char asciiLower(char c) {
    // 'K' is 75: 75 - 65 + 97 = 107, 'k'. Bytes of UTF-8 sequences fall outside the range.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trimmed(std::string_view text, std::string_view drop) {
    const auto first = text.find_first_not_of(drop);
    // Text made only of dropped characters ends here; substr would throw on npos.
    if (first == std::string_view::npos) return {};
    // For " ab " first is 1 and last is 2, so the length is 2.
    return text.substr(first, text.find_last_not_of(drop) - first + 1);
}

}  // namespace

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmedSpacesAndTabs(std::string_view text) {
    return trimmed(text, " \t");
}

std::string_view trimmedAsciiWhitespace(std::string_view text) {
    return trimmed(text, " \t\n\r\v\f");
}

}  // namespace daverost::platform
