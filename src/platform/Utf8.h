#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace daverost::platform {

// UTF-8 as the rest of the code reads it: well-formed means no overlong forms, no surrogates and
// nothing past U+10FFFF.

bool isValidUtf8(std::string_view bytes);

// Decodes one code point at `i` and moves `i` past it; an invalid sequence gives U+FFFD and moves
// one byte.
char32_t nextCodePoint(std::string_view text, std::size_t& i);
void appendCodePoint(std::string& out, char32_t c);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

// The code points of well-formed UTF-8; nothing for other bytes.
std::optional<std::u32string> codePoints(std::string_view text);

// The text cut to at most `limit` bytes without splitting a character's sequence.
std::string utf8Prefix(std::string_view text, std::size_t limit);

enum class ControlCharacters {
    c0AndDelete,              // U+0000…U+001F and U+007F
    withC1AndLineSeparators,  // those, U+0080…U+009F, and U+2028/U+2029, which break lines too
};
bool isControlCharacter(char32_t c, ControlCharacters set);
// Whether the text (read as by nextCodePoint) holds a control character of the set.
bool hasControlCharacters(std::string_view text, ControlCharacters set);

}  // namespace daverost::platform
