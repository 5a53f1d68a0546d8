#include "sync/TextRules.h"

namespace daverost::sync {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Length of the well-formed sequence at `i`, or 0 when it is not one.
std::size_t sequenceLength(std::string_view s, std::size_t i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t length;
    char32_t c;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    out = c;
    return length;
}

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
        if (!drop(nextCodePoint(text, next))) break;
        start = next;
    }
    std::size_t end = start;
    for (std::size_t i = start; i < text.size();) {
        if (!drop(nextCodePoint(text, i))) end = i;
    }
    return std::string(text.substr(start, end - start));
}

}  // namespace

char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    char32_t c;
    const std::size_t length = sequenceLength(text, i, c);
    if (length == 0) {
        ++i;
        return replacement;
    }
    i += length;
    return c;
}

void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        const std::size_t length = sequenceLength(bytes, i, c);
        if (length == 0) {
            appendCodePoint(out, replacement);
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        const std::size_t length = sequenceLength(bytes, i, c);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string trimHorizontalSpace(std::string_view text) {
    return trim(text, isHorizontalSpace);
}
std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trim(text, isWhitespaceOrNewline);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string unicodeLower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = nextCodePoint(text, i);
        if (c >= 'A' && c <= 'Z') {
            c += 32;
        } else if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
            c += 32;
        } else if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
                   c != 0x17F) {
            // Latin Extended-A pairs: even/odd, except the block 0x139..0x148 and 0x179..0x17E
            // which pair odd/even.
            const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
            if (oddUpper ? (c % 2 == 1) : (c % 2 == 0)) c += 1;
        } else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) {
            c += 32;
        } else if (c >= 0x410 && c <= 0x42F) {
            c += 32;
        } else if (c >= 0x400 && c <= 0x40F) {
            c += 80;
        }
        appendCodePoint(out, c);
    }
    return out;
}

}  // namespace daverost::sync
