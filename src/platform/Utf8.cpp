/*
 * Validates, decodes, encodes and cuts UTF-8 held as plain bytes. Reading rests on sequenceLength,
 * which judges one sequence and yields its code point. Its callers differ in how they treat a
 * malformed one: they either fail or step over one byte and carry on with U+FFFD. No state is kept
 * between calls.
 */
#include "platform/Utf8.h"

#include <cstdint>
#include <cstring>

namespace daverost::platform {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Length of the well-formed sequence at `i`, or 0 when it is not one.
std::size_t sequenceLength(std::string_view s, std::size_t i, char32_t& out) {
    // Through unsigned char, because a plain char may be signed and bytes from 0x80 up would then
    // compare as negative.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t length;
    char32_t c;
    // The range allowed for the second byte; the lead bytes E0, ED, F0 and F4 narrow it below.
    unsigned char low = 0x80, high = 0xBF;
    // 80 to BF only continue a sequence, and C0 and C1 could only start overlong forms of ASCII,
    // so two-byte leads begin at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        // E0 80 80 would be an overlong form, and ED A0 80 would be the surrogate U+D800.
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        // F0 with a second byte below 90 would be overlong; F4 90 would already be U+110000.
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    out = c;
    return length;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // Listings are mostly ASCII: eight bytes at a time while none has its high bit set.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        // The word loop may have stopped exactly at the end, where sequenceLength would read past
        // the view.
        if (i == bytes.size()) break;
        char32_t c;
        const std::size_t length = sequenceLength(bytes, i, c);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Needs `i` below text.size(), as the first byte is read unchecked.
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
        // U+20AC becomes E2 82 AC: the top four bits, then two groups of six.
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
            // One replacement per rejected byte, so a cut-off E2 82 at the end gives two.
            appendCodePoint(out, replacement);
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::optional<std::u32string> codePoints(std::string_view text) {
    std::u32string points;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t length = sequenceLength(text, i, c);
        if (length == 0) return std::nullopt;
        points.push_back(c);
        i += length;
    }
    return points;
}

std::string utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i;
        nextCodePoint(text, next);
        // With a limit of 2, "a" followed by a two-byte character keeps only "a", as the second
        // step would end at 3.
        if (next > limit) break;
        end = i = next;
    }
    return std::string(text.substr(0, end));
}

bool isControlCharacter(char32_t c, ControlCharacters set) {
    if (c < 0x20 || c == 0x7F) return true;
    return set == ControlCharacters::withC1AndLineSeparators &&
           ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029);
}

bool hasControlCharacters(std::string_view text, ControlCharacters set) {
    for (std::size_t i = 0; i < text.size();)
        if (isControlCharacter(nextCodePoint(text, i), set)) return true;
    return false;
}

}  // namespace daverost::platform
