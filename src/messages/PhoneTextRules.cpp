/*
 * Text helpers for phone numbers and names that work on characters as a reader sees them, not on
 * bytes. UTF-8 input is converted to ICU's UTF-16 strings, cut at the boundaries from
 * characterBoundaries and converted back. Plain ASCII takes a shorter path in normalizePhoneKey
 * and lowercasedText. Case mapping uses the root locale, so results do not depend on the user's
 * language.
 */
#include "messages/PhoneTextRules.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "sync/TextRules.h"

namespace daverost {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Boundaries of the user-perceived characters (extended grapheme clusters), 0 and the length
// included.
std::vector<int32_t> characterBoundaries(const icu::UnicodeString& text) {
    // An iterator holds the text it is walking, so threads cannot share one. Each thread creates
    // its own on first use and keeps it for later calls.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    std::vector<int32_t> bounds;
    if (!iterator) {  // no break data: one code point per character
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) bounds.push_back(i);
        bounds.push_back(text.length());
        return bounds;
    }
    iterator->setText(text);
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next())
        bounds.push_back(at);
    return bounds;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// The key is the last nine numeric characters, so "+48 600 700 800" and "600 700 800" both give
// "600700800". With fewer than nine, the trimmed lower-case text is the key: " Info " gives
// "info".
std::string normalizePhoneKey(std::string_view text) {
    constexpr std::size_t keyLength = 9;
    std::vector<std::string> numeric;
    if (isAscii(text)) {
        // ASCII's only numeric characters are 0-9, and each is a character of its own.
        for (char c : text)
            if (c >= '0' && c <= '9') numeric.emplace_back(1, c);
    } else {
        const auto unicode = toUnicode(text);
        const auto bounds = characterBoundaries(unicode);
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            // The first code point decides whether a character is numeric; the whole character,
            // with its combining marks, is then kept.
            const UChar32 first = unicode.char32At(bounds[i]);
            if (u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) == U_NT_NONE) continue;
            numeric.push_back(toUtf8(unicode.tempSubStringBetween(bounds[i], bounds[i + 1])));
        }
    }
    if (numeric.size() >= keyLength) {
        std::string key;
        for (auto it = numeric.end() - keyLength; it != numeric.end(); ++it) key += *it;
        return key;
    }
    return lowercasedText(sync::trimWhitespaceAndNewlines(text));
}

std::string lowercasedText(std::string_view text) {
    if (isAscii(text)) return asciiLower(text);
    auto unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string uppercasedText(std::string_view text) {
    auto unicode = toUnicode(text);
    unicode.toUpper(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string leadingCharacters(std::string_view text, std::size_t count) {
    const auto unicode = toUnicode(text);
    const auto bounds = characterBoundaries(unicode);
    // The boundaries include 0 even for empty text, so size() - 1 cannot wrap round. A count
    // beyond the text's length returns all of it.
    const std::size_t end = std::min(count, bounds.size() - 1);
    return toUtf8(unicode.tempSubStringBetween(0, bounds[end]));
}

std::string withoutLastCharacter(std::string_view text) {
    const auto unicode = toUnicode(text);
    const auto bounds = characterBoundaries(unicode);
    if (bounds.size() < 2) return {};
    return toUtf8(unicode.tempSubStringBetween(0, bounds[bounds.size() - 2]));
}

std::int64_t textHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    // Unsigned arithmetic wraps on overflow, which the multiplication depends on. The same bytes
    // give the same value on every run.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return static_cast<std::int64_t>(hash);
}

std::uint64_t hashMagnitude(std::int64_t hash) {
    const auto bits = static_cast<std::uint64_t>(hash);
    // Negates in unsigned arithmetic: -5 gives 5, and the smallest 64-bit value gives 2^63, which
    // a signed negation could not represent.
    return hash < 0 ? ~bits + 1 : bits;
}

}  // namespace daverost
