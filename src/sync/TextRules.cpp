/*
 * Trims and lower-cases UTF-8 text one code point at a time. Both trimming functions share one
 * template and differ only in the predicate that says what to drop. Lower-casing goes by fixed
 * code point ranges, so the locale has no effect on it.
 */
#include "sync/TextRules.h"

#include "platform/Utf8.h"

namespace daverost::sync {

namespace {

bool isHorizontalSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isWhitespaceOrNewline(char32_t c) {
    return isHorizontalSpace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <typename Predicate>
std::string trim(std::string_view text, Predicate drop) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!drop(platform::nextCodePoint(text, next))) break;
        start = next;
    }
    std::size_t end = start;
    // The end moves past each kept character, so inner spaces survive: " a b " gives start 1 and
    // end 4, hence "a b". When everything is dropped, end equals start and the result is empty.
    for (std::size_t i = start; i < text.size();) {
        if (!drop(platform::nextCodePoint(text, i))) end = i;
    }
    return std::string(text.substr(start, end - start));
}

}  // namespace

std::string trimHorizontalSpace(std::string_view text) {
    return trim(text, isHorizontalSpace);
}
std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trim(text, isWhitespaceOrNewline);
}

std::string unicodeLower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = platform::nextCodePoint(text, i);
        if (c >= 'A' && c <= 'Z') {
            c += 32;
        } else if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
            // U+00D7, left out above, is the multiplication sign.
            c += 32;
        } else if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
                   c != 0x17F) {
            // Latin Extended-A pairs: even/odd, except the block 0x139..0x148 and 0x179..0x17E
            // which pair odd/even.
            const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
            // U+0141 is odd inside an odd/even block and becomes U+0142; U+0104 is even and
            // becomes U+0105. Lower-case letters fail the parity test and stay.
            if (oddUpper ? (c % 2 == 1) : (c % 2 == 0)) c += 1;
        } else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) {
            c += 32;
        } else if (c >= 0x410 && c <= 0x42F) {
            c += 32;
        } else if (c >= 0x400 && c <= 0x40F) {
            // For example, U+0401 becomes U+0451.
            c += 80;
        }
        platform::appendCodePoint(out, c);
    }
    return out;
}

}  // namespace daverost::sync
