/*
 * Encodes, decodes and checks "%XX" escapes byte by byte, so a multi-byte UTF-8 character becomes
 * one escape for each byte. The caller's marks decide what stays literal, while decoding and
 * checking share hexDigitValue() and the same rule for a broken escape.
 */
#include "platform/PercentEncoding.h"

namespace daverost::platform {

namespace {

// Independent of the locale, unlike isalnum.
bool isAsciiLetterOrDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view marks) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const unsigned char c : text) {
        if (isAsciiLetterOrDigit(c) || marks.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The byte is unsigned, so both indexes stay within 0 to 15: 0xC5 splits into 12 and 5
            // and becomes "%C5".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "+" is copied as it stands, not turned into a space.
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // For "%4" the size and i + 2 are both 2, so the escape is cut short; "%41" passes and
        // gives 4 * 16 + 1 = 65, an "A".
        if (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0)
            return std::nullopt;
        out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
        i += 2;
    }
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isPercentEncodedText(std::string_view text, std::string_view marks) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0)
                return false;
            i += 2;
        } else if (!isAsciiLetterOrDigit(static_cast<unsigned char>(c)) &&
                   marks.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace daverost::platform
