/*
 * Cuts text into smaller views without copying: each piece points into the caller's characters, so
 * those must outlive the result.
 */
#include "usb/TextTools.h"

namespace daverost::text {

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

// Both loops test for empty first, because front() and back() on an empty view are undefined; text
// made only of blanks comes back empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // The rest after the last "\n" counts as a line even when empty: "a\n" gives "a" and
            // "", and empty text gives one empty line.
            result.push_back(text.substr(start));
            return result;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<std::string_view> splitOnceDroppingEmpty(std::string_view text, char separator) {
    // Empty pieces don't count as the one split: "/a/b" gives "a" and "b", "a//b" gives "a" and "/b".
    std::vector<std::string_view> pieces;
    while (!text.empty() && text.front() == separator) text.remove_prefix(1);
    if (text.empty()) return pieces;
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        pieces.push_back(text);
        return pieces;
    }
    pieces.push_back(text.substr(0, at));
    // For "a/" the separator is at 1 and the size is 2, so only "a" is returned.
    if (at + 1 < text.size()) pieces.push_back(text.substr(at + 1));
    return pieces;
}

}  // namespace daverost::text
